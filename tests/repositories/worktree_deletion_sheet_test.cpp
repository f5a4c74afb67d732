/*
 * Deletes real git worktrees in scratch folders and checks what the sheet says, what is refused
 * and what is left on disk. The sheet first counts the uncommitted changes and then enables its
 * button. Pressing it runs the repository's teardown command in the worktree, then git's removal,
 * then a callback of the page, and the sheet closes after that. A failing teardown or a refusal by
 * git ends the run there, keeps the worktree and shows the reason. The last tests run the
 * deletion, or its failure text, without a sheet.
 */
#include "repositories/WorktreeDeletion.h"
#include "repositories/WorktreeDeletionSheet.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"
#include "tickets/TicketSession.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Answers each lookup of agents with an error, so that the agents store does not depend on which
// programs the machine has installed.
QCoro::Task<std::expected<AgentPaths, AgentServerError>> noAgents(QString, CancellationToken)
{
    co_return std::unexpected(AgentServerError{QStringLiteral("No agent is installed.")});
}

} // namespace

// Holds one repository with one commit and a path, in a separate scratch folder, where each test
// adds its own worktree. The usual order is worktree, teardown command, readWorktree, open,
// deleteWith; whatever a test wants to damage or replace is changed between these steps.
class DeletionSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A worktree checks out a commit, so the repository needs one before any can be added.
        repo.write(QStringLiteral("README.md"), "hello\n");
        repo.commit(QStringLiteral("first"));
        // The resolved path is used because git and pwd report folders with their symbolic links
        // resolved. Where the temporary folder is itself a link, the sheet's texts would otherwise
        // differ from the path the tests expect.
        worktreePath = QFileInfo(places.path()).canonicalFilePath() + QStringLiteral("/api-feature");
    }

    // The main checkout is not part of the list, so one added worktree gives exactly one entry.
    // The failure is recorded without stopping the test, since the fatal assertions cannot be used
    // in a function that returns a value.
    LinkedWorktree readWorktree()
    {
        const auto worktrees = runTask(LinkedWorktree::list(QFile::encodeName(repo.path())));
        if (!worktrees || worktrees->size() != 1) {
            ADD_FAILURE() << "git lists no single linked worktree";
            return {};
        }
        return worktrees->first();
    }

    QList<LinkedWorktree> worktreesLeft()
    {
        return runTask(LinkedWorktree::list(QFile::encodeName(repo.path()))).value_or(QList<LinkedWorktree>{});
    }

    // The sheet as the page presents it, its change count read.
    WorktreeDeletionSheet *open(const LinkedWorktree &worktree)
    {
        // The sheet is a child of the page widget and is deleted with it. The callback raises its
        // count before it waits, so a test can see that the deletion has reached it while the
        // sheet is still held open.
        auto *sheet = new WorktreeDeletionSheet(tabs, setups, repository(), worktree, [this]() -> QCoro::Task<> {
            ++deletedCalls;
            co_await deletedMayEnd.wait();
        }, &page);
        // The spy is connected before the sheet is shown, so a count that ends during show is
        // caught as well.
        QSignalSpy read(sheet, &WorktreeDeletionSheet::changesRead);
        sheet->show();
        // A folder that is gone has nothing for git to count.
        if (read.isEmpty()) {
            // While git is still counting, the button must be off: the count decides whether git
            // is asked to force the removal.
            EXPECT_TRUE(sheet->spinnerShown());
            EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        }
        EXPECT_TRUE(caught(read));
        return sheet;
    }

    LocalFolder repository() const { return LocalFolder::fromPath(repo.path()); }

    // The command is stored under the repository's url, the same folder the sheet is given, which
    // is how the sheet finds it.
    void setTeardown(const QString &command) { setups.setSetup({{}, {}, command}, repository().url); }

    // Presses "Delete Worktree" and waits until the sheet closed or shows a failure.
    void deleteWith(WorktreeDeletionSheet *sheet)
    {
        // Released before the click, so that the page's callback does not hold the sheet open; a
        // test that wants to look at that moment clicks the button itself.
        deletedMayEnd.release();
        // Both spies are connected before the click, as either signal could come while the click
        // is still being handled. Waiting for either one lets the same helper serve deletions that
        // are expected to fail.
        QSignalSpy done(sheet, &QDialog::finished);
        QSignalSpy failed(sheet, &WorktreeDeletionSheet::failed);
        sheet->deleteButton()->click();
        EXPECT_TRUE(eventually([&] { return !done.isEmpty() || !failed.isEmpty(); }));
    }

    // The members are built in the order they are declared, and later ones use earlier ones: the
    // shell is made by the programs, the agents store takes the shell, the tabs take the agents
    // store. The fake shell ends with status 99 unless it is called with -l, -i and -c, and it
    // takes the script as its fourth argument.
    FakePrograms programs;
    // A login shell that greets on both streams, as start-up files do, then runs the script.
    QString shell = programs.add(QStringLiteral("fake-login-shell"),
                                 "#!/bin/sh\necho 'welcome from the profile'\necho 'bash: no job control' >&2\n"
                                 "[ \"$1$2$3\" = '-l-i-c' ] || exit 99\nexec /bin/sh -c \"$4\"\n");
    GitRepoBuilder repo;
    ScratchDir places;
    QString worktreePath;
    UserDefaults defaults{QDir::home().filePath(QStringLiteral("settings.conf"))};
    WorktreeSetupStore setups{&defaults};
    AgentsStore agents{shell, &noAgents};
    TicketTabs tabs{{}, agents};
    // Declared after the stores and tabs, so it and the sheets it owns are destroyed before what
    // those sheets refer to.
    QWidget page;
    int deletedCalls = 0;
    // Stands for the time the page takes to read its worktrees again after a deletion.
    Latch deletedMayEnd;
};

