#include "git/LocalRepository.h"

#include "git/DiffParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

QStringList nonEmptyLines(const QString &text)
{
    return text.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<qint64> decimal(QStringView text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString objectName(const QString &revision, const QString &path)
{
    return revision + QLatin1Char(':') + path;
}

// The order of a file manager: letters without regard to case, runs of digits
// by their value.
int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            QStringView runA = a.mid(i, endA - i);
            QStringView runB = b.mid(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        if (const int order = a.mid(i, 1).compare(b.mid(j, 1), Qt::CaseInsensitive); order != 0)
            return order;
        ++i;
        ++j;
    }
    if (const qsizetype rest = (a.size() - i) - (b.size() - j); rest != 0)
        return rest < 0 ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<GitRef> GitRef::parse(QStringView line)
{
    QList<QStringView> pieces;
    for (QStringView piece : line.tokenize(u'\t', Qt::SkipEmptyParts))
        pieces.append(piece);
    if (pieces.size() != 2)
        return std::nullopt;
    const QStringView fullName = pieces.at(0);
    if (fullName.endsWith(u"/HEAD"))
        return std::nullopt;

    struct Prefix {
        QStringView text;
        Kind kind;
    };
    static constexpr Prefix prefixes[] = {
        {u"refs/heads/", Kind::branch},
        {u"refs/remotes/", Kind::remote},
        {u"refs/tags/", Kind::tag},
    };
    for (const Prefix &prefix : prefixes) {
        if (fullName.startsWith(prefix.text))
            return GitRef{fullName.mid(prefix.text.size()).toString(), prefix.kind, pieces.at(1).toString(),
                          fullName.toString()};
    }
    return std::nullopt;
}

QString RepositoryInfo::repositoryLabel() const
{
    if (!origin)
        return name;
    QString label = *origin;
    if (label.startsWith(QLatin1String("git@"))) {
        label.remove(0, 4);
        label.replace(QLatin1Char(':'), QLatin1Char('/'));
    }
    for (const QLatin1String prefix : {QLatin1String("https://"), QLatin1String("http://"),
                                       QLatin1String("ssh://git@"), QLatin1String("ssh://")}) {
        if (label.startsWith(prefix))
            label.remove(0, prefix.size());
    }
    if (label.endsWith(QLatin1String(".git")))
        label.chop(4);
    return label;
}

QString RepositoryInfo::proposedBase(const QStringList &branches, const QString &currentBranch)
{
    for (const QLatin1String candidate : {QLatin1String("main"), QLatin1String("master"), QLatin1String("trunk"),
                                          QLatin1String("develop")}) {
        if (candidate != currentBranch && branches.contains(candidate))
            return candidate;
    }
    for (const QString &branch : branches) {
        if (branch != currentBranch)
            return branch;
    }
    return currentBranch;
}

LocalRepository LocalRepository::onFolder(const QString &folder)
{
    return LocalRepository{Git{QFile::encodeName(folder), Git::defaultExecutable(), {}}, QUrl::fromLocalFile(folder)};
}

QCoro::Task<std::expected<std::pair<LocalRepository, RepositoryInfo>, GitError>> LocalRepository::open(QUrl folder)
{
    const Git inFolder{QFile::encodeName(folder.toLocalFile()), Git::defaultExecutable(), {}};
    const QStringList showTopLevel{QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")};
    const auto topLevel = co_await inFolder.run(showTopLevel);
    if (!topLevel)
        co_return std::unexpected(topLevel.error());

    const QString rootPath = topLevel->trimmed();
    const LocalRepository repository = onFolder(rootPath);
    const Git &git = repository.git;

    RepositoryInfo info;
    info.root = repository.root;
    info.name = QFileInfo(rootPath).fileName();

    const QStringList originURL{QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")};
    const auto origin = co_await git.run(originURL);
    if (origin && !origin->trimmed().isEmpty())
        info.origin = origin->trimmed();

    const QStringList listBranches{QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"),
                                   QStringLiteral("refs/heads")};
    const auto branches = co_await git.run(listBranches);
    if (!branches)
        co_return std::unexpected(branches.error());
    info.branches = nonEmptyLines(*branches);

    const QStringList currentBranch{QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")};
    const auto current = co_await git.run(currentBranch);
    if (current)
        info.currentBranch = current->trimmed();
    else
        info.currentBranch = info.branches.isEmpty() ? QStringLiteral("HEAD") : info.branches.first();
    info.defaultBase = RepositoryInfo::proposedBase(info.branches, info.currentBranch);

    // An annotated tag shows the commit it points to.
    const QStringList listRefs{
        QStringLiteral("for-each-ref"),
        QStringLiteral("--format=%(refname)%09%(if)%(*objectname)%(then)%(*objectname:short)%(else)%(objectname:short)%(end)"),
        QStringLiteral("refs/heads"), QStringLiteral("refs/remotes"), QStringLiteral("refs/tags")};
    const auto refs = co_await git.run(listRefs);
    if (refs) {
        for (const QString &line : nonEmptyLines(*refs)) {
            if (auto ref = GitRef::parse(line))
                info.refs.append(std::move(*ref));
        }
    }
    co_return std::pair{repository, info};
}

QCoro::Task<std::expected<QString, GitError>> LocalRepository::resolve(QString ref) const
{
    const Git git = this->git;
    const QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("--verify"), endOfOptions,
                                ref + QStringLiteral("^{commit}")};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    co_return output->trimmed();
}

QCoro::Task<std::expected<QString, GitError>> LocalRepository::mergeBase(QString a, QString b) const
{
    const Git git = this->git;
    const QStringList arguments{QStringLiteral("merge-base"), endOfOptions, a, b};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    co_return output->trimmed();
}

QCoro::Task<std::expected<LocalRepository::ResolvedRange, GitError>> LocalRepository::resolveRange(QString base,
                                                                                                 QString head) const
{
    const LocalRepository self = *this;
    const auto headSHA = co_await self.resolve(head);
    if (!headSHA)
        co_return std::unexpected(headSHA.error());
    const auto baseSHA = co_await self.resolve(base);
    if (!baseSHA)
        co_return std::unexpected(baseSHA.error());
    const auto mergeBase = co_await self.mergeBase(*baseSHA, *headSHA);
    if (!mergeBase)
        co_return std::unexpected(mergeBase.error());
    co_return ResolvedRange{*headSHA, *mergeBase};
}

QCoro::Task<std::expected<CompareDiff, GitError>> LocalRepository::compareDiff(QString older, QString newer) const
{
    const LocalRepository self = *this;
    const QStringList ancestry{QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), endOfOptions, older, newer};
    const bool isAncestor = (co_await self.git.run(ancestry)).has_value();
    QString from = older;
    if (!isAncestor) {
        const auto base = co_await self.mergeBase(older, newer);
        if (!base)
            co_return std::unexpected(base.error());
        from = *base;
    }
    const QStringList diff{QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                           QStringLiteral("-M"), QStringLiteral("-U3"), endOfOptions, from, newer};
    const auto text = co_await self.git.run(diff);
    if (!text)
        co_return std::unexpected(text.error());
    co_return CompareDiff{*text, !isAncestor};
}

QCoro::Task<std::expected<QSet<QString>, GitError>> LocalRepository::mergedRefs(QString revision) const
{
    const Git git = this->git;
    // The revision travels glued to its option, so it can never become one.
    const QStringList arguments{QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                QStringLiteral("--merged=") + revision + QStringLiteral("^{commit}"),
                                QStringLiteral("refs/heads"), QStringLiteral("refs/remotes"), QStringLiteral("refs/tags")};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    const QStringList names = nonEmptyLines(*output);
    co_return QSet<QString>(names.cbegin(), names.cend());
}

QCoro::Task<std::expected<int, GitError>> LocalRepository::commitCount(QString a, QString b) const
{
    const Git git = this->git;
    const QStringList arguments{QStringLiteral("rev-list"), QStringLiteral("--count"), endOfOptions,
                                a + QStringLiteral("..") + b};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    co_return int(decimal(*output).value_or(0));
}

QCoro::Task<std::optional<qint64>> LocalRepository::fileSize(QString path, QString revision) const
{
    const Git git = this->git;
    if (isOptionLike(revision))
        co_return std::nullopt;
    const QStringList arguments{QStringLiteral("cat-file"), QStringLiteral("-s"), endOfOptions,
                                objectName(revision, path)};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::nullopt;
    co_return decimal(*output);
}

QCoro::Task<QList<std::optional<qint64>>> LocalRepository::fileSizes(QList<SizeQuery> queries) const
{
    const LocalRepository self = *this;
    QList<std::optional<qint64>> sizes(queries.size());

    // One line per object name on standard input; names that cannot travel on
    // one line are asked one by one.
    QByteArray input;
    QList<qsizetype> batched;
    QList<qsizetype> single;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const SizeQuery &query = queries.at(i);
        if (isOptionLike(query.revision))
            continue;
        if (query.path.contains(QLatin1Char('\n')) || query.path.contains(QLatin1Char('\r'))) {
            single.append(i);
            continue;
        }
        input += objectName(query.revision, query.path).toUtf8() + '\n';
        batched.append(i);
    }

    if (!batched.isEmpty()) {
        const QStringList arguments{QStringLiteral("cat-file"), QStringLiteral("--batch-check=%(objectsize)")};
        const auto output = co_await self.git.runData(arguments, input);
        if (output) {
            const QList<QByteArray> lines = output->bytes.split('\n');
            for (qsizetype k = 0; k < batched.size() && k < lines.size(); ++k)
                sizes[batched.at(k)] = decimal(QString::fromUtf8(lines.at(k)));
        }
    }
    for (const qsizetype i : single)
        sizes[i] = co_await self.fileSize(queries.at(i).path, queries.at(i).revision);
    co_return sizes;
}

QList<LocalRepository::NumstatEntry> LocalRepository::parseNumstat(const QByteArray &output)
{
    const QList<QByteArray> tokens = output.split('\0');
    QList<NumstatEntry> entries;
    qsizetype position = 0;
    while (position < tokens.size()) {
        const QString token = QString::fromUtf8(tokens.at(position));
        if (token.isEmpty()) {
            ++position;
            continue;
        }
        const qsizetype firstTab = token.indexOf(QLatin1Char('\t'));
        const qsizetype secondTab = firstTab < 0 ? -1 : token.indexOf(QLatin1Char('\t'), firstTab + 1);
        if (secondTab < 0) {
            ++position;
            continue;
        }
        const auto count = [](QStringView text) -> std::optional<int> {
            bool ok = false;
            const int value = text.toInt(&ok);
            return ok ? std::optional<int>(value) : std::nullopt;
        };
        NumstatEntry entry;
        entry.added = count(QStringView(token).left(firstTab));
        entry.deleted = count(QStringView(token).mid(firstTab + 1, secondTab - firstTab - 1));
        const QString path = token.mid(secondTab + 1);
        if (path.isEmpty() && position + 2 < tokens.size()) {
            entry.oldPath = QString::fromUtf8(tokens.at(position + 1));
            entry.path = QString::fromUtf8(tokens.at(position + 2));
            entries.append(std::move(entry));
            position += 3;
            continue;
        }
        entry.path = path;
        entries.append(std::move(entry));
        ++position;
    }
    return entries;
}

QCoro::Task<std::expected<QList<LocalRepository::NumstatEntry>, GitError>> LocalRepository::numstat(QString a,
                                                                                                  QString b) const
{
    const Git git = this->git;
    const QStringList arguments{QStringLiteral("diff"), QStringLiteral("--numstat"), QStringLiteral("-z"),
                                QStringLiteral("-M"), endOfOptions, a, b};
    const auto output = co_await git.runData(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    co_return parseNumstat(output->bytes);
}

QCoro::Task<std::expected<ChangePreview, GitError>> LocalRepository::preview(QString base, QString head) const
{
    const LocalRepository self = *this;
    const auto range = co_await self.resolveRange(base, head);
    if (!range)
        co_return std::unexpected(range.error());
    const auto records = co_await self.numstat(range->mergeBase, range->head);
    if (!records)
        co_return std::unexpected(records.error());

    const auto examined = records->mid(0, fileLimit);
    QList<SizeQuery> queries;
    for (const NumstatEntry &record : examined) {
        if (record.added)
            queries.append({record.path, range->head});
    }
    const QList<std::optional<qint64>> sizes = co_await self.fileSizes(queries);

    ChangePreview preview;
    preview.baseSHA = range->mergeBase;
    preview.headSHA = range->head;
    preview.changedFiles = int(records->size());
    qsizetype nextSize = 0;
    for (const NumstatEntry &record : examined) {
        if (!record.added) {
            preview.binary.append(record.path);
            continue;
        }
        const std::optional<qint64> size = sizes.at(nextSize++);
        if (size && *size > fileSizeLimit)
            preview.tooLarge.append(record.path);
        else if (!isAnalyzed(languageForPath(record.path)))
            preview.unsupported.append(record.path);
    }
    preview.overFileLimit = std::max(0, preview.changedFiles - fileLimit);
    co_return preview;
}

namespace {

struct ParsedPatch {
    QString text;
    QList<ParsedFileDiff> files;
};

// The unified diff of a review, parsed off the main thread: it grows with the change.
QCoro::Task<std::expected<ParsedPatch, GitError>> parsedPatch(Git git, QString from, QString to)
{
    const QStringList arguments{QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                                QStringLiteral("-M"), QStringLiteral("-U3"), endOfOptions, from, to};
    auto text = co_await git.run(arguments);
    if (!text)
        co_return std::unexpected(text.error());
    QFuture<ParsedPatch> parsing = QtConcurrent::run([diff = std::move(*text)] {
        QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff);
        return ParsedPatch{diff, std::move(files)};
    });
    co_return co_await parsing;
}

} // namespace

QString LocalRepository::blockLabel(QStringView hunkHeader)
{
    const qsizetype marker = hunkHeader.lastIndexOf(u"@@");
    if (marker <= 0)
        return QStringLiteral("Changed lines");
    QStringView rest = hunkHeader.mid(marker + 2);
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
        rest = rest.mid(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
        rest.chop(1);
    return rest.isEmpty() ? QStringLiteral("Changed lines") : rest.toString();
}

QCoro::Task<std::expected<Review, GitError>> LocalRepository::review(QString base, QString head, QString title,
                                                                     RepositoryInfo info) const
{
    const LocalRepository self = *this;
    const auto range = co_await self.resolveRange(base, head);
    if (!range)
        co_return std::unexpected(range.error());
    // The diff and the line counts with their sizes do not wait for each other.
    QCoro::Task<std::expected<ParsedPatch, GitError>> diffing = parsedPatch(self.git, range->mergeBase, range->head);
    const auto records = co_await self.numstat(range->mergeBase, range->head);
    if (!records)
        co_return std::unexpected(records.error());
    // git counts no lines of a binary file; the parser may still call a counted file binary,
    // and then its size goes unused.
    QList<SizeQuery> queries;
    for (const NumstatEntry &record : *records) {
        if (record.added)
            queries.append({record.path, range->head});
    }
    const QList<std::optional<qint64>> sizes = co_await self.fileSizes(queries);
    auto patch = co_await diffing;
    if (!patch)
        co_return std::unexpected(patch.error());

    QList<ParsedFileDiff> &parsed = patch->files;
    QHash<QString, qsizetype> parsedByPath;
    parsedByPath.reserve(parsed.size());
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const QString path = parsed.at(i).path();
        if (!parsedByPath.contains(path))
            parsedByPath.insert(path, i);
    }

    const auto parsedFor = [&](const NumstatEntry &record) -> ParsedFileDiff * {
        const auto found = parsedByPath.constFind(record.path);
        return found == parsedByPath.cend() ? nullptr : &parsed[*found];
    };

    QList<FileChange> files;
    files.reserve(records->size());
    qsizetype nextSize = 0;
    for (qsizetype i = 0; i < records->size(); ++i) {
        const NumstatEntry &record = records->at(i);
        ParsedFileDiff *file = parsedFor(record);
        const std::optional<qint64> size = record.added ? sizes.at(nextSize++) : std::nullopt;
        FileChange change;
        change.path = record.path;
        change.oldPath = record.oldPath ? record.oldPath : (file ? file->oldPath : std::nullopt);
        change.additions = record.added.value_or(0);
        change.deletions = record.deleted.value_or(0);
        change.language = languageForPath(record.path);
        if (!record.added || (file && file->isBinary)) {
            change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
        } else {
            if (size && *size > fileSizeLimit)
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{*size}};
            else if (isAnalyzed(change.language))
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}};
            else
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::UnsupportedLanguage{change.language}};
            if (file) {
                change.blocks.reserve(file->hunks.size());
                for (qsizetype k = 0; k < file->hunks.size(); ++k) {
                    ParsedHunk &hunk = file->hunks[k];
                    Block block;
                    block.id = change.path + QLatin1Char('#') + QString::number(k);
                    block.label = blockLabel(hunk.header);
                    block.hunkHeader = std::move(hunk.header);
                    block.lines = std::move(hunk.lines);
                    change.blocks.append(std::move(block));
                }
            }
        }
        if (i >= fileLimit)
            change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::OverLimit{overFileLimitText}};
        files.append(std::move(change));
    }

    Review review;
    review.id = QUuid::createUuid();
    review.title = title;
    review.workspace = info.name;
    review.repository = info.repositoryLabel();
    review.baseRef = base;
    review.headRef = head;
    review.baseSHA = range->mergeBase;
    review.headSHA = range->head;
    review.source = ReviewSource{ReviewSource::LocalFolder{info.root}};
    review.analysis = AnalysisStatus{AnalysisStatus::Unavailable{}};
    review.files = std::move(files);
    review.patch = std::move(patch->text);
    co_return review;
}

