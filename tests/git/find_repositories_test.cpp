/*
 * Checks which repositories LocalRepository::find lists below a folder: their order, how deep the
 * walk goes and what it leaves out. The fixture builds a scratch tree in which an empty .git
 * folder is enough to mark a repository, and returns the results as paths relative to its root, in
 * the order they were found. Only the test for linked worktrees needs real git.
 */
#include "git/LocalRepository.h"

#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class FolderTree : public ::testing::Test
{
protected:
    QString make(const QString &relative)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    // A repository is found by its ".git" entry; the walk never runs git.
    QString repository(const QString &relative)
    {
        const QString path = make(relative);
        QDir().mkpath(path + QStringLiteral("/.git"));
        return path;
    }

    // Without a start the walk begins at the root. Names are relative to the root in either case,
    // so a search from self gives "self".
    QStringList found(int depth, const QString &start = {})
    {
        QStringList names;
        const QString from = start.isEmpty() ? root.path() : start;
        for (const QUrl &url : LocalRepository::find(QUrl::fromLocalFile(from), depth))
            names.append(QDir(root.path()).relativeFilePath(url.toLocalFile()));
        return names;
    }

    ScratchDir root;
};

} // namespace

TEST_F(FolderTree, FindsRepositoriesInFinderOrder)
{
    repository(QStringLiteral("b"));
    repository(QStringLiteral("A"));
    repository(QStringLiteral("c"));
    repository(QStringLiteral("Project 10"));
    repository(QStringLiteral("Project 9"));
    // Case is ignored and digits compare as numbers. Plain byte order would put both projects
    // before b, and 10 before 9.
    EXPECT_EQ(found(3), (QStringList{"A", "b", "c", "Project 9", "Project 10"}));
}

TEST_F(FolderTree, StopsAtRepositoriesAndAtTheDepth)
{
    repository(QStringLiteral("outer"));
    repository(QStringLiteral("outer/inner"));
    repository(QStringLiteral("one/two/three"));
    repository(QStringLiteral("one/two/three4/four"));
    repository(QStringLiteral("x/y/z/deep/repo"));
    // The depth counts levels below the start: three is at 3, four at 4 and deep/repo at 5. The
    // walk does not enter a repository, so outer/inner stays out at every depth.
    EXPECT_EQ(found(3), (QStringList{"one/two/three", "outer"}));
    EXPECT_EQ(found(0), QStringList{});
    EXPECT_EQ(found(4), (QStringList{"one/two/three", "one/two/three4/four", "outer"}));

    const QString self = repository(QStringLiteral("self"));
    EXPECT_EQ(found(0, self), QStringList{"self"});
}

TEST_F(FolderTree, SkipsHiddenFoldersLinksAndNodeModules)
{
    repository(QStringLiteral(".hidden/repo"));
    repository(QStringLiteral("node_modules/pkg"));
    const QString real = repository(QStringLiteral("real"));
    ASSERT_TRUE(QFile::link(real, root.filePath(QStringLiteral("link"))));
    EXPECT_EQ(found(3), QStringList{"real"});
}

TEST_F(FolderTree, LeavesOutLinkedWorktreesButKeepsSubmodules)
{
    GitRepoBuilder clone;
    clone.commit("first");
    const QString worktree = root.filePath(QStringLiteral("wt"));
    clone.worktreeAdd(worktree, QStringLiteral("side"));
    repository(QStringLiteral("clone"));

    // A submodule and a linked worktree both have a .git file instead of a folder. They differ in
    // where it points: under .git/modules here, under .git/worktrees for a worktree.
    const QString submodule = make(QStringLiteral("sub"));
    QFile marker(submodule + QStringLiteral("/.git"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("gitdir: ../clone/.git/modules/sub\n");
    marker.close();

    EXPECT_TRUE(LocalRepository::isLinkedWorktree(QUrl::fromLocalFile(worktree)));
    EXPECT_FALSE(LocalRepository::isLinkedWorktree(QUrl::fromLocalFile(submodule)));
    EXPECT_FALSE(LocalRepository::isLinkedWorktree(QUrl::fromLocalFile(clone.path())));
    EXPECT_EQ(found(3), (QStringList{"clone", "sub"}));
}