TEST_F(DeletionSheet, UncommittedChangesAreForcedAwayAndTheBranchStays)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // Removing a committed file leaves one uncommitted change. Git refuses to remove such a
    // worktree unless it is forced.
    QFile::remove(worktreePath + QStringLiteral("/README.md"));
    WorktreeDeletionSheet *sheet = open(readWorktree());

    EXPECT_EQ(sheet->title()->text(), QStringLiteral("Delete the worktree feature?"));
    EXPECT_EQ(sheet->explanation(), QStringLiteral("Git deletes the folder ") + worktreePath
                                        + QStringLiteral(" and the files in it. The branch feature stays in ")
                                        + QFileInfo(repo.path()).fileName() + QStringLiteral(", with its commits."));
    // With a single change the sentence uses the singular, and it says that the changes are lost.
    EXPECT_EQ(sheet->facts(), QStringList{QStringLiteral(
                                  "1 file has changes that are not committed. Deleting the worktree deletes them.")});
    EXPECT_FALSE(sheet->spinnerShown());
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
    EXPECT_EQ(sheet->width(), 500);
    savePicture(sheet, QStringLiteral("repositories-worktree-deletion-changes"));

    QSignalSpy done(sheet, &QDialog::finished);
    // Clicked directly and not through deleteWith, which would release the callback in advance and
    // close the sheet before it could be looked at.
    sheet->deleteButton()->click();
    // Read before any event runs: the button goes off within the click itself, so a second press
    // cannot start a second deletion.
    EXPECT_TRUE(sheet->deleting());
    EXPECT_TRUE(sheet->spinnerShown());
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    // The callback is reached after git has finished, so from here on the sheet waits for the page
    // alone.
    ASSERT_TRUE(eventually([&] { return deletedCalls == 1; }));
    // The sheet closes only once the page has read its worktrees again.
    EXPECT_TRUE(sheet->isVisible());
    deletedMayEnd.release();
    ASSERT_TRUE(caught(done));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    EXPECT_FALSE(QFileInfo::exists(worktreePath));
    EXPECT_TRUE(worktreesLeft().isEmpty());
    // Git prints the branch's name if it exists, so output that is not empty means the branch
    // outlived its worktree.
    EXPECT_FALSE(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("feature")}).isEmpty());
}

TEST_F(DeletionSheet, ALockedWorktreeIsUnlockedThenRemoved)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // Git does not remove a locked worktree with a plain remove, nor with a single --force.
    repo.git({QStringLiteral("worktree"), QStringLiteral("lock"), QStringLiteral("--reason"), QStringLiteral("kept"), worktreePath});
    const LinkedWorktree worktree = readWorktree();
    // Makes sure that the lock was read from git's list; without it the test would pass on an
    // ordinary worktree.
    ASSERT_TRUE(worktree.isLocked);
    WorktreeDeletionSheet *sheet = open(worktree);
    EXPECT_EQ(sheet->facts(), QStringList{QStringLiteral("Git locked this worktree. Deleting it removes the lock.")});

    deleteWith(sheet);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(worktreePath));
    EXPECT_TRUE(worktreesLeft().isEmpty());
}

