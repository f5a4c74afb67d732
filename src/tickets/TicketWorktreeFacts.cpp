#include "tickets/TicketWorktreeFacts.h"

#include "core/PathText.h"
#include "core/Utf8Prefix.h"
#include "git/Git.h"

#include <QFileInfo>

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

qint64 readCount(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toByteArray().toLongLong(&ok);
    return ok ? value : 0;
}

QList<QByteArray> records(const QByteArray &output)
{
    QList<QByteArray> fields = output.split('\0');
    // The last record ends with a NUL too, which leaves an empty field behind it.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

} // namespace

namespace TicketWorktreeFactsParsing {

Numstat numstat(const QByteArray &output)
{
    Numstat counted;
    const QList<QByteArray> fields = records(output);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray &field = fields[i];
        const qsizetype firstTab = field.indexOf('\t');
        const qsizetype secondTab = firstTab < 0 ? -1 : field.indexOf('\t', firstTab + 1);
        if (secondTab < 0)
            continue;
        QByteArray path = field.sliced(secondTab + 1);
        if (path.isEmpty()) {
            // A rename: the old path, then the new one, each a record of its own.
            if (i + 2 >= fields.size())
                break;
            path = fields[i + 2];
            i += 2;
        }
        ++counted.files;
        // Binary files show "-" for both counts, which reads as nothing added or removed.
        counted.added += readCount(QByteArrayView(field).first(firstTab));
        counted.removed += readCount(QByteArrayView(field).sliced(firstTab + 1, secondTab - firstTab - 1));
        counted.paths.append(QString::fromUtf8(path));
    }
    return counted;
}

Status status(const QByteArray &output)
{
    Status read;
    const QList<QByteArray> fields = records(output);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray &field = fields[i];
        if (field.isEmpty())
            continue;
        ++read.entries;
        if (field.startsWith("?? "))
            read.untracked.append(QString::fromUtf8(field.sliced(3)));
        else if (field.size() > 2 && (field[0] == 'R' || field[0] == 'C' || field[1] == 'R' || field[1] == 'C'))
            ++i; // the old path of the rename or copy
    }
    return read;
}

} // namespace TicketWorktreeFactsParsing

QCoro::Task<TicketWorktreeFacts> TicketWorktreeFacts::read(TicketWorktree worktree, std::optional<QString> storedBase,
                                                          CancellationToken cancellation)
{
    auto finding = TicketWorktrees::baseBranch(worktree.path, std::move(storedBase), cancellation);
    const TicketWorktrees::BaseBranch base = co_await std::move(finding);

    TicketWorktreeFacts facts;
    facts.repository = QFileInfo(PathText::shown(TicketWorktrees::standardized(worktree.repository))).fileName();
    facts.path = worktree.path;
    facts.base = base.name;
    if (base.commit == QLatin1StringView("HEAD"))
        co_return facts;

    Git git;
    git.directory = PathText::encoded(worktree.path);
    git.cancellation = cancellation;
    const QString range = base.commit + QStringLiteral("..HEAD");

    auto counting = git.runData({QStringLiteral("rev-list"), QStringLiteral("--count"), endOfOptions, range});
    if (const std::expected<GitOutput, GitError> count = co_await std::move(counting))
        facts.commitsAhead = readCount(count->bytes);

    auto logging = git.runData({QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--format=%s"),
                                QStringLiteral("-n"), QString::number(maxSubjects), endOfOptions, range});
    if (const std::expected<GitOutput, GitError> log = co_await std::move(logging)) {
        for (const QByteArray &subject : records(log->bytes)) {
            if (!subject.isEmpty())
                facts.commitSubjects.append(QString::fromUtf8(subject));
        }
    }

    // Renames are found whatever diff.renames says, so a moved file counts once, as git shows it by default.
    auto measuring = git.runData({QStringLiteral("diff"), QStringLiteral("--numstat"), QStringLiteral("-z"),
                                  QStringLiteral("--find-renames"), endOfOptions, base.commit, QStringLiteral("--")});
    if (const std::expected<GitOutput, GitError> numstat = co_await std::move(measuring)) {
        const TicketWorktreeFactsParsing::Numstat counted = TicketWorktreeFactsParsing::numstat(numstat->bytes);
        facts.filesChanged += counted.files;
        facts.linesAdded += counted.added;
        facts.linesRemoved += counted.removed;
        facts.changedPaths += counted.paths;
    }

    // The untracked setting is given, so a repository that hides untracked files still shows them here.
    auto listing = git.runData({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
                                QStringLiteral("--untracked-files=normal")});
    if (const std::expected<GitOutput, GitError> status = co_await std::move(listing)) {
        const TicketWorktreeFactsParsing::Status read = TicketWorktreeFactsParsing::status(status->bytes);
        facts.uncommittedFiles = read.entries;
        facts.filesChanged += read.untracked.size();
        facts.changedPaths += read.untracked;
    }
    if (facts.changedPaths.size() > maxPaths)
        facts.changedPaths.resize(maxPaths);

    auto diffing = git.runData({QStringLiteral("diff"), QStringLiteral("--find-renames"), endOfOptions, base.commit,
                                QStringLiteral("--")});
    if (const std::expected<GitOutput, GitError> diff = co_await std::move(diffing)) {
        // Only the head is decoded: a character never takes fewer bytes once decoded, and the margin
        // holds the longest character that could still end within the limit.
        const QByteArray head = diff->bytes.first(std::min<qsizetype>(diff->bytes.size(), maxDiffBytes + 1024));
        facts.diff = utf8Prefix(QString::fromUtf8(head), maxDiffBytes);
    }
    co_return facts;
}
