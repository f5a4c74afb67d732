#include "git/LocalRepository.h"

#include "core/PathBytes.h"
#include "git/DiffParser.h"
#include "process/OutputCapture.h"

#include <QFile>
#include <QStringBuilder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>

#include <qcoro/qcorofuture.h>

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

QByteArray objectName(const QString &revision, const QByteArray &path)
{
    return revision.toUtf8() + ':' + path;
}

// The branch name of a full reference name; other names stay whole.
QString branchName(QStringView fullName)
{
    const QLatin1String heads("refs/heads/");
    return (fullName.startsWith(heads) ? fullName.sliced(heads.size()) : fullName).toString();
}

// Reads `cat-file --batch-check=%(objectsize)` answers in the order of `names`.
// An object git does not find is answered by its name and a word; a name may
// hold a line feed, so the answer is matched by the name it starts with.
QList<std::optional<qint64>> objectSizes(QByteArrayView output, const QList<QByteArray> &names)
{
    QList<std::optional<qint64>> sizes;
    sizes.reserve(names.size());
    qsizetype position = 0;
    for (const QByteArray &name : names) {
        const QByteArrayView rest = output.sliced(std::min(position, output.size()));
        const bool unanswered = rest.startsWith(name) && rest.sliced(name.size()).startsWith(' ');
        const qsizetype lineStart = unanswered ? name.size() : 0;
        qsizetype end = rest.indexOf('\n', lineStart);
        if (end < 0)
            end = rest.size();
        std::optional<qint64> size;
        if (!unanswered) {
            bool ok = false;
            const qint64 value = rest.first(end).toLongLong(&ok);
            if (ok)
                size = value;
        }
        sizes.append(size);
        position += end + 1;
    }
    return sizes;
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
    return origin ? remoteLabel(*origin) : name;
}

