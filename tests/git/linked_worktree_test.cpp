#include "git/LinkedWorktree.h"

#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(LinkedWorktreeListing, ParsesPorcelainRecords)
{
    struct Case {
        const char *name;
        const char *record;
        std::optional<QString> branch;
        QString head;
        bool locked;
        bool missing;
    };
    QTemporaryDir existing;
    const QString path = existing.path();
    const Case cases[] = {
        {"branch", "HEAD abc\nbranch refs/heads/feature/x", QStringLiteral("feature/x"), QStringLiteral("abc"), false, false},
        {"detached", "HEAD def\ndetached", std::nullopt, QStringLiteral("def"), false, false},
        {"remote branch name kept", "HEAD 1\nbranch refs/remotes/origin/x", QStringLiteral("refs/remotes/origin/x"),
         QStringLiteral("1"), false, false},
        {"no head", "branch refs/heads/a", QStringLiteral("a"), QString(), false, false},
        {"locked", "HEAD 1\nlocked", std::nullopt, QStringLiteral("1"), true, false},
        {"locked with reason", "HEAD 1\nlocked moved to another disk", std::nullopt, QStringLiteral("1"), true, false},
        {"lockedness is a word", "HEAD 1\nlockedx", std::nullopt, QStringLiteral("1"), false, false},
        {"prunable", "HEAD 1\nprunable gitdir file points to non-existent location", std::nullopt,
         QStringLiteral("1"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto worktree =
            LinkedWorktree::parseRecord(QStringLiteral("worktree ") + path + QLatin1Char('\n') + QString::fromUtf8(c.record));
        ASSERT_TRUE(worktree);
        EXPECT_EQ(worktree->path, QUrl::fromLocalFile(path));
        EXPECT_EQ(worktree->branch, c.branch);
        EXPECT_EQ(worktree->head, c.head);
        EXPECT_EQ(worktree->isLocked, c.locked);
        EXPECT_EQ(worktree->isMissing, c.missing);
    }

    EXPECT_FALSE(LinkedWorktree::parseRecord(u"HEAD 1\nbranch refs/heads/a"));
    const auto gone = LinkedWorktree::parseRecord(QStringLiteral("worktree /no/such folder\nHEAD 1"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->path.toLocalFile(), QStringLiteral("/no/such folder"));
    EXPECT_TRUE(gone->isMissing);

    EXPECT_TRUE(LinkedWorktree::parseList(u"worktree /main\nHEAD 1\nbranch refs/heads/main\n\n").isEmpty());
    EXPECT_EQ(LinkedWorktree::parseList(u"worktree /main\nHEAD 1\n\nworktree /a\nHEAD 2\n\nworktree /b\nHEAD 3\n\n").size(), 2);
}

class LinkedWorktrees : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("a.txt", "a\n");
        repo.commit("first");
        first = worktrees.filePath(QStringLiteral("one"));
        second = worktrees.filePath(QStringLiteral("two wt"));
        repo.worktreeAdd(first, QStringLiteral("one"));
        repo.worktreeAdd(second, QStringLiteral("two"));
    }

    QList<LinkedWorktree> listed()
    {
        const auto list = runTask(LinkedWorktree::list(QUrl::fromLocalFile(repo.path())));
        EXPECT_TRUE(list);
        return list.value_or(QList<LinkedWorktree>{});
    }

    GitRepoBuilder repo;
    QTemporaryDir worktrees;
    QString first;
    QString second;
};

TEST_F(LinkedWorktrees, ListsLinkedWorktreesButNotTheMainOne)
{
    const QList<LinkedWorktree> list = listed();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].path, QUrl::fromLocalFile(first));
    EXPECT_EQ(list[0].branch, QStringLiteral("one"));
    EXPECT_EQ(list[0].head.size(), 40);
    EXPECT_EQ(list[1].path, QUrl::fromLocalFile(second));
    EXPECT_FALSE(list[1].isMissing);

    // Listed from inside a worktree, the same repository answers.
    const auto fromWorktree = runTask(LinkedWorktree::list(QUrl::fromLocalFile(first)));
    ASSERT_TRUE(fromWorktree);
    EXPECT_EQ(fromWorktree->size(), 2);
}

TEST_F(LinkedWorktrees, AnswersNothingForMissingFoldersAndNonRepositories)
{
    QTemporaryDir plain;
    EXPECT_FALSE(runTask(LinkedWorktree::list(QUrl::fromLocalFile(plain.path()))));
    EXPECT_FALSE(runTask(LinkedWorktree::list(QUrl::fromLocalFile(plain.filePath(QStringLiteral("absent"))))));

    GitRepoBuilder lonely;
    lonely.commit("only");
    const auto none = runTask(LinkedWorktree::list(QUrl::fromLocalFile(lonely.path())));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(LinkedWorktrees, ListsManyFoldersWithABoundedWidth)
{
    QTemporaryDir plain;
    const QUrl repoURL = QUrl::fromLocalFile(repo.path());
    const QUrl plainURL = QUrl::fromLocalFile(plain.path());
    const auto all = runTask(LinkedWorktree::listAll({repoURL, plainURL, repoURL, QUrl::fromLocalFile(first)}, 2));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.value(repoURL).value_or(QList<LinkedWorktree>{}).size(), 2);
    EXPECT_TRUE(all.contains(plainURL));
    EXPECT_FALSE(all.value(plainURL));

    EXPECT_TRUE(runTask(LinkedWorktree::listAll({repoURL}, 0)).isEmpty());
}

TEST_F(LinkedWorktrees, CountsChangesOfAWorktree)
{
    LinkedWorktree worktree = listed().first();
    EXPECT_EQ(runTask(worktree.changeCount()), 0);

    QFile modified(first + QStringLiteral("/a.txt"));
    ASSERT_TRUE(modified.open(QIODevice::Append));
    modified.write("more\n");
    modified.close();
    QFile untracked(first + QStringLiteral("/new.txt"));
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.close();
    EXPECT_EQ(runTask(worktree.changeCount()), 2);

    worktree.isMissing = true;
    EXPECT_EQ(runTask(worktree.changeCount()), std::nullopt);
}

TEST_F(LinkedWorktrees, RemovesLockedAndChangedWorktrees)
{
    repo.git({"worktree", "lock", "--reason", "on a disk", first});
    LinkedWorktree locked = listed().first();
    ASSERT_TRUE(locked.isLocked);
    const QUrl repoURL = QUrl::fromLocalFile(repo.path());
    const auto removed = runTask(LinkedWorktree::remove(locked, repoURL, false));
    EXPECT_TRUE(removed) << removed.error().message().toStdString();
    EXPECT_FALSE(QDir(first).exists());

    LinkedWorktree changed = listed().first();
    QFile untracked(second + QStringLiteral("/new.txt"));
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.close();
    const auto refused = runTask(LinkedWorktree::remove(changed, repoURL, false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GitError::Kind::commandFailed);
    EXPECT_TRUE(QDir(second).exists());

    EXPECT_TRUE(runTask(LinkedWorktree::remove(changed, repoURL, true)));
    EXPECT_FALSE(QDir(second).exists());
    EXPECT_TRUE(listed().isEmpty());
}
