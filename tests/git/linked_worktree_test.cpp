/*
 * Checks how the output of git worktree list becomes LinkedWorktree values and what is then done
 * with them: counting changes and removing the folder. The parser is first fed handmade records,
 * where a zero byte ends each field and an empty field ends the record. The fixture then creates
 * two real worktrees, and its tests list them, act on one and list again to see the effect. Paths
 * are compared as bytes, since a name that was altered on the way could be that of another
 * worktree.
 */
#include "core/PathBytes.h"
#include "git/LinkedWorktree.h"

#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(LinkedWorktreeListing, ParsesPorcelainRecords)
{
    struct Case {
        const char *name;
        QByteArray fields; // each ended by a zero byte, as `-z` writes them
        // No value stands for a detached worktree, one that is on no branch.
        std::optional<QString> branch;
        QString head;
        bool locked;
        bool missing;
    };
    // The folder has to exist, because a record whose folder is gone counts as missing too. This
    // way the flag in the "prunable" case can come from that field alone.
    ScratchDir existing;
    const QByteArray path = QFile::encodeName(existing.path());
    // A text literal is read up to its first zero byte, so the cases write a bar and have it
    // replaced. No case can therefore hold a bar of its own.
    const auto z = [](const char *text) { return QByteArray(text).replace('|', '\0'); };
    // "refs/heads/" is cut from a branch and other prefixes are kept. "locked" counts alone or
    // with a space and a reason after it, but "lockedx" is a different word. The reason with a
    // line feed shows that fields end at the zero byte and not at the line.
    const Case cases[] = {
        {"branch", z("HEAD abc|branch refs/heads/feature/x|"), QStringLiteral("feature/x"), QStringLiteral("abc"), false, false},
        {"detached", z("HEAD def|detached|"), std::nullopt, QStringLiteral("def"), false, false},
        {"remote branch name kept", z("HEAD 1|branch refs/remotes/origin/x|"), QStringLiteral("refs/remotes/origin/x"),
         QStringLiteral("1"), false, false},
        {"no head", z("branch refs/heads/a|"), QStringLiteral("a"), QString(), false, false},
        {"locked", z("HEAD 1|locked|"), std::nullopt, QStringLiteral("1"), true, false},
        {"locked with a reason over two lines", z("HEAD 1|locked moved to\nanother disk|"), std::nullopt,
         QStringLiteral("1"), true, false},
        {"lockedness is a word", z("HEAD 1|lockedx|"), std::nullopt, QStringLiteral("1"), false, false},
        {"prunable", z("HEAD 1|prunable gitdir file points to non-existent location|"), std::nullopt,
         QStringLiteral("1"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto worktree = LinkedWorktree::parseRecord("worktree " + path + '\0' + c.fields);
        ASSERT_TRUE(worktree);
        EXPECT_EQ(worktree->path, path);
        EXPECT_EQ(worktree->branch, c.branch);
        EXPECT_EQ(worktree->head, c.head);
        EXPECT_EQ(worktree->isLocked, c.locked);
        EXPECT_EQ(worktree->isMissing, c.missing);
    }

    // A title without a branch uses the first seven digits of the commit; a shorter one such as
    // "abc" is used whole.
    const LinkedWorktree detached{"/w", std::nullopt, QStringLiteral("0123456789abcdef")};
    EXPECT_EQ(detached.title(), QStringLiteral("detached 0123456"));
    EXPECT_EQ((LinkedWorktree{"/w", std::nullopt, QStringLiteral("abc")}.title()), QStringLiteral("detached abc"));
    EXPECT_EQ((LinkedWorktree{"/w", QStringLiteral("feature/x"), QStringLiteral("abc")}.title()), QStringLiteral("feature/x"));

    // A record must name a folder: one without a worktree field gives nothing, and neither does
    // one whose path is empty.
    EXPECT_FALSE(LinkedWorktree::parseRecord(z("HEAD 1|branch refs/heads/a|")));
    EXPECT_FALSE(LinkedWorktree::parseRecord(z("worktree |HEAD 1|"))) << "a worktree without a folder";
    // A path is taken whole: spaces, a line feed and bytes that are not UTF-8.
    const QByteArray odd("/no/such folder\nwith \xff");
    const auto gone = LinkedWorktree::parseRecord("worktree " + odd + z("|HEAD 1|"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->path, odd);
    // The record has no prunable field, so the flag comes from the folder not being there.
    EXPECT_TRUE(gone->isMissing);

    // The first record is the main worktree and is left out, so a list with nothing else is empty
    // and not a failure.
    EXPECT_TRUE(LinkedWorktree::parseList(z("worktree /main|HEAD 1|branch refs/heads/main||")).isEmpty());
    // Three records, of which /main is dropped. The line feed in the last path does not start a
    // new entry.
    const QList<LinkedWorktree> two =
        LinkedWorktree::parseList(z("worktree /main|HEAD 1||worktree /a|HEAD 2||worktree /b\nc|HEAD 3||"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].path, "/b\nc");
}

// Each test gets a repository with one commit and two clean worktrees on the branches "one" and
// "two", in folders outside the repository.
class LinkedWorktrees : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("a.txt", "a\n");
        // Git needs a commit to check out before it can add a worktree.
        repo.commit("first");
        first = worktrees.filePath(QStringLiteral("one"));
        second = worktrees.filePath(QStringLiteral("two wt"));
        // The tests rely on this order: the listing gives "one" first, and once that is removed
        // "two wt" takes its place.
        repo.worktreeAdd(first, QStringLiteral("one"));
        repo.worktreeAdd(second, QStringLiteral("two"));
    }

    // Asks git afresh on each call, so it shows the state after a removal. A failed listing is
    // reported and then reads as an empty list.
    QList<LinkedWorktree> listed()
    {
        const auto list = runTask(LinkedWorktree::list(repoPath()));
        EXPECT_TRUE(list);
        return list.value_or(QList<LinkedWorktree>{});
    }

    QByteArray repoPath() const { return QFile::encodeName(repo.path()); }

    GitRepoBuilder repo;
    ScratchDir worktrees;
    QString first;
    QString second;
};

TEST_F(LinkedWorktrees, ListsLinkedWorktreesButNotTheMainOne)
{
    const QList<LinkedWorktree> list = listed();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].path, QFile::encodeName(first));
    EXPECT_EQ(list[0].branch, QStringLiteral("one"));
    // A full SHA-1 commit id has 40 digits; title() does the shortening.
    EXPECT_EQ(list[0].head.size(), 40);
    EXPECT_EQ(list[1].path, QFile::encodeName(second));
    EXPECT_FALSE(list[1].isMissing);

    // Listed from inside a worktree, the same repository answers.
    const auto fromWorktree = runTask(LinkedWorktree::list(QFile::encodeName(first)));
    ASSERT_TRUE(fromWorktree);
    EXPECT_EQ(fromWorktree->size(), 2);
}