TEST_F(DeletionSheet, AMissingFolderOnlyLosesGitsRecordAndRunsNoTeardown)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // The marker lies outside the worktree, so its absence at the end shows that the command did
    // not run, and not that it was deleted along with the folder.
    const QString ran = places.filePath(QStringLiteral("teardown-ran"));
    setTeardown(QStringLiteral("touch '") + ran + QLatin1Char('\''));
    // Deleting the folder without git leaves the repository's record of the worktree behind, and
    // that record is all there is to remove here.
    ASSERT_TRUE(QDir(worktreePath).removeRecursively());
    const LinkedWorktree worktree = readWorktree();
    ASSERT_TRUE(worktree.isMissing);
    WorktreeDeletionSheet *sheet = open(worktree);

    // The outer optional has a value, so the reading is over; the inner one is empty, so it gave
    // no number. That is different from a count of zero.
    EXPECT_EQ(sheet->changes(), std::optional<std::optional<int>>(std::optional<int>()));
    // A command is set for the repository, yet the sheet offers none, as there is no folder to run
    // it in.
    EXPECT_EQ(sheet->teardownCommand(), std::nullopt);
    EXPECT_TRUE(sheet->explanation().startsWith(QStringLiteral("The folder ") + worktreePath
                                                + QStringLiteral(" is gone already. Git removes its record of the worktree from ")));
    EXPECT_TRUE(sheet->facts().isEmpty());
    savePicture(sheet, QStringLiteral("repositories-worktree-deletion-missing"));

    deleteWith(sheet);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    EXPECT_TRUE(worktreesLeft().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ran));
}

TEST_F(DeletionSheet, AFailingTeardownIsReportedAndKeepsTheWorktreeUntilItSucceeds)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // The blank first line and the final line break are there to be trimmed from the shown
    // command. The script prints eight lines, then one on the error stream, and ends with status
    // 3.
    setTeardown(QStringLiteral("  \nfor i in 1 2 3 4 5 6 7 8; do echo \"line $i\"; done\necho 'stopping failed' >&2\nexit 3\n"));
    WorktreeDeletionSheet *sheet = open(readWorktree());
    EXPECT_EQ(sheet->teardownCommand(),
              QStringLiteral("for i in 1 2 3 4 5 6 7 8; do echo \"line $i\"; done\necho 'stopping failed' >&2\nexit 3"));
    EXPECT_TRUE(sheet->explanation().startsWith(QStringLiteral("Mirelo first runs the teardown command of ")
                                                + QFileInfo(repo.path()).fileName() + QStringLiteral(" in the worktree. Git deletes")));

    deleteWith(sheet);
    // What the login shell printed before the command never shows.
    const QString failure = QStringLiteral("The teardown command failed (status 3).\nline 5\nline 6\nline 7\nline 8\n"
                                           "stopping failed\nMirelo did not delete the worktree.");
    EXPECT_EQ(sheet->failure(), failure);
    // The failure appears among the facts, and the button is on again so that the user can retry
    // from the same sheet.
    EXPECT_EQ(sheet->facts(), QStringList{failure});
    EXPECT_FALSE(sheet->deleting());
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(QFileInfo::exists(worktreePath));
    EXPECT_EQ(worktreesLeft().size(), 1);
    // Git was not asked and the page not told: the teardown comes before both, and its failure
    // ends the run.
    EXPECT_EQ(deletedCalls, 0);
    savePicture(sheet, QStringLiteral("repositories-worktree-deletion-failed"));

    // Pressing again starts again from the teardown, which now runs in the worktree and succeeds.
    const QString ran = places.filePath(QStringLiteral("teardown-ran"));
    // The sheet stays open while the stored command changes, and the second press runs the new
    // one, so the command is not fixed at the moment the sheet was opened.
    setTeardown(QStringLiteral("pwd > '") + ran + QLatin1Char('\''));
    deleteWith(sheet);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(worktreesLeft().isEmpty());
    QFile pwd(ran);
    ASSERT_TRUE(pwd.open(QIODevice::ReadOnly));
    // What pwd printed shows that the command ran with the worktree as its current folder;
    // trimming takes off the line break that pwd adds.
    EXPECT_EQ(pwd.readAll().trimmed(), worktreePath.toUtf8());
}