QString RepositoryInfo::remoteLabel(const QString &url)
{
    QString label = url;
    if (label.startsWith(QLatin1String("git@"))) {
        label.remove(0, 4);
        label.replace(QLatin1Char(':'), QLatin1Char('/'));
    }
    bool hadScheme = false;
    for (const QLatin1String prefix : {QLatin1String("https://"), QLatin1String("http://"),
                                       QLatin1String("ssh://git@"), QLatin1String("ssh://")}) {
        if (label.startsWith(prefix)) {
            label.remove(0, prefix.size());
            hadScheme = true;
        }
    }
    // The user part of an address may hold an access token, which must reach neither the screen
    // nor the server: everything up to the last "@" before the path goes.
    if (hadScheme) {
        const qsizetype pathStart = label.indexOf(QLatin1Char('/'));
        const qsizetype at = label.lastIndexOf(QLatin1Char('@'), pathStart < 0 ? -1 : pathStart);
        if (at >= 0 && (pathStart < 0 || at < pathStart))
            label.remove(0, at + 1);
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

ChosenRevision ChosenRevision::branch(const QString &name)
{
    if (name == QLatin1String("HEAD"))
        return {name, name};
    return {name, QStringLiteral("refs/heads/") + name};
}

LocalRepository LocalRepository::onFolder(const QByteArray &folder)
{
    return LocalRepository{Git{folder, Git::defaultExecutable(), {}}, folder};
}

QCoro::Task<std::expected<std::pair<LocalRepository, RepositoryInfo>, GitError>> LocalRepository::open(QByteArray folder)
{
    // git takes an empty folder for the current one, whose repository is not the one asked for.
    if (folder.isEmpty())
        co_return std::unexpected(GitError::commandFailed(QStringLiteral("No folder was given.")));
    const Git inFolder{folder, Git::defaultExecutable(), {}};
    const QStringList showTopLevel{QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")};
    const auto topLevel = co_await inFolder.runData(showTopLevel);
    if (!topLevel)
        co_return std::unexpected(topLevel.error());

    // git ends the path with one line feed; anything before it, spaces and line
    // feeds included, is the folder's name.
    QByteArray rootPath = topLevel->bytes;
    if (rootPath.endsWith('\n'))
        rootPath.chop(1);
    if (rootPath.isEmpty())
        co_return std::unexpected(GitError::notARepository(QString::fromUtf8(folder)));
    const LocalRepository repository = onFolder(rootPath);
    const Git &git = repository.git;

    RepositoryInfo info;
    info.root = repository.root;
    info.name = PathBytes::shown(PathBytes::lastComponent(rootPath));

    const QStringList originURL{QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")};
    const auto origin = co_await git.run(originURL);
    if (origin && !origin->trimmed().isEmpty())
        info.origin = origin->trimmed();

    // Full names, shortened here: git's own short form turns "main" into
    // "heads/main" when a tag is called "main" too.
    const QStringList listBranches{QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                   QStringLiteral("refs/heads")};
    const auto branches = co_await git.run(listBranches);
    if (!branches)
        co_return std::unexpected(branches.error());
    for (const QString &line : nonEmptyLines(*branches))
        info.branches.append(branchName(line));

    const QStringList currentBranch{QStringLiteral("rev-parse"), QStringLiteral("--symbolic-full-name"),
                                    QStringLiteral("HEAD")};
    const auto current = co_await git.run(currentBranch);
    if (current)
        info.currentBranch = branchName(current->trimmed());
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

QCoro::Task<std::optional<qint64>> LocalRepository::fileSize(QByteArray path, QString revision) const
{
    const LocalRepository self = *this;
    const QList<SizeQuery> query{{std::move(path), std::move(revision)}};
    const QList<std::optional<qint64>> sizes = co_await self.fileSizes(query);
    co_return sizes.first();
}

QCoro::Task<QList<std::optional<qint64>>> LocalRepository::fileSizes(QList<SizeQuery> queries) const
{
    const LocalRepository self = *this;
    QList<std::optional<qint64>> sizes(queries.size());

    // Object names go on standard input ended by zero bytes, so a path is
    // passed as its bytes whatever it holds.
    QByteArray input;
    QList<qsizetype> asked;
    QList<QByteArray> names;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const SizeQuery &query = queries.at(i);
        if (isOptionLike(query.revision))
            continue;
        names.append(objectName(query.revision, query.path));
        input += names.last() + '\0';
        asked.append(i);
    }
    if (asked.isEmpty())
        co_return sizes;

    const QStringList arguments{QStringLiteral("cat-file"), QStringLiteral("--batch-check=%(objectsize)"),
                                QStringLiteral("-z")};
    const auto output = co_await self.git.runData(arguments, input);
    if (!output)
        co_return sizes;
    const QList<std::optional<qint64>> answers = objectSizes(output->bytes, names);
    for (qsizetype k = 0; k < asked.size(); ++k)
        sizes[asked.at(k)] = answers.at(k);
    co_return sizes;
}

QList<LocalRepository::NumstatEntry> LocalRepository::parseNumstat(const QByteArray &output)
{
    const QList<QByteArray> tokens = output.split('\0');
    QList<NumstatEntry> entries;
    qsizetype position = 0;
    while (position < tokens.size()) {
        const QByteArray &token = tokens.at(position);
        const qsizetype firstTab = token.indexOf('\t');
        const qsizetype secondTab = firstTab < 0 ? -1 : token.indexOf('\t', firstTab + 1);
        if (secondTab < 0) {
            ++position;
            continue;
        }
        // git writes digits, or "-" for a binary file; a sign or a space is not a count.
        const auto count = [](QByteArrayView text) -> std::optional<int> {
            if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            bool ok = false;
            const int value = text.toInt(&ok);
            return ok ? std::optional<int>(value) : std::nullopt;
        };
        NumstatEntry entry;
        entry.added = count(QByteArrayView(token).first(firstTab));
        entry.deleted = count(QByteArrayView(token).sliced(firstTab + 1, secondTab - firstTab - 1));
        const QByteArray path = token.mid(secondTab + 1);
        if (path.isEmpty() && position + 2 < tokens.size()) {
            entry.oldPath = tokens.at(position + 1);
            entry.path = tokens.at(position + 2);
            position += 3;
        } else {
            entry.path = path;
            ++position;
        }
        // A record cut short names no file, and no file can be looked up without a name.
        if (!entry.path.isEmpty())
            entries.append(std::move(entry));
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
            preview.binary.append(PathBytes::shown(record.path));
            continue;
        }
        const std::optional<qint64> size = sizes.at(nextSize++);
        if (size && *size > fileSizeLimit)
            preview.tooLarge.append(PathBytes::shown(record.path));
        else if (!isAnalyzed(languageForPath(PathBytes::shown(record.path))))
            preview.unsupported.append(PathBytes::shown(record.path));
    }
    preview.overFileLimit = std::max(0, preview.changedFiles - fileLimit);
    co_return preview;
}

namespace {

struct AssembledChange {
    QByteArray text;
    QList<FileChange> files;
};

QStringList unifiedDiffArguments(QString from, QString to)
{
    return {QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
            QStringLiteral("-M"), QStringLiteral("-U3"), endOfOptions, from, to};
}

// Where the file that starts at section `first` ends: a file that changes type (a file becoming a
// link) is two sections in a row, its deletion and its addition, under one path.
qsizetype fileEnd(const QList<ParsedFileDiff> &sections, qsizetype first)
{
    if (first + 1 < sections.size() && sections.at(first).isDeleted && sections.at(first + 1).isNew
        && sections.at(first + 1).path() == sections.at(first).path())
        return first + 2;
    return first + 1;
}

bool isBinaryFile(const QList<ParsedFileDiff> &sections, qsizetype first, qsizetype end)
{
    return std::any_of(sections.begin() + first, sections.begin() + end,
                       [](const ParsedFileDiff &section) { return section.isBinary; });
}

// The first files of a diff that are not binary, among the first `count` files, and the path of each.
QList<QByteArray> measuredPaths(const QList<ParsedFileDiff> &headers, qsizetype count)
{
    QList<QByteArray> paths;
    for (qsizetype i = 0, file = 0; i < headers.size() && file < count; ++file) {
        const qsizetype end = fileEnd(headers, i);
        if (!isBinaryFile(headers, i, end))
            paths.append(headers.at(i).path());
        i = end;
    }
    return paths;
}

// One change for each file of the parsed sections as they come, with the blocks of its sections
// (moved out of them) and the lines it adds and removes. `sizes` belong to the first files that are
// not binary, in order.
class FileChangeBuilder
{
public:
    explicit FileChangeBuilder(QList<std::optional<qint64>> sizes) : m_sizes(std::move(sizes))
    {
        // Room for many files from the start, in a mapping of its own as for the diff's text: a
        // long list grows by moving pages, where one that started small, on the heap, was copied
        // at each doubling (for 100,000 files, a seventh of the time spent beside git).
        m_files.reserve(roomForFiles);
    }

    // Builds the files whose sections have all come: a deletion may still be followed by the
    // addition of a type change.
    void add(QList<ParsedFileDiff> sections)
    {
        if (sections.isEmpty())
            return;
        if (m_pending.isEmpty())
            m_pending = std::move(sections);
        else
            m_pending += std::move(sections);
        qsizetype i = 0;
        while (i < m_pending.size() && !(i + 1 == m_pending.size() && m_pending.at(i).isDeleted)) {
            const qsizetype end = fileEnd(m_pending, i);
            build(i, end);
            i = end;
        }
        m_pending.remove(0, i);
    }

    QList<FileChange> finish()
    {
        for (qsizetype i = 0; i < m_pending.size();) {
            const qsizetype end = fileEnd(m_pending, i);
            build(i, end);
            i = end;
        }
        m_pending.clear();
        // A short list gives the room back, which copies little. A long one keeps it: shrinking
        // copies the list whole (14 MB for 100,000 files, held twice meanwhile), while the room at
        // its end was never written and so takes no memory.
        if (m_files.size() < longList)
            m_files.squeeze();
        return std::exchange(m_files, {});
    }

private:
    void build(qsizetype first, qsizetype end)
    {
        QList<ParsedFileDiff> &parsed = m_pending;
        const ParsedFileDiff &firstSection = parsed.at(first);
        const bool binary = isBinaryFile(parsed, first, end);
        // Unknown sizes read as 0, which no limit is below.
        const qint64 size = !binary && m_nextSize < m_sizes.size() ? m_sizes.at(m_nextSize++).value_or(0) : 0;
        FileChange change;
        const QByteArray &path = firstSection.path();
        change.path = firstSection.pathInText.isEmpty() ? FilePath::ofBytes(path) : FilePath(firstSection.pathInText);
        // Most files keep their name: they share the path instead of holding a second copy.
        if (firstSection.oldPath)
            change.oldPath = *firstSection.oldPath == path ? change.path : FilePath::ofBytes(*firstSection.oldPath);
        change.language = languageForPath(PathBytes::shown(path));
        for (qsizetype k = first; k < end; ++k) {
            change.additions += parsed.at(k).additions;
            change.deletions += parsed.at(k).deletions;
        }
        if (binary) {
            change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
        } else {
            if (size > LocalRepository::fileSizeLimit)
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{size}};
            else if (isAnalyzed(change.language))
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}};
            else
                change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::UnsupportedLanguage{change.language}};
            for (qsizetype k = first; k < end; ++k) {
                for (ParsedHunk &hunk : parsed[k].hunks) {
                    Block block;
                    block.id = BlockID::inFile(change.path, change.blocks.size());
                    block.label = LocalRepository::blockLabel(hunk.header);
                    block.hunkHeader = std::move(hunk.header);
                    block.lines = std::move(hunk.lines);
                    change.blocks.append(std::move(block));
                }
            }
        }
        if (m_files.size() >= LocalRepository::fileLimit)
            change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::OverLimit{NotAnalyzedReason::OverLimit::files}};
        m_files.append(std::move(change));
    }

    // The allocator maps a request of more than 32 MiB, and a mapping grows without copying.
    static constexpr qsizetype roomForFiles = qsizetype(33 * 1024 * 1024 / sizeof(FileChange));
    static constexpr qsizetype longList = 4096;

    const QList<std::optional<qint64>> m_sizes;
    qsizetype m_nextSize = 0;
    QList<ParsedFileDiff> m_pending;
    QList<FileChange> m_files;
};

