// What Claude Code's sandbox masks in a worktree stays out of `git add -A`: the names it is known
// to mask, and whatever the folder shows of a mask, such as an older sandbox's leftovers.
#include "tickets/ClaudeSandboxMasks.h"

#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void placeEmptyReadOnly(const GitRepoBuilder &repo, const QString &name)
{
    QFile file(repo.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

} // namespace

TEST(ClaudeSandboxMasks, FindsTheEntriesThatAreAMaskAtTheTopOfAFolder)
{
    GitRepoBuilder repo;
    placeEmptyReadOnly(repo, QStringLiteral(".newrc"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(repo.filePath(QStringLiteral(".pipe"))).constData(), 0600), 0);
    // None of these is a mask: the project's own empty file, a read-only file with content, a folder,
    // a mask's look below the top, and a name git would read as a pattern of its own.
    repo.write(QStringLiteral("empty.txt"), "");
    repo.write(QStringLiteral("locked.txt"), "kept");
    ASSERT_TRUE(QFile::setPermissions(repo.filePath(QStringLiteral("locked.txt")), QFile::ReadOwner));
    repo.write(QStringLiteral("src/.deeprc"), "");
    ASSERT_TRUE(QFile::setPermissions(repo.filePath(QStringLiteral("src/.deeprc")), QFile::ReadOwner));
    placeEmptyReadOnly(repo, QStringLiteral("a*b"));

    EXPECT_EQ(ClaudeSandboxMasks::foundPatterns(QFile::encodeName(repo.path())),
              (QStringList{QStringLiteral("/.newrc"), QStringLiteral("/.pipe")}));
}

// Claude Code 2.1's masks of a worktree with no `.claude` of its own, as its sandbox shows them to a
// command, and an older sandbox's leftover of a name the known list lacks: `git add -A` stages only the work.
TEST(ClaudeSandboxMasks, ExcludedMasksLeaveGitAddToTheWork)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commit(QStringLiteral("Start"));
    const ScratchDir place;
    const QString worktree = place.path() + QStringLiteral("/work");
    GitRepoBuilder::runGit(repo.path(), {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                                         QStringLiteral("-b"), QStringLiteral("work"), worktree});

    for (const QString &name : {QStringLiteral(".bashrc"), QStringLiteral(".gitconfig"), QStringLiteral(".mcp.json"),
                                QStringLiteral(".vscode"), QStringLiteral(".claude/agents"),
                                QStringLiteral(".claude/settings.local.json")}) {
        QDir().mkpath(QFileInfo(worktree + QLatin1Char('/') + name).absolutePath());
        QFile file(worktree + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner));
    }
    {
        QFile leftover(worktree + QStringLiteral("/.newrc"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        ASSERT_TRUE(leftover.setPermissions(QFile::ReadOwner));
    }
    QFile work(worktree + QStringLiteral("/b.txt"));
    ASSERT_TRUE(work.open(QIODevice::WriteOnly));
    work.write("two\n");
    work.close();

    const std::expected<void, QString> excluded =
        runTask(ClaudeSandboxMasks::exclude({QFile::encodeName(worktree)}, CancellationToken{}));
    ASSERT_EQ(excluded, (std::expected<void, QString>{}));

    // The list is the clone's, which git reads for each of its worktrees.
    EXPECT_TRUE(QFile::exists(repo.path() + QStringLiteral("/.git/info/exclude")));
    GitRepoBuilder::runGit(worktree, {QStringLiteral("add"), QStringLiteral("-A")});
    EXPECT_EQ(GitRepoBuilder::runGit(worktree, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
              QStringLiteral("b.txt\n"));
}