// A repository's teardown command and what it prints may be of any size: the sheet lays out their
// first lines.
TEST_F(DeletionSheet, AHugeTeardownAndItsFailureShowTheirFirstLines)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // The command prints 100000 characters without a line break and fails. The 5000 comment lines
    // after it make the script itself long as well, so both the command and its output need a
    // limit.
    const QString command = QStringLiteral("head -c 100000 /dev/zero | tr '\\0' x\nexit 1\n")
                            + QStringLiteral("# the rest of the script\n").repeated(5000);
    setTeardown(command);
    WorktreeDeletionSheet *sheet = open(readWorktree());
    const auto *shown = sheet->findChild<BoundedText *>(QStringLiteral("teardownCommand"));
    ASSERT_NE(shown, nullptr);
    // The first four lines are shown: the two commands and two of the comment lines. A separate
    // label, checked next, is visible once the text has been shortened.
    EXPECT_EQ(shown->label()->text(), command.section(u'\n', 0, 3));
    EXPECT_TRUE(shown->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->isVisibleTo(sheet));

    deleteWith(sheet);
    ASSERT_TRUE(sheet->failure());
    const auto *fact = sheet->findChild<BoundedText *>(QStringLiteral("deletionFact"));
    ASSERT_NE(fact, nullptr);
    // The first line has 39 characters and its line break makes 40; with 3960 times "x" the text
    // reaches 4000 characters, and an ellipsis marks the cut. A limit on lines alone would not
    // help, since the output is one single line.
    EXPECT_EQ(fact->label()->text(), QStringLiteral("The teardown command failed (status 1).\n") + QString(3960, u'x') + u'\u2026');
    // The height the sheet asks for stays bounded, so its buttons do not move off the screen.
    EXPECT_LT(sheet->sizeHint().height(), 1000);
    savePicture(sheet, QStringLiteral("repositories-worktree-deletion-huge-teardown"));
}

TEST_F(DeletionSheet, GitsRefusalIsShownUnchanged)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // The count said no change, so git is asked without --force and refuses the file written since.
    WorktreeDeletionSheet *sheet = open(readWorktree());
    // No facts means that the count found no change, and a removal without --force follows from
    // that.
    EXPECT_TRUE(sheet->facts().isEmpty());
    // Written after the count, an untracked file makes git refuse. This is how a change the user
    // was not told about is kept from being deleted.
    QFile later(worktreePath + QStringLiteral("/later.txt"));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.close();

    deleteWith(sheet);
    ASSERT_TRUE(sheet->failure());
    // Git's own message mentions --force, which shows that its words reach the sheet as they are.
    EXPECT_TRUE(sheet->failure()->contains(QStringLiteral("--force"))) << sheet->failure()->toStdString();
    EXPECT_EQ(sheet->facts().last(), *sheet->failure());
    EXPECT_TRUE(QFileInfo::exists(later.fileName()));
}

TEST_F(DeletionSheet, GitDeletesALinkInTheWorktreeButNotWhatItPointsAt)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    const QString outside = places.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile kept(outside + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // The link is untracked, and git refuses to remove a worktree with untracked entries unless
    // forced. The deletion that succeeds below was therefore a forced one, and it still must not
    // follow the link.
    ASSERT_TRUE(QFile::link(outside, worktreePath + QStringLiteral("/outside")));
    WorktreeDeletionSheet *sheet = open(readWorktree());

    deleteWith(sheet);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(worktreePath));
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
}

