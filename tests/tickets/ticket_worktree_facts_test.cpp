// What a ticket's worktree has changed against its base, read with real git.
#include "tickets/TicketWorktreeFacts.h"

#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

// The clone serves as its own worktree, so the same path is given for both. Without a stored base
// the reader has to settle on one itself, which is main in the repositories built here that have
// such a branch.
TicketWorktreeFacts readFacts(const GitRepoBuilder &repo, std::optional<QString> storedBase = std::nullopt)
{
    return runTask(TicketWorktreeFacts::read({repo.path(), repo.path()}, std::move(storedBase)));
}

// A repository on main with one commit, then on the ticket's branch.
void startTicketBranch(GitRepoBuilder &repo)
{
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    repo.commit(QStringLiteral("Start"));
    repo.branch(QStringLiteral("feature/ABC-1")).checkout(QStringLiteral("feature/ABC-1"));
}

// Builds a byte array from a literal that holds NULs. The size comes from the array type, as a
// plain char pointer would end at the first NUL, and one is taken off for the NUL that the
// language adds at the end.
template<qsizetype size>
QByteArray withNuls(const char (&text)[size])
{
    return QByteArray(text, size - 1);
}

} // namespace

TEST(TicketWorktreeFacts, CountsCommitsFilesLinesAndUncommittedWorkAgainstTheBase)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n")
        .write(QStringLiteral("old.txt"), "moved without a change\n")
        .write(QStringLiteral("logo.bin"), QByteArray("\x00\x01\x02", 3));
    repo.commit(QStringLiteral("Start"));
    repo.branch(QStringLiteral("feature/ABC-1")).checkout(QStringLiteral("feature/ABC-1"));
    repo.write(QStringLiteral("b.txt"), "x\ny\n");
    repo.commit(QStringLiteral("Add b"));
    // The file moves with its content untouched, so the rename counts as one changed file under
    // its new name and adds no lines.
    repo.git({QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("new.txt")});
    repo.write(QStringLiteral("a.txt"), "one\nTWO\n");
    repo.commit(QStringLiteral("Rename and change"));
    // Changed again without a commit: listed by the status and counted once, from the diff.
    repo.write(QStringLiteral("a.txt"), "one\nTWO\nthree\n")
        .write(QStringLiteral("logo.bin"), QByteArray("\x00\x03", 2))
        .write(QStringLiteral("notes/todo.txt"), "later\n")
        .write(QStringLiteral("tab\there.txt"), "a name with a tab\n");

    // Committed, uncommitted and untracked work all exist at this point, and one read has to
    // combine them without counting a file twice.
    const TicketWorktreeFacts facts = readFacts(repo);

    EXPECT_EQ(facts.repository, QFileInfo(repo.path()).fileName());
    EXPECT_EQ(facts.path, repo.path());
    EXPECT_EQ(facts.base, QStringLiteral("main"));
    EXPECT_EQ(facts.commitsAhead, 2);
    // Subjects come newest first, as git log lists them.
    EXPECT_EQ(facts.commitSubjects, (QStringList{"Rename and change", "Add b"}));
    // a.txt, b.txt, the binary logo.bin and the renamed new.txt, then the two untracked entries.
    EXPECT_EQ(facts.filesChanged, 6);
    // Two lines come from b.txt and two from a.txt, TWO and three. The one removed line is the old
    // two. The binary file and the untracked ones add nothing to either count.
    EXPECT_EQ(facts.linesAdded, 4);
    EXPECT_EQ(facts.linesRemoved, 1);
    // The status lists a.txt, logo.bin, notes/ and the name with a tab. The first two are in the
    // diff as well, which is why the total above is 4 + 2 = 6 and not 4 + 4.
    EXPECT_EQ(facts.uncommittedFiles, 4);
    // Paths from the diff come first and untracked entries follow. Git reports a wholly untracked
    // folder as one entry, so notes/ stands for the file inside it. The name with a tab comes back
    // as it is, without Git's quoting.
    EXPECT_EQ(facts.changedPaths,
              (QStringList{"a.txt", "b.txt", "logo.bin", "new.txt", "notes/", QStringLiteral("tab\there.txt")}));
    EXPECT_TRUE(facts.diff.startsWith(QStringLiteral("diff --git a/a.txt b/a.txt\n"))) << facts.diff.toStdString();
    // This line was never committed, so the diff runs from the base to the working files and not
    // to the last commit.
    EXPECT_TRUE(facts.diff.contains(QStringLiteral("+three\n")));
    EXPECT_TRUE(facts.hasChange());
}

TEST(TicketWorktreeFacts, AnUntrackedFileAloneIsAChange)
{
    GitRepoBuilder repo;
    startTicketBranch(repo);
    repo.write(QStringLiteral("new.txt"), "fresh\n");

    const TicketWorktreeFacts facts = readFacts(repo);

    EXPECT_EQ(facts.commitsAhead, 0);
    EXPECT_EQ(facts.filesChanged, 1);
    EXPECT_EQ(facts.uncommittedFiles, 1);
    // The file holds one line, but untracked files are left out of the line counts. hasChange()
    // therefore cannot rest on commits or lines alone.
    EXPECT_EQ(facts.linesAdded, 0);
    EXPECT_EQ(facts.changedPaths, QStringList{"new.txt"});
    EXPECT_TRUE(facts.hasChange());
}