// git's diff for a review, parsed as it arrives, so that parsing overlaps git's own work: first the
// headers of the files to measure, then, once their sizes are known, the whole diff, its files
// turned into changes as they end. The lines are ranges of the one buffer git's output is read
// into, which ends as the review's text. What is left when git ends is read off the main thread.
// With fewer files than are measured the headers end only with git's output, so a file whose new
// text passes the size limit meanwhile has its hunks let go as they come, never held whole.
class StreamedDiff : public OutputReader
{
public:
    // The token outlives this.
    explicit StreamedDiff(const CancellationToken &cancellation)
        : m_cancellation(&cancellation)
        // A file that changes type is two sections, so twice the limit of sections holds the files
        // within it.
        , m_headers(m_buffer, {}, m_cancellation,
                    HeaderRead{2 * LocalRepository::fileLimit + 1, LocalRepository::fileSizeLimit, LocalRepository::fileLimit})
    {
        // Room for a large diff from the start, in a mapping of its own (the allocator maps a
        // request this large): pages never written take no memory, and growing moves pages where
        // an array that started small, on the heap, would be copied whole at each doubling.
        m_buffer.bytes().reserve(initialRoom);
    }

    void readAvailable(OutputPipe &pipe) override
    {
        const qsizetype before = m_buffer.bytes().size();
        readAvailableInto(m_buffer.bytes(), pipe);
        const qsizetype arrived = m_buffer.bytes().size() - before;
        if (!m_parser) {
            m_headers.readArrived();
            if (m_headers.isDone())
                m_headersRead.release();
            return;
        }
        // At most a little more than what came, so that a backlog left by the size query is caught
        // up on in slices that keep the main thread free.
        parse(2 * arrived + sliceBytes);
    }