TEST_F(DeletionSheet, ADetachedWorktreeWaitsWhileAnAgentWorksInIt)
{
    // Adds the worktree by a direct git call with --detach, so that it stands on a commit without
    // a branch.
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"), QStringLiteral("--detach"),
              worktreePath});
    const LinkedWorktree worktree = readWorktree();
    ASSERT_FALSE(worktree.branch);
    WorktreeDeletionSheet *sheet = open(worktree);
    // Without a branch to name, the title uses the first seven characters of the commit's hash.
    EXPECT_EQ(sheet->title()->text(), QStringLiteral("Delete the worktree detached ") + worktree.head.left(7) + QLatin1Char('?'));
    EXPECT_TRUE(sheet->explanation().endsWith(
        QStringLiteral(". The worktree has no branch: a commit that no branch holds can be lost.")));

    TicketSession::Record record;
    record.connection = QStringLiteral("jira-1");
    record.key = QStringLiteral("APP-7");
    // The path ends in "/.", another spelling of the same folder. The session must still be found
    // for this worktree, so the comparison cannot be one of plain text.
    record.launch.worktrees = {QFile::encodeName(worktreePath + QStringLiteral("/."))};
    TicketSession *session = TicketSession::restored(record, {});
    tabs.registerTicketSession(session);
    auto *runner = new AgentSession(AgentKind::claude, QFile::encodeName(worktreePath));
    // The sheet is already open when the agent starts, and it has to take notice: the fact appears
    // and the button goes off without the sheet being opened again.
    session->setRunner(runner);
    EXPECT_EQ(sheet->facts(), QStringList{QStringLiteral("An agent of APP-7 works in this worktree. Stop the agent first.")});
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    // A row added to a sheet on screen shows on the next turn of the event loop.
    QCoreApplication::processEvents();
    savePicture(sheet, QStringLiteral("repositories-worktree-deletion-agent"));

    // A finished agent no longer holds the folder, and the sheet frees its button at once,
    // although the session is still registered.
    runner->finish(0);
    EXPECT_TRUE(sheet->facts().isEmpty());
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
}

TEST_F(DeletionSheet, AGitThatCannotCountLeavesAWarningAndNoForce)
{
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    // Read before the damage is done, so the sheet gets an ordinary entry and the trouble starts
    // with its count.
    LinkedWorktree worktree = readWorktree();
    // The worktree's index is damaged: its folder still leads back to it, but git cannot read its status.
    const QString admin = repo.git({QStringLiteral("-C"), worktreePath, QStringLiteral("rev-parse"),
                                    QStringLiteral("--absolute-git-dir")}).trimmed();
    // A linked worktree keeps its index in its own folder within the repository's Git data, not in
    // the checkout, so the path has to be asked from git.
    QFile index(admin + QStringLiteral("/index"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index");
    index.close();
    WorktreeDeletionSheet *sheet = open(worktree);
    // The same value as for a missing folder: the reading ended without a number. The facts tell
    // the two cases apart.
    EXPECT_EQ(sheet->changes(), std::optional<std::optional<int>>(std::optional<int>()));
    EXPECT_EQ(sheet->facts(), QStringList{QStringLiteral(
                                  "Git could not read the changes of this worktree. Git refuses to delete a worktree with changes.")});
    // The user may still try. As the number of changes is unknown, the removal is not forced and
    // the decision is left to git.
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
}

// git still lists a worktree whose folder now leads to another clone: a link put in its place, or the
// path reused by a new clone. Neither counts that clone's changes nor runs the teardown there.
TEST_F(DeletionSheet, AFolderThatAnotherCloneTookOverIsLeftAlone)
{
    struct Case {
        const char *name;
        bool link;
    };
    for (const Case &c : {Case{"a link to another clone", true}, Case{"another clone at the path", false}}) {
        SCOPED_TRACE(c.name);
        repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
        // The record of the worktree stays in the repository while its path becomes free for
        // something else.
        ASSERT_TRUE(QDir(worktreePath).removeRecursively());
        ScratchDir otherPlace;
        // In the link case the other clone lives in its own scratch folder and the path will lead
        // to it; otherwise it is made at the worktree's path itself.
        const QString other = c.link ? otherPlace.filePath(QStringLiteral("other")) : worktreePath;
        GitRepoBuilder::initWithCommit(other);
        // This folder is what the teardown command would delete, and the changed README below is
        // what a count would report. Either would give away that the other clone was taken for the
        // worktree.
        QDir().mkpath(other + QStringLiteral("/node_modules/left-pad"));
        QFile changed(other + QStringLiteral("/README"));
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write("changed\n");
        changed.close();
        if (c.link) {
            ASSERT_TRUE(QFile::link(other, worktreePath));
        }
        setTeardown(QStringLiteral("rm -rf node_modules"));

        const LinkedWorktree worktree = readWorktree();
        // The path exists, so the check for a missing folder does not catch this case; it takes a
        // look at where the folder's Git data leads.
        ASSERT_FALSE(worktree.isMissing);
        WorktreeDeletionSheet *sheet = open(worktree);
        const QString stray = QStringLiteral("The folder ") + worktreePath
                              + QStringLiteral(" no longer holds this worktree: its Git data leads to another repository "
                                               "or to none. Mirelo runs no command there and changes nothing in it.");
        EXPECT_TRUE(sheet->strayFolder());
        EXPECT_EQ(sheet->facts(), QStringList{stray});
        EXPECT_EQ(sheet->teardownCommand(), std::nullopt);
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());

        // The deletion checks again, whoever starts it.
        const WorktreeDeletion deletion{.repository = QFile::encodeName(repo.path()),
                                        .worktree = worktree,
                                        .teardown = QStringLiteral("rm -rf node_modules"),
                                        .shell = shell};
        // Run without the sheet, the deletion gives the same refusal, followed by the sentence
        // that nothing was deleted.
        EXPECT_EQ(failureOf(runTask(deletion.run())), stray + QStringLiteral("\nMirelo did not delete the worktree."));
        EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/node_modules/left-pad")));
        // Git's record is kept as well: a refusal leaves the repository as it was.
        EXPECT_EQ(worktreesLeft().size(), 1);

        // Deleted here so that the sheet does not live on under the page and watch the path while
        // the next case rebuilds it.
        delete sheet;
        // Takes away a link but leaves a real folder, which the following line removes with its
        // content.
        QFile::remove(worktreePath);
        QDir(worktreePath).removeRecursively();
        // Git does not delete a branch that a worktree has checked out, so the stale record goes
        // first and the branch after it. Both must be gone before the next round can add the
        // worktree again.
        repo.git({QStringLiteral("worktree"), QStringLiteral("prune")});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("feature")});
    }
}