bool LocalRepository::shouldDescend(const QUrl &entry)
{
    const QFileInfo info(entry.toLocalFile());
    return !info.isSymLink() && info.isDir() && info.fileName() != QLatin1String("node_modules");
}

bool LocalRepository::isLinkedWorktree(const QUrl &folder)
{
    QFile marker(QDir(folder.toLocalFile()).filePath(QStringLiteral(".git")));
    if (QFileInfo(marker).isDir() || !marker.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(marker.readAll());
    if (!text.startsWith(QLatin1String("gitdir:")))
        return false;
    QString target = text.mid(7).trimmed();
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    const QString parent = QFileInfo(target).path();
    return QFileInfo(parent).fileName() == QLatin1String("worktrees");
}

QList<QUrl> LocalRepository::find(const QUrl &folder, int depth)
{
    const QDir directory(folder.toLocalFile());
    if (QFileInfo::exists(directory.filePath(QStringLiteral(".git")))) {
        if (isLinkedWorktree(folder))
            return {};
        return {folder};
    }
    if (depth <= 0 || !directory.exists())
        return {};

    // Hidden entries are left out by QDir's default filter.
    const QFileInfoList entries = directory.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QList<QUrl> kept;
    for (const QFileInfo &entry : entries) {
        const QUrl url = QUrl::fromLocalFile(entry.filePath());
        if (shouldDescend(url))
            kept.append(url);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QUrl &a, const QUrl &b) {
        return naturalCompare(a.fileName(), b.fileName()) < 0;
    });

    QList<QUrl> found;
    for (const QUrl &entry : kept)
        found += find(entry, depth - 1);
    return found;
}