    void endOfOutput() override
    {
        m_ended = true;
        m_headersRead.release();
    }

    // Completes once the files to measure are known, or git's output has ended.
    QCoro::Task<> headersRead() { return m_headersRead.wait(); }
    bool hasEnded() const { return m_ended; }

    // The paths of the files to measure, once the headers are read; none when cancelled.
    std::optional<QList<QByteArray>> pathsToMeasure()
    {
        if (!m_headers.finish())
            return std::nullopt;
        const QList<ParsedFileDiff> headers = m_headers.takeFiles();
        m_passedOver = m_headers.passedOver();
        for (auto section = m_passedOver.cbegin(); section != m_passedOver.cend(); ++section)
            m_largeFiles.insert(headers.at(section.key()).path(), section->newTextBytes - 1);
        return measuredPaths(headers, LocalRepository::fileLimit);
    }

    // A size the file at `path` is known to pass, its hunks having been passed over while the
    // headers were read.
    std::optional<qint64> sizeAtLeast(const QByteArray &path) const
    {
        const auto size = m_largeFiles.constFind(path);
        return size == m_largeFiles.cend() ? std::nullopt : std::optional<qint64>(*size);
    }

    // Parses what has arrived and what comes, building no blocks for the files in `tooLarge`.
    void startParsing(QList<std::optional<qint64>> sizes, QSet<QByteArray> tooLarge)
    {
        m_parser.emplace(m_buffer, std::move(tooLarge), m_cancellation);
        m_parser->countPassedOver(std::move(m_passedOver));
        m_changes.emplace(std::move(sizes));
        parse(sliceBytes);
    }