TEST(WorktreeDeletionRun, CancellingStopsTheTeardownAndKeepsTheWorktree)
{
    FakePrograms programs;
    const QString shell = programs.add(QStringLiteral("fake-login-shell"), "#!/bin/sh\nexec /bin/sh -c \"$4\"\n");
    GitRepoBuilder repo;
    repo.write(QStringLiteral("README.md"), "hello\n");
    repo.commit(QStringLiteral("first"));
    ScratchDir places;
    const QString worktreePath = places.filePath(QStringLiteral("wt"));
    repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
    const auto worktrees = runTask(LinkedWorktree::list(QFile::encodeName(repo.path())));
    ASSERT_TRUE(worktrees && worktrees->size() == 1);

    // The command creates this file as its first act and then sleeps for 600 seconds, so the file
    // shows that the teardown is really running.
    const QString started = places.filePath(QStringLiteral("started"));
    const WorktreeDeletion deletion{.repository = QFile::encodeName(repo.path()),
                                    .worktree = worktrees->first(),
                                    .teardown = QStringLiteral("touch '") + started + QStringLiteral("'; sleep 600"),
                                    .shell = shell};
    CancellationToken cancellation;
    QTimer poll;
    // Cancelling waits for the file, because a cancel before the command started would test
    // something else. The timer fires every 10 milliseconds while runTask turns the event loop,
    // and may cancel more than once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(started))
            cancellation.cancel();
    });
    poll.start(10);
    const std::optional<QString> failure = failureOf(runTask(deletion.run(cancellation)));
    // Cancelling counts as a failed teardown, so git's removal does not follow and the worktree
    // stays.
    EXPECT_EQ(failure, QStringLiteral("The teardown command was canceled.\nMirelo did not delete the worktree."));
    EXPECT_TRUE(QFileInfo::exists(worktreePath));
}