TEST(TicketWorktreeFacts, WithoutAKnownBaseReadsNothingElse)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commit(QStringLiteral("Start"));
    // Renames the current branch, so that neither the recorded name nor main can be found in this
    // repository.
    repo.git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("trunk")});
    repo.write(QStringLiteral("untracked.txt"), "would count if anything were compared\n");

    const TicketWorktreeFacts facts = readFacts(repo, QStringLiteral("no-such-branch"));

    // The whole value is compared. Every field not set here must keep its default, so the
    // untracked file written above must not show up in any count or path.
    TicketWorktreeFacts expected;
    expected.repository = QFileInfo(repo.path()).fileName();
    expected.path = repo.path();
    expected.base = QStringLiteral("HEAD");
    EXPECT_EQ(facts, expected);
    EXPECT_FALSE(facts.hasChange());
}

TEST(TicketWorktreeFacts, TheRecordedBaseComesFirstAndIsShownWithoutOrigin)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commit(QStringLiteral("Start"));
    // The branches form a chain: develop is one commit past main, and the ticket's branch is one
    // commit past develop. The count of commits ahead thus tells which base was used, 1 for
    // develop and 2 for main.
    repo.branch(QStringLiteral("develop")).checkout(QStringLiteral("develop"));
    repo.write(QStringLiteral("d.txt"), "develop\n");
    const QString developHead = repo.commit(QStringLiteral("On develop"));
    // Writes the remote-tracking branch directly, so origin/develop exists without a remote or a
    // fetch.
    repo.git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/develop"), developHead});
    repo.branch(QStringLiteral("feature/ABC-1")).checkout(QStringLiteral("feature/ABC-1"));
    repo.write(QStringLiteral("f.txt"), "feature\n");
    repo.commit(QStringLiteral("On the ticket"));

    struct Case {
        const char *name;
        std::optional<QString> stored;
        QString base;
        qint64 commitsAhead;
    };
    // Both spellings of develop are shown as "develop". The name that starts with dashes is
    // treated like no record at all and falls back to main, instead of reaching git as an option.
    const Case cases[] = {
        {"recorded as origin/develop", QStringLiteral("origin/develop"), QStringLiteral("develop"), 1},
        {"recorded as develop", QStringLiteral("develop"), QStringLiteral("develop"), 1},
        {"nothing recorded", std::nullopt, QStringLiteral("main"), 2},
        {"a recorded name that reads as an option", QStringLiteral("--all"), QStringLiteral("main"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TicketWorktreeFacts facts = readFacts(repo, c.stored);
        EXPECT_EQ(facts.base, c.base);
        EXPECT_EQ(facts.commitsAhead, c.commitsAhead);
    }
}

TEST(TicketWorktreeFacts, KeepsFiftyPathsAndCutsTheDiffBetweenCharacters)
{
    GitRepoBuilder repo;
    startTicketBranch(repo);
    for (int i = 0; i < 60; ++i)
        repo.write(QStringLiteral("files/%1.txt").arg(i, 2, 10, QLatin1Char('0')), "changed\n");
    // Two bytes a character, so the limit falls inside one of them as often as not.
    repo.write(QStringLiteral("files/wide.txt"), QString(12'000, QChar(0xE9)).toUtf8() + '\n');
    repo.commit(QStringLiteral("Many files"));

    const TicketWorktreeFacts facts = readFacts(repo);

    // The count covers all 60 small files and the wide one. The limit applies to the list of paths
    // and not to this number.
    EXPECT_EQ(facts.filesChanged, 61);
    ASSERT_EQ(facts.changedPaths.size(), TicketWorktreeFacts::maxPaths);
    // The numbers are padded to two digits, so the order of the names is also the order in which
    // they were written.
    EXPECT_EQ(facts.changedPaths.first(), QStringLiteral("files/00.txt"));
    const QByteArray diff = facts.diff.toUtf8();
    // Every character outside ASCII here takes two bytes, so backing up to a whole character costs
    // at most one byte. The size is therefore the limit or one less.
    EXPECT_LE(diff.size(), TicketWorktreeFacts::maxDiffBytes);
    EXPECT_GE(diff.size(), TicketWorktreeFacts::maxDiffBytes - 1);
    const QString whole = repo.git({QStringLiteral("diff"), QStringLiteral("main")});
    // The shortened diff must be an exact start of the full one, with no mark or note added at the
    // cut.
    EXPECT_TRUE(whole.startsWith(facts.diff));
    // Half a character at the end would have been decoded as the replacement character.
    EXPECT_FALSE(facts.diff.contains(QChar::ReplacementCharacter));
}

TEST(TicketWorktreeFactsParsing, ReadsTheMachineFormsOfNumstatAndStatus)
{
    // In this form a rename leaves the path after the counts empty and gives the old and the new
    // name as two more fields, of which the new one is kept. Dashes mark a binary file, which
    // counts as a file without lines. Unreadable counts are taken as zero, and a field without
    // tabs is skipped, which leaves 4 files. The literal is split before each 0 because "\00"
    // would be read as one escape and swallow the digit.
    const TicketWorktreeFactsParsing::Numstat numstat = TicketWorktreeFactsParsing::numstat(
        withNuls("3\t1\tsrc/a b.c\0-\t-\tlogo.png\0" "0\t0\t\0old name\0new\tname\0" "x\t\tbad counts\0junk\0"));
    EXPECT_EQ(numstat.files, 4);
    EXPECT_EQ(numstat.added, 3);
    EXPECT_EQ(numstat.removed, 1);
    EXPECT_EQ(numstat.paths,
              (QStringList{"src/a b.c", "logo.png", QStringLiteral("new\tname"), "bad counts"}));

    const TicketWorktreeFactsParsing::Status status = TicketWorktreeFactsParsing::status(
        withNuls("R  moved.c\0was.c\0 M a.c\0?? new file\0?? dir/\0"));
    EXPECT_EQ(status.entries, 4);
    EXPECT_EQ(status.untracked, (QStringList{"new file", "dir/"}));
}