    // Once git has ended: the rest parsed on another thread, and the changes with their text. None
    // when cancelled meanwhile.
    QCoro::Task<std::optional<AssembledChange>> finished()
    {
        QFuture<std::optional<AssembledChange>> finishing =
            QtConcurrent::run([this]() -> std::optional<AssembledChange> {
                if (!m_parser->finish() || m_cancellation->isCancelled())
                    return std::nullopt;
                m_changes->add(m_parser->takeFiles());
                QList<FileChange> files = m_changes->finish();
                if (m_cancellation->isCancelled())
                    return std::nullopt;
                // Growing by doubling leaves up to half the capacity unused, and the text is held
                // for as long as the review lives. Shrinking in place moves nothing.
                m_buffer.bytes().squeeze();
                return AssembledChange{m_buffer.bytes(), std::move(files)};
            });
        co_return co_await finishing;
    }

private:
    static constexpr qsizetype sliceBytes = 256 * 1024;
    static constexpr qsizetype initialRoom = 64 * 1024 * 1024;

    void parse(qsizetype budget)
    {
        if (m_parser->readArrived(budget))
            m_changes->add(m_parser->takeFiles());
    }

    const CancellationToken *m_cancellation;
    DiffText::Buffer m_buffer;
    DiffStreamParser m_headers;
    Latch m_headersRead;
    QHash<qsizetype, PassedOverHunks> m_passedOver;
    QHash<QByteArray, qint64> m_largeFiles;
    bool m_ended = false;
    std::optional<DiffStreamParser> m_parser;
    std::optional<FileChangeBuilder> m_changes;
};

} // namespace

DiffText LocalRepository::blockLabel(const DiffText &hunkHeader)
{
    // Shared by every block that names nothing, rather than a copy for each.
    static const DiffText changedLines(QStringLiteral("Changed lines"));
    const QByteArrayView header = hunkHeader.bytes();
    // Walked back by hand: a header is short, and lastIndexOf's search is made for long texts.
    qsizetype marker = header.size() - 2;
    while (marker >= 0 && !(header.at(marker) == '@' && header.at(marker + 1) == '@'))
        --marker;
    if (marker <= 0)
        return changedLines;
    qsizetype start = marker + 2;
    qsizetype end = header.size();
    while (start < end && (header.at(start) == ' ' || header.at(start) == '\t'))
        ++start;
    while (end > start && (header.at(end - 1) == ' ' || header.at(end - 1) == '\t'))
        --end;
    return start == end ? changedLines : hunkHeader.sliced(start, end - start);
}