TEST(WorktreeDeletionRun, ATeardownFailureKeepsTheLastFiveLinesItPrinted)
{
    using Outcome = WorktreeSetup::Outcome;
    const QString kept = QStringLiteral("Mirelo did not delete the worktree.");
    // Without any output the two sentences follow each other directly, with no empty line between
    // them.
    EXPECT_EQ(WorktreeDeletion::teardownFailure(Outcome{QStringLiteral("The teardown command failed (status 1)."), {}}),
              QStringLiteral("The teardown command failed (status 1).\n") + kept);
    // Seven lines go in, "a", a blank one and "b" to "f"; the last five are "b" to "f".
    EXPECT_EQ(WorktreeDeletion::teardownFailure(Outcome{QStringLiteral("The teardown command timed out."), QStringLiteral("a\n\nb\nc\nd\ne\nf")}),
              QStringLiteral("The teardown command timed out.\nb\nc\nd\ne\nf\n") + kept);
    // With no message the text starts with the output and not with a line break.
    EXPECT_EQ(WorktreeDeletion::teardownFailure(Outcome{QString(), QStringLiteral("only output")}),
              QStringLiteral("only output\n") + kept);
}

// The folder checked before the login shell starts can be another by the time the shell has read
// its profile and changed into it, or the teardown itself can put another in its place: the
// teardown runs nowhere but in the worktree, and each refusal is a sentence.
TEST(WorktreeDeletionRun, AFolderReplacedWhileTheShellStartsGetsNoTeardown)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("README.md"), "hello\n");
    repo.commit(QStringLiteral("first"));
    ScratchDir places;
    const QString worktreePath = places.filePath(QStringLiteral("wt"));
    // One other clone serves all the cases, so it has to survive each of them, the cleanup
    // included.
    const QString other = places.filePath(QStringLiteral("other"));
    GitRepoBuilder::initWithCommit(other);
    const QString otherModules = other + QStringLiteral("/node_modules/left-pad");
    const QString stray = QStringLiteral("The folder ") + worktreePath
                          + QStringLiteral(" no longer holds this worktree: its Git data leads to another repository "
                                           "or to none. Mirelo runs no command there and changes nothing in it.\n"
                                           "Mirelo did not delete the worktree.");
    // Replaces the worktree with a link to the other clone. The same text serves twice, as
    // start-up work of the shell and as the teardown command itself.
    const QByteArray link = "rm -rf '" + QFile::encodeName(worktreePath) + "' && ln -s '" + QFile::encodeName(other) + "' '"
                            + QFile::encodeName(worktreePath) + "'";
    // Puts a full copy at the path instead, so there is no link to notice and only the Git data
    // shows that the folder is another one.
    const QByteArray copy = "rm -rf '" + QFile::encodeName(worktreePath) + "' && cp -R '" + QFile::encodeName(other) + "' '"
                            + QFile::encodeName(worktreePath) + "'";
    struct Case {
        const char *name;
        // Runs in the login shell before it reads the command.
        QByteArray profile;
        QString teardown;
    };
    // In the first two cases the folder is exchanged after the deletion's own check and before the
    // command would run. In the third the command runs in the right folder and exchanges it
    // itself, so the folder has to be looked at again before git removes anything.
    const Case cases[] = {
        {"a link put in its place", link, QStringLiteral("rm -rf node_modules")},
        {"another clone at the path", copy, QStringLiteral("rm -rf node_modules")},
        {"the teardown puts a link in its place", {}, QString::fromUtf8(link)},
    };
    FakePrograms programs;
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that its presence at the end says something about this case
        // and not about an earlier one.
        QDir().mkpath(otherModules);
        repo.worktreeAdd(worktreePath, QStringLiteral("feature"));
        const auto worktrees = runTask(LinkedWorktree::list(QFile::encodeName(repo.path())));
        ASSERT_TRUE(worktrees && worktrees->size() == 1);
        // Each case gets a program of its own, numbered 1 to 3, which does its start-up work first
        // and then hands over to the script in its fourth argument.
        const QString shell = programs.add(QStringLiteral("slow-profile-shell-%1").arg(++made), "#!/bin/sh\n" + c.profile + "\nexec /bin/sh -c \"$4\"\n");

        const WorktreeDeletion deletion{.repository = QFile::encodeName(repo.path()),
                                        .worktree = worktrees->first(),
                                        .teardown = c.teardown,
                                        .shell = shell};
        EXPECT_EQ(failureOf(runTask(deletion.run())), stray);
        EXPECT_TRUE(QFileInfo::exists(otherModules));

        // This must come before the recursive removal: it takes away the link alone, whereas
        // deleting recursively through the link would empty the other clone that the next case
        // needs.
        QFile::remove(worktreePath);
        QDir(worktreePath).removeRecursively();
        repo.git({QStringLiteral("worktree"), QStringLiteral("prune")});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("feature")});
    }
}