TEST_F(LinkedWorktrees, AnswersNothingForMissingFoldersAndNonRepositories)
{
    // A folder outside any repository, one that does not exist and an empty path all give no
    // value, which differs from the empty list of a repository without linked worktrees below.
    ScratchDir plain;
    EXPECT_FALSE(runTask(LinkedWorktree::list(QFile::encodeName(plain.path()))));
    EXPECT_FALSE(runTask(LinkedWorktree::list(QFile::encodeName(plain.filePath(QStringLiteral("absent"))))));
    EXPECT_FALSE(runTask(LinkedWorktree::list(QByteArray())));

    GitRepoBuilder lonely;
    lonely.commit("only");
    const auto none = runTask(LinkedWorktree::list(QFile::encodeName(lonely.path())));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(LinkedWorktrees, ListsManyFoldersWithABoundedWidth)
{
    ScratchDir plain;
    const QByteArray repoURL = repoPath();
    const QByteArray plainURL = QFile::encodeName(plain.path());
    // Four folders with one given twice come back as three entries, since the answer is keyed by
    // folder. The 2 limits how many are listed at a time.
    const auto all = runTask(LinkedWorktree::listAll({repoURL, plainURL, repoURL, QFile::encodeName(first)}, 2));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.value(repoURL).value_or(QList<LinkedWorktree>{}).size(), 2);
    // A folder that could not be listed keeps its key with no value. value() alone would not show
    // this, as it returns the same for an absent key.
    EXPECT_TRUE(all.contains(plainURL));
    EXPECT_FALSE(all.value(plainURL));

    // A width of 0 leaves no room for work, so the answer is empty instead of waiting for ever.
    EXPECT_TRUE(runTask(LinkedWorktree::listAll({repoURL}, 0)).isEmpty());
}

TEST_F(LinkedWorktrees, CountsChangesOfAWorktree)
{
    LinkedWorktree worktree = listed().first();
    EXPECT_EQ(runTask(worktree.changeCount()), 0);

    QFile modified(first + QStringLiteral("/a.txt"));
    ASSERT_TRUE(modified.open(QIODevice::Append));
    modified.write("more\n");
    // Closing writes the buffered text to disk, where git can see it.
    modified.close();
    QFile untracked(first + QStringLiteral("/new.txt"));
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.close();
    // One modified tracked file and one untracked file.
    EXPECT_EQ(runTask(worktree.changeCount()), 2);

    // The folder is still there, so the missing answer comes from the flag alone. No value means
    // that the count is unknown and not that it is 0.
    worktree.isMissing = true;
    EXPECT_EQ(runTask(worktree.changeCount()), std::nullopt);
}