QCoro::Task<std::expected<Review, GitError>> LocalRepository::review(ChosenRevision base, ChosenRevision head,
                                                                     QString title, RepositoryInfo info) const
{
    const LocalRepository self = *this;
    const auto range = co_await self.resolveRange(base.revision, head.revision);
    if (!range)
        co_return std::unexpected(range.error());
    // One git process: the line counts come from the diff itself, as a second process that counted
    // them would compute the same diff again. It is parsed as it arrives.
    StreamedDiff diff(self.git.cancellation);
    auto running = self.git.runInto(unifiedDiffArguments(range->mergeBase, range->head), diff);
    co_await diff.headersRead();
    if (diff.hasEnded()) {
        if (const auto ran = co_await running; !ran)
            co_return std::unexpected(ran.error());
    }
    // Only the files within the limit are measured, all in one batch, while git goes on writing: past
    // the limit a size changes no reason, and git looks each path up from the root, which for a
    // change of 100,000 files took longer than the diff itself. git counts no lines of a binary file.
    const std::optional<QList<QByteArray>> measured = diff.pathsToMeasure();
    QList<std::optional<qint64>> sizes;
    if (measured) {
        QList<SizeQuery> queries;
        for (const QByteArray &path : *measured)
            queries.append({path, range->head});
        sizes = co_await self.fileSizes(queries);
    }
    // A failed size query counts as an unknown size, so a cancelled one ends nothing by itself.
    if (!measured || self.git.cancellation.isCancelled()) {
        // git's run sees the cancellation too, and ends before its reader goes.
        co_await running;
        co_return std::unexpected(GitError::cancelled());
    }
    QSet<QByteArray> tooLarge;
    for (qsizetype i = 0; i < measured->size(); ++i) {
        // A file passed over already stays too large when git could not say its size.
        if (const std::optional<qint64> atLeast = diff.sizeAtLeast(measured->at(i)); atLeast && sizes.at(i).value_or(0) <= fileSizeLimit)
            sizes[i] = atLeast;
        if (const std::optional<qint64> size = sizes.at(i); size && *size > fileSizeLimit)
            tooLarge.insert(measured->at(i));
    }
    diff.startParsing(std::move(sizes), std::move(tooLarge));
    if (const auto ran = co_await running; !ran)
        co_return std::unexpected(ran.error());
    std::optional<AssembledChange> assembling = co_await diff.finished();
    if (!assembling)
        co_return std::unexpected(GitError::cancelled());
    AssembledChange patch = std::move(*assembling);

    Review review;
    review.id = QUuid::createUuid();
    review.title = title;
    review.workspace = info.name;
    review.repository = info.repositoryLabel();
    review.baseRef = base.shown;
    review.headRef = head.shown;
    review.baseSHA = range->mergeBase;
    review.headSHA = range->head;
    review.source = ReviewSource{ReviewSource::LocalFolder{QUrl::fromLocalFile(PathBytes::shown(info.root))}};
    review.analysis = AnalysisStatus{AnalysisStatus::Unavailable{}};
    review.files = std::move(patch.files);
    review.patch = std::move(patch.text);
    co_return review;
}

bool LocalRepository::shouldDescend(const QUrl &entry)
{
    const QByteArray path = PathBytes::ofLocalUrl(entry);
    std::error_code error;
    return !std::filesystem::is_symlink(PathBytes::native(path), error) && PathBytes::isDirectory(path)
           && PathBytes::lastComponent(path) != "node_modules";
}

bool LocalRepository::isLinkedWorktree(const QUrl &folder)
{
    const std::filesystem::path marker = PathBytes::native(PathBytes::ofLocalUrl(folder) + "/.git");
    std::error_code error;
    if (!std::filesystem::is_regular_file(marker, error))
        return false;
    std::ifstream stream(marker, std::ios::binary);
    // A link's marker is one line; more than a page is not one.
    std::string head(4096, '\0');
    stream.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(stream.gcount()));
    const QByteArray text = QByteArray::fromStdString(head);
    if (!text.startsWith("gitdir:"))
        return false;
    QByteArray target = text.mid(7).trimmed();
    while (target.size() > 1 && target.endsWith('/'))
        target.chop(1);
    const qsizetype slash = target.lastIndexOf('/');
    return slash > 0 && PathBytes::lastComponent(target.first(slash)) == "worktrees";
}

QList<QUrl> LocalRepository::find(const QUrl &folder, int depth)
{
    // By bytes: a name that is not UTF-8 would not survive QDir's listing.
    const QByteArray directory = PathBytes::ofLocalUrl(folder);
    if (PathBytes::exists(directory + "/.git")) {
        if (isLinkedWorktree(folder))
            return {};
        return {folder};
    }
    if (depth <= 0 || !PathBytes::isDirectory(directory))
        return {};

    std::error_code error;
    QList<QUrl> kept;
    for (std::filesystem::directory_iterator entries(PathBytes::native(directory), error), end; !error && entries != end;
         entries.increment(error)) {
        const QByteArray name = QByteArray::fromStdString(entries->path().filename().native());
        // Hidden entries are left out.
        if (name.startsWith('.'))
            continue;
        const QUrl url = PathBytes::localUrl((directory == "/" ? QByteArray() : directory) + '/' + name);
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
