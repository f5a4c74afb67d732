/*
 * Lists a repository's linked worktrees, checks that a folder still belongs to one of them, counts
 * its changes and removes it, all by running git. A listing goes from list to parseList, which
 * cuts the output into records, and on to parseRecord, which reads the fields of one. Paths stay
 * bytes all the way, so that a later command names the same folder. link does the checking and
 * leadsBack reduces its answer to yes or no; changeCount and remove do not call either.
 */
#include "git/LinkedWorktree.h"

#include "core/PathBytes.h"
#include "core/PathText.h"
#include "git/Git.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Splits at zero bytes and drops empty fields. The last field may lack its zero byte, because
// parseList cuts a record before it. The views point into `record`, whose bytes must outlive them.
QList<QByteArrayView> fieldsOf(QByteArrayView record)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    while (start < record.size()) {
        qsizetype end = record.indexOf('\0', start);
        if (end < 0)
            end = record.size();
        if (end > start)
            fields.append(record.sliced(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The space after the key must be there, so a longer word that starts with the key does not match.
// Everything behind that space is the value, further spaces included: "worktree /a b" gives "/a
// b".
std::optional<QByteArrayView> porcelainValue(const QList<QByteArrayView> &fields, QByteArrayView key)
{
    for (QByteArrayView field : fields) {
        if (field.size() > key.size() && field.startsWith(key) && field.at(key.size()) == ' ')
            return field.sliced(key.size() + 1);
    }
    return std::nullopt;
}

// Git writes a mark alone or followed by a reason, so both "locked" and "locked on a USB disk"
// count.
bool hasMark(const QList<QByteArrayView> &fields, QByteArrayView mark)
{
    for (QByteArrayView field : fields) {
        if (field == mark || (field.startsWith(mark) && field.size() > mark.size() && field.at(mark.size()) == ' '))
            return true;
    }
    return false;
}

// Counts the entries of `status --porcelain -z`; a rename or copy carries its
// source as one more field.
int statusEntries(QByteArrayView output)
{
    const QList<QByteArrayView> fields = fieldsOf(output);
    int entries = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArrayView field = fields.at(i);
        ++entries;
        if (field.size() > 2 && (field.at(0) == 'R' || field.at(0) == 'C' || field.at(1) == 'R' || field.at(1) == 'C'))
            ++i;
    }
    return entries;
}

} // namespace

QString LinkedWorktree::title() const
{
    return branch ? *branch : QStringLiteral("detached ") + head.left(7);
}

std::optional<LinkedWorktree> LinkedWorktree::parseRecord(QByteArrayView record)
{
    const QList<QByteArrayView> fields = fieldsOf(record);
    const auto path = porcelainValue(fields, "worktree");
    // Without a path the record names no folder that a command could be given.
    if (!path || path->isEmpty())
        return std::nullopt;

    LinkedWorktree worktree;
    worktree.path = path->toByteArray();
    // A detached worktree has no branch line, which leaves `branch` unset and makes title() fall
    // back to the head. The 11 is the length of "refs/heads/", so "refs/heads/topic/x" becomes
    // "topic/x".
    if (auto branch = porcelainValue(fields, "branch")) {
        if (branch->startsWith("refs/heads/"))
            branch = branch->sliced(11);
        worktree.branch = QString::fromUtf8(*branch);
    }
    worktree.head = QString::fromUtf8(porcelainValue(fields, "HEAD").value_or(QByteArrayView()));
    worktree.isLocked = hasMark(fields, "locked");
    // Git does not call a locked worktree prunable even when its folder is gone, so the disk is
    // asked as well. The result therefore depends on the moment of parsing.
    worktree.isMissing = hasMark(fields, "prunable") || !PathBytes::exists(worktree.path);
    return worktree;
}

QList<LinkedWorktree> LinkedWorktree::parseList(QByteArrayView output)
{
    QList<LinkedWorktree> worktrees;
    bool isMainTree = true;
    qsizetype start = 0;
    while (start < output.size()) {
        // The first zero byte ends the record's last field and the second is the empty field that
        // ends the record. Both are left out of the slice and stepped over by the + 2 below.
        // Output without a final pair is read to its end.
        qsizetype end = output.indexOf(QByteArrayView("\0\0", 2), start);
        if (end < 0)
            end = output.size();
        // The first record is the main working tree.
        if (!isMainTree) {
            if (auto worktree = parseRecord(output.sliced(start, end - start)))
                worktrees.append(std::move(*worktree));
        }
        isMainTree = false;
        start = end + 2;
    }
    return worktrees;
}

// An empty list means that git answered and there is no linked worktree, which differs from the
// none of a failure.
QCoro::Task<std::optional<QList<LinkedWorktree>>> LinkedWorktree::list(QByteArray folder)
{
    if (!PathBytes::exists(folder))
        co_return std::nullopt;
    const Git git{folder, Git::defaultExecutable(), {}};
    const QStringList arguments{QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
                                QStringLiteral("-z")};
    const auto output = co_await git.runData(arguments);
    if (!output)
        co_return std::nullopt;
    co_return parseList(output->bytes);
}

QCoro::Task<QHash<QByteArray, std::optional<QList<LinkedWorktree>>>> LinkedWorktree::listAll(QList<QByteArray> folders,
                                                                                           int width)
{
    using Result = QHash<QByteArray, std::optional<QList<LinkedWorktree>>>;
    struct Shared {
        QList<QByteArray> folders;
        qsizetype next = 0;
        Result results;
    };
    auto shared = std::make_shared<Shared>();
    shared->folders = std::move(folders);

    // Each lane takes the next folder in list order when its listing ends, so
    // at most `width` listings run at once.
    const auto lane = [](std::shared_ptr<Shared> state) -> QCoro::Task<void> {
        // The index moves on before the await, so a lane resumed meanwhile takes another folder.
        // With five folders and a width of 2, the lanes start on folders 0 and 1, and whichever
        // ends first takes folder 2. A failed listing still gets its entry, holding none. The
        // state comes as a parameter because a coroutine keeps its parameters alive, but not a
        // lambda's captures.
        while (state->next < state->folders.size()) {
            const QByteArray folder = state->folders.at(state->next++);
            auto worktrees = co_await list(folder);
            state->results.insert(folder, std::move(worktrees));
        }
    };

    std::vector<QCoro::Task<void>> lanes;
    // A QCoro task starts running when it is created, so this loop sets the lanes going side by
    // side, and the awaits below only wait for them to end. A width of 0 or less starts none and
    // gives an empty result.
    for (int i = 0; i < width && i < shared->folders.size(); ++i)
        lanes.push_back(lane(shared));
    for (auto &running : lanes)
        co_await running;
    co_return std::move(shared->results);
}

QCoro::Task<bool> LinkedWorktree::leadsBack(QByteArray folder, QByteArray repository)
{
    const std::optional<Link> found = co_await link(std::move(folder), std::move(repository));
    co_return found.has_value();
}

QCoro::Task<std::optional<LinkedWorktree::Link>> LinkedWorktree::link(QByteArray folder, QByteArray repository)
{
    // git takes an empty folder for the current one.
    if (folder.isEmpty() || repository.isEmpty() || !PathBytes::exists(folder))
        co_return std::nullopt;
    // The common folder is shared by a clone and its worktrees, so `repository` may itself be a
    // linked worktree.
    const QStringList commonDir{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                QStringLiteral("--git-common-dir")};
    // Named before the awaits: g++ 12 destroys a temporary in an awaited expression twice.
    const Git inRepository{repository, Git::defaultExecutable(), {}};
    const auto common = co_await inRepository.runData(commonDir);
    if (!common)
        co_return std::nullopt;
    // For a plain clone this gives its own .git, whose parent is no "worktrees" folder. In a
    // folder without a .git, git searches upward and may answer for an enclosing worktree, which
    // the record check below turns down.
    const QStringList gitDir{QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")};
    const Git inFolder{folder, Git::defaultExecutable(), {}};
    const auto admin = co_await inFolder.runData(gitDir);
    if (!admin)
        co_return std::nullopt;
    // Only git's own line feed goes; trimming more could change a folder name that ends in white
    // space.
    const auto line = [](const QByteArray &output) {
        return output.endsWith('\n') ? output.first(output.size() - 1) : output;
    };
    const fs::path adminFolder = PathBytes::native(line(admin->bytes));

    // The administrative folder must be one of this repository's: <common dir>/worktrees/<id>.
    std::error_code error;
    // Both sides are made canonical so that symbolic links on the way do not make one folder look
    // like two. This also fails, giving none, when the repository has no "worktrees" folder.
    const fs::path worktrees = fs::canonical(PathBytes::native(line(common->bytes)) / "worktrees", error);
    if (error)
        co_return std::nullopt;
    const fs::path parent = fs::canonical(adminFolder.parent_path(), error);
    if (error || parent != worktrees)
        co_return std::nullopt;

    // And its record must name this folder, as written, so that a link to another of the
    // repository's worktrees does not pass for it.
    std::ifstream record(adminFolder / "gitdir", std::ios::binary);
    // A record that cannot be opened reads as empty text and ends in none below.
    const std::string text{std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>()};
    const QByteArray recorded = QByteArray::fromStdString(text).trimmed();
    if (recorded.isEmpty())
        co_return std::nullopt;
    fs::path named = PathBytes::native(recorded);
    // Git can also write this record relative to the administrative folder, so it is resolved from
    // there and not from the current folder.
    if (named.is_relative())
        named = fs::weakly_canonical(adminFolder / named, error);
    // Links in `folder` are not resolved here. If /w/a is a link to /w/b, the record says
    // /w/b/.git, which differs from /w/a/.git, and the answer is none.
    if (error || named.lexically_normal() != (PathBytes::native(folder) / ".git").lexically_normal())
        co_return std::nullopt;
    co_return Link{line(admin->bytes), recorded};
}

QString LinkedWorktree::strayFolderText(const QString &folder)
{
    return QStringLiteral("The folder ") + folder
           + QStringLiteral(" no longer holds this worktree: its Git data leads to another repository or to none. "
                            "Mirelo runs no command there and changes nothing in it.");
}

QCoro::Task<std::optional<int>> LinkedWorktree::changeCount() const
{
    if (isMissing)
        co_return std::nullopt;
    const Git git{path, Git::defaultExecutable(), {}};
    // The untracked mode is given outright so that the user's Git configuration cannot change the
    // count. With "normal", a new folder counts as one entry however many files it holds.
    const QStringList arguments{QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z"),
                                QStringLiteral("--untracked-files=normal")};
    const auto output = co_await git.runData(arguments);
    if (!output)
        co_return std::nullopt;
    co_return statusEntries(output->bytes);
}

QCoro::Task<std::expected<void, GitError>> LinkedWorktree::remove(LinkedWorktree worktree, QByteArray repository, bool force)
{
    // An empty folder would let git fall back to the current folder and its repository.
    if (repository.isEmpty() || worktree.path.isEmpty())
        co_return std::unexpected(GitError::commandFailed(QStringLiteral("No folder was given.")));
    // Carried so that git gets the bytes: a name changed on the way might be another worktree's.
    const QString path = PathText::decoded(worktree.path);
    const Git git{repository, Git::defaultExecutable(), {}};
    // Git refuses to remove a locked worktree even with one --force, so the lock goes first. If
    // unlocking fails, nothing is removed.
    if (worktree.isLocked) {
        const QStringList unlock{QStringLiteral("worktree"), QStringLiteral("unlock"), QStringLiteral("--"), path};
        const auto unlocked = co_await git.run(unlock);
        if (!unlocked)
            co_return std::unexpected(unlocked.error());
    }
    QStringList arguments{QStringLiteral("worktree"), QStringLiteral("remove")};
    // Without --force, git refuses a worktree that has modified or untracked files, and that
    // refusal comes back as the error.
    if (force)
        arguments.append(QStringLiteral("--force"));
    // Options must come before the "--", which keeps a path that starts with a dash from being
    // read as one.
    arguments += QStringList{QStringLiteral("--"), path};
    const auto removed = co_await git.run(arguments);
    if (!removed)
        co_return std::unexpected(removed.error());
    co_return {};
}