TEST_F(LinkedWorktrees, RemovesLockedAndChangedWorktrees)
{
    repo.git({"worktree", "lock", "--reason", "on a disk", first});
    LinkedWorktree locked = listed().first();
    ASSERT_TRUE(locked.isLocked);
    const QByteArray repoURL = repoPath();
    // With the last argument false a lock does not stop the removal, although git itself refuses a
    // locked worktree unless it is forced.
    const auto removed = runTask(LinkedWorktree::remove(locked, repoURL, false));
    EXPECT_TRUE(removed) << removed.error().message().toStdString();
    EXPECT_FALSE(QDir(first).exists());

    LinkedWorktree changed = listed().first();
    QFile untracked(second + QStringLiteral("/new.txt"));
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.close();
    // The untracked file would be lost, so without force git refuses, and its refusal arrives as a
    // failed command with the folder left in place.
    const auto refused = runTask(LinkedWorktree::remove(changed, repoURL, false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GitError::Kind::commandFailed);
    EXPECT_TRUE(QDir(second).exists());

    // The same call with force discards the file together with the folder.
    EXPECT_TRUE(runTask(LinkedWorktree::remove(changed, repoURL, true)));
    EXPECT_FALSE(QDir(second).exists());
    EXPECT_TRUE(listed().isEmpty());
}

// A worktree whose path holds a line feed is not the worktree named by its first line.
TEST_F(LinkedWorktrees, RemovesOnlyTheWorktreeItWasGiven)
{
    const QString plain = worktrees.filePath(QStringLiteral("new"));
    const QString withLineFeed = worktrees.filePath(QStringLiteral("new\nline"));
    repo.worktreeAdd(plain, QStringLiteral("plain"));
    repo.worktreeAdd(withLineFeed, QStringLiteral("linefeed"));
    // Work that exists nowhere else: if the wrong worktree were removed, this file would be gone.
    QFile staged(plain + QStringLiteral("/work.txt"));
    ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
    staged.write("staged work\n");
    staged.close();
    GitRepoBuilder::runGit(plain, {"add", "work.txt"});

    std::optional<LinkedWorktree> target;
    for (const LinkedWorktree &worktree : listed()) {
        // Compares the whole path; one cut at the line feed would be that of the other worktree,
        // "new".
        if (worktree.path == QFile::encodeName(withLineFeed))
            target = worktree;
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(target->branch, QStringLiteral("linefeed"));
    // Force is on, so git would not hold back from deleting the staged work if it were given the
    // wrong name.
    ASSERT_TRUE(runTask(LinkedWorktree::remove(*target, repoPath(), true)));

    EXPECT_FALSE(QFileInfo::exists(withLineFeed));
    EXPECT_TRUE(QFileInfo::exists(plain + QStringLiteral("/work.txt")));
    // "one", "two wt" and "new" are left.
    EXPECT_EQ(listed().size(), 3);
}

// Git gets the folder's bytes: a name changed on the way could be another worktree's.
TEST_F(LinkedWorktrees, KeepsTheBytesOfANameThatIsNotUtf8AndRemovesThatWorktreeAlone)
{
    // Made through the shell: a test's own arguments are text too.
    const QByteArray folder = QFile::encodeName(worktrees.path()) + "/caf\xe9";
    // Differs from the first folder in its last byte alone. Decoded as text both bytes turn into
    // the same replacement character, and the two names could no longer be told apart.
    const QByteArray sibling = QFile::encodeName(worktrees.path()) + "/caf\xe8";
    QProcess shell;
    shell.setWorkingDirectory(repo.path());
    // printf turns the octal 351 and 350 into the bytes e9 and e8 inside the shell. "sh" fills $0,
    // so the parent folder arrives as $1.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                            QStringLiteral("git worktree add -q -b cafe \"$1/$(printf 'caf\\351')\" && "
                                                           "git worktree add -q -b cafe2 \"$1/$(printf 'caf\\350')\""),
                                            QStringLiteral("sh"), worktrees.path()});
    ASSERT_TRUE(shell.waitForFinished(int(eventLimit.count())));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    std::optional<LinkedWorktree> cafe;
    for (const LinkedWorktree &worktree : listed()) {
        // Found by its branch, because the path is what is being tested.
        if (worktree.branch == QStringLiteral("cafe"))
            cafe = worktree;
    }
    ASSERT_TRUE(cafe);
    EXPECT_EQ(cafe->path, folder);
    // The folder exists, so the check for it must have used the bytes as well.
    EXPECT_FALSE(cafe->isMissing);
    const auto removed = runTask(LinkedWorktree::remove(*cafe, repoPath(), true));
    EXPECT_TRUE(removed) << removed.error().message().toStdString();
    EXPECT_FALSE(PathBytes::exists(folder));
    // A linked worktree has a file named .git in its folder; finding it shows that the sibling was
    // left alone.
    EXPECT_TRUE(PathBytes::exists(sibling + "/.git"));
}

TEST_F(LinkedWorktrees, RefusesAnEmptyRepositoryFolder)
{
    const LinkedWorktree worktree = listed().first();
    // Force is on and the worktree itself is valid, so the empty repository folder is what causes
    // the refusal. The worktree must still be there afterwards.
    const auto refused = runTask(LinkedWorktree::remove(worktree, QByteArray(), true));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(QDir(first).exists());
}
