// The local runs on the ticket page: the sidebar's section with a row per run, and a run's page
// with its terminal, its Stop, Remove and Run Again, followed through real runs of /bin/sh.
#include "TicketPageFixture.h"

#include "agents/sessions/AgentTerminal.h"
#include "core/Paths.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "terminal/views/TerminalHost.h"
#include "tickets/views/LocalRunViews.h"
#include "tickets/views/TicketContentColumn.h"
#include "tickets/views/TicketPageLayout.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>

namespace {

// Ends on Control-C with status 130, once it has said it is ready.
const QString serve = QStringLiteral("sh -c 'trap \"exit 130\" INT; echo \"VITE ready on http://localhost:5173\"; "
                                     "while :; do sleep 1; done'");

} // namespace

// Starts real shell runs through the fixture's workflow, each in a folder of its own under the
// scratch directory. The workflow hands out pointers to its runs and the tests do not delete them;
// a test that needs a run outside the workflow builds one on the stack.
class LocalRunViewsTest : public TicketPageFixture
{
protected:
    ScratchDir worktrees;

    // Makes the worktree folder, plans a single run in it and waits for the start to finish. For
    // "web-app" the folder is web-app-MIR-12 inside the scratch directory. The workflow takes a
    // list of plans and gives back a list of runs, so one plan means the run at index 0. Two runs
    // with the same repository name would share a folder, which is why the tests use different
    // names within one test.
    LocalRun *start(const QString &repository, const QStringList &commands, std::optional<QUrl> url = std::nullopt)
    {
        QDir(worktrees.path()).mkpath(repository + QStringLiteral("-MIR-12"));
        LocalRunPlan plan{repository, worktrees.filePath(repository + QStringLiteral("-MIR-12")), commands, std::move(url)};
        return runTask(workflow.startLocalRun({std::move(plan)}, ref())).at(0);
    }
    // Waits for the word that serve prints. Serve sets its trap before it prints, so once this
    // returns true a Control-C ends the run with status 130. A stop sent earlier could reach the
    // shell before the trap exists and give another end.
    static bool saidReady(const LocalRun *run)
    {
        return eventually([run] { return run->output(10).contains(QStringLiteral("ready")); });
    }
    // The state carries its exit status, so ended(1) does not match a run that ended with 127. A
    // wrong status therefore shows up as a wait that runs out, not as an early success.
    static bool endedAs(const LocalRun *run, LocalRun::State state)
    {
        return eventually([run, state] { return run->state() == state; });
    }
    // Finds a descendant by object name and type, or gives null when there is none. Several tests
    // rely on the null to show that a button or the terminal is absent. Without a template
    // argument it looks for a button.
    template<class T = QAbstractButton>
    static T *named(const QWidget *view, const char *name)
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    // Looks the chip up again on every call, so a check made after a change of state does not hold
    // on to a widget from before it. The view must have a chip, since the result is used without a
    // null check.
    static QString chipText(const QWidget *view) { return named<Chip>(view, "localRunChip")->shownText(); }
};

TEST_F(LocalRunViewsTest, TheSectionListsEachRunWithItsStatusAndReportsClicks)
{
    LocalRun *web = start(QStringLiteral("web-app"), {serve}, QUrl(QStringLiteral("http://127.0.0.1:8080/")));
    LocalRun *failed = start(QStringLiteral("billing-service"), {QStringLiteral("echo 'go: no main package'; exit 1")});
    // Both runs have to settle before the section is built: one is up and stays up, the other has
    // ended with 1. Otherwise the row names below would depend on timing.
    ASSERT_TRUE(saidReady(web));
    ASSERT_TRUE(endedAs(failed, LocalRun::State::ended(1)));

    std::optional<QUuid> clicked;
    LocalRunsSection section(workflow.localRuns(ref()), web->id(), [&](QUuid id) { clicked = id; });
    section.resize(260, section.sizeHint().height());
    section.show();
    const QList<TicketSidebarRow *> rows = section.findChildren<TicketSidebarRow *>(QStringLiteral("localRunRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Local run of web-app, Running \u00B7 127.0.0.1:8080"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Local run of billing-service, Ended \u00B7 exit status 1"));
    EXPECT_EQ(rows[0]->toolTip(), web->plan().worktree);
    EXPECT_TRUE(rows[0]->selected());
    EXPECT_FALSE(rows[1]->selected());
    savePicture(&section, QStringLiteral("local-runs-section"));

    rows[1]->click();
    // The click reports the id of the row's own run. The optional is empty until then, so a click
    // that called nothing would fail here too.
    EXPECT_EQ(clicked, failed->id());

    // A row follows its run without being built again.
    runTask(web->stop(std::chrono::seconds(30)));
    // These are the row pointers found before the stop. Reading the new status through them is
    // what proves that the rows were updated in place. The address is gone from the text, since
    // the run no longer answers there.
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Local run of web-app, Ended \u00B7 exit status 130"));
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("localRunStatus"))->text(),
              QStringLiteral("Ended \u00B7 exit status 130"));
}

TEST_F(LocalRunViewsTest, ThePageStopsRemovesAndRunsAgain)
{
    // The commands are joined with &&, so serve never starts: the first command is not found, the
    // shell gives 127, and the chain stops there. That yields a failed run that still has an
    // address and two commands to show.
    LocalRun *run = start(QStringLiteral("web-app"), {QStringLiteral("mirelo-no-such-tool run dev"), serve},
                          QUrl(QStringLiteral("http://localhost:5173")));
    // A command that is not found ends the chain at once with the shell's status.
    ASSERT_TRUE(endedAs(run, LocalRun::State::ended(127)));

    // This page is built when its run is already over, so it must take its chip, buttons and
    // terminal from the run's present state and not from a change it hears about. The server's
    // page further down covers the other way round.
    LocalRunView page(workflow, *run);
    page.resize(900, 560);
    page.show();
    EXPECT_EQ(chipText(&page), QStringLiteral("Ended \u00B7 exit status 127"));
    EXPECT_EQ(named<Chip>(&page, "localRunChip")->style(), currentChrome().chips.failed);
    EXPECT_EQ(named(&page, "localRunOpen")->text(), QStringLiteral("Open localhost:5173"));
    EXPECT_EQ(named<QLabel>(&page, "localRunCommands")->text(), QStringLiteral("mirelo-no-such-tool run dev && ") + serve);
    // An ended run has nothing to stop, so the button is absent and not merely disabled. The
    // terminal stays, because it holds the output that tells why the run failed.
    EXPECT_EQ(named(&page, "localRunStop"), nullptr);
    ASSERT_NE(named<TerminalHost>(&page, "terminalHost"), nullptr);
    savePicture(&page, QStringLiteral("local-run-failed"));
    // In the ticket page's narrowest middle column the actions go under the name with their whole
    // titles, all in view: nothing scrolls sideways.
    page.resize(int(TicketPageLayout::contentMinimum), 560);
    // The buttons are rearranged some time after the resize. Measuring before the wait and the
    // event round could still read the sizes of the wide layout.
    ASSERT_TRUE(eventually([&] { return named(&page, "localRunAgain")->isVisible(); }));
    QApplication::processEvents();
    EXPECT_LE(page.minimumSizeHint().width(), int(TicketPageLayout::contentMinimum));
    for (const char *name : {"localRunOpen", "localRunRemove", "localRunAgain"}) {
        QAbstractButton *button = named(&page, name);
        // Three checks per button, since each can fail alone: the width holds the whole title, no
        // part is covered or clipped by a parent, and the right edge lies within the page.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name;
        EXPECT_LE(button->mapTo(&page, QPoint(button->width(), 0)).x(), page.width()) << name;
    }
    savePicture(&page, QStringLiteral("local-run-failed-narrow"));

    // A server's page, from its start to its end and its start again.
    LocalRun *server = start(QStringLiteral("shop"), {serve}, QUrl(QStringLiteral("http://localhost:5173")));
    // The page is built without waiting for the ready line, so it sees the run while the server is
    // still coming up.
    LocalRunView serverPage(workflow, *server);
    serverPage.resize(900, 560);
    serverPage.show();
    ASSERT_TRUE(saidReady(server));
    EXPECT_EQ(chipText(&serverPage), QStringLiteral("Running"));
    EXPECT_EQ(named<Chip>(&serverPage, "localRunChip")->style(), currentChrome().chips.ok);
    // The host must show the very terminal the run writes to, so the two pointers are compared and
    // not their text.
    EXPECT_EQ(named<TerminalHost>(&serverPage, "terminalHost")->channel(), server->terminal());
    savePicture(&serverPage, QStringLiteral("local-run-running"));

    // The chip changes within the click itself, before the shell has reacted. The button stays in
    // place but disabled until the run has ended, so a second click cannot ask for another stop.
    named(&serverPage, "localRunStop")->click();
    EXPECT_EQ(chipText(&serverPage), QStringLiteral("Stopping"));
    EXPECT_FALSE(named(&serverPage, "localRunStop")->isEnabled());
    ASSERT_TRUE(endedAs(server, LocalRun::State::ended(130)));
    EXPECT_EQ(chipText(&serverPage), QStringLiteral("Ended \u00B7 exit status 130"));
    EXPECT_EQ(named(&serverPage, "localRunStop"), nullptr);
    // The ended run keeps its last output on screen.
    EXPECT_EQ(named<TerminalHost>(&serverPage, "terminalHost")->channel(), server->terminal());

    // Kept to compare addresses after the restart and not used to reach the terminal, which the
    // run has replaced by then.
    AgentTerminal *earlier = server->terminal();
    // Run Again keeps the same LocalRun and gives it a new terminal. The open page has to follow:
    // its host moves to the new terminal and Stop comes back.
    named(&serverPage, "localRunAgain")->click();
    EXPECT_EQ(chipText(&serverPage), QStringLiteral("Running"));
    EXPECT_NE(server->terminal(), earlier);
    EXPECT_EQ(named<TerminalHost>(&serverPage, "terminalHost")->channel(), server->terminal());
    ASSERT_NE(named(&serverPage, "localRunStop"), nullptr);

    // Once it has ended, Remove takes it out of the ticket's list.
    runTask(server->stop(std::chrono::seconds(30)));
    // The status is not checked after this second stop: nothing waited for the ready line, so the
    // trap may not have been set yet.
    named(&serverPage, "localRunRemove")->click();
    // The run from the first half of the test is still listed. Remove takes out its own run and
    // leaves the ticket's others alone.
    EXPECT_EQ(workflow.localRuns(ref()), QList<LocalRun *>{run});
}

TEST_F(LocalRunViewsTest, ARunThatNeverStartedShowsNoTerminal)
{
    // This run is built by hand and never started, so it has no terminal. It is declared before
    // the page, which therefore goes first and never outlives the run it shows.
    LocalRun run(ref(), LocalRunPlan{QStringLiteral("shop"), worktrees.path(), {QStringLiteral("make")}, std::nullopt},
                       QStringLiteral("/bin/sh"));
    LocalRunView page(workflow, run);
    page.resize(700, 300);
    page.show();
    EXPECT_EQ(chipText(&page), QStringLiteral("Stopped"));
    // A run that never started is neither a success nor a failure, and its chip has a third style
    // to say so.
    EXPECT_EQ(named<Chip>(&page, "localRunChip")->style(), currentChrome().chips.mechanical);
    EXPECT_EQ(named<TerminalHost>(&page, "terminalHost"), nullptr);
    // The plan has no address, hence no Open button; a note stands where the terminal would be.
    EXPECT_EQ(named(&page, "localRunOpen"), nullptr);
    EXPECT_NE(named<QLabel>(&page, "localRunNote"), nullptr);
    // The page lies on the column's surface, not on a filled scroll page of its own.
    EXPECT_FALSE(page.findChild<QScrollArea *>()->widget()->autoFillBackground());
}

// A repository's settings may hold commands of any size: the page lays out their first lines.
TEST_F(LocalRunViewsTest, HugeCommandsShowTheirFirstLinesWithTheirSize)
{
    // Each command has 13 characters and each of the 4999 joints " && " has 4, so the joined line
    // is 65000 + 19996 = 84996 bytes, shown as 85 KB. It holds no line break, which gives "1
    // line".
    const QStringList commands(5000, QStringLiteral("npm run build"));
    LocalRun run(ref(), LocalRunPlan{QStringLiteral("shop"), worktrees.path(), commands, std::nullopt},
                 QStringLiteral("/bin/sh"));
    LocalRunView page(workflow, run);
    page.resize(700, 400);
    page.show();
    const auto *shown = named<BoundedText>(&page, "localRunCommands");
    ASSERT_NE(shown, nullptr);
    // The cut falls after 4000 characters of the joined text, even in the middle of a command, and
    // the ellipsis comes on top of them.
    EXPECT_EQ(shown->label()->text(), commands.join(QStringLiteral(" && ")).first(4000) + u'\u2026');
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 85 KB in 1 line"));
    // A folder of an ordinary length shows whole, as it did.
    EXPECT_EQ(named<QLabel>(&page, "localRunFolder")->text(), Paths::abbreviatedPath(worktrees.path()));
    savePicture(&page, QStringLiteral("local-run-huge-commands"));
}

TEST_F(LocalRunViewsTest, TheTicketPageListsItsRunsAndShowsTheChosenOne)
{
    // The page is opened before any run exists and waits for the ticket's details. The section's
    // absence is then a finding about the runs and not about a page still loading.
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value(); }));
    EXPECT_EQ(named<QWidget>(&page, "localRunsSection"), nullptr);

    LocalRun *run = start(QStringLiteral("web-app"), {serve}, QUrl(QStringLiteral("http://localhost:5173")));
    ASSERT_TRUE(saidReady(run));
    // The page learns of the new run by itself, a little after the start, so the row is waited
    // for. The rows are looked up afresh for each use below, because the sidebar may build them
    // again.
    ASSERT_TRUE(eventually([&] { return page.findChildren<QAbstractButton *>(QStringLiteral("localRunRow")).size() == 1; }));
    page.findChildren<QAbstractButton *>(QStringLiteral("localRunRow")).first()->click();
    // One click has to move three things together: the selection in the page's state, the content
    // column, and the mark on the sidebar row.
    EXPECT_EQ(page.state().selection(), TicketSelection::localRun(run->id()));
    EXPECT_EQ(page.content()->shown().kind, TicketContentColumn::Shown::Kind::localRun);
    ASSERT_NE(named<LocalRunView>(&page, "localRunView"), nullptr);
    EXPECT_TRUE(static_cast<TicketSidebarRow *>(page.findChildren<QAbstractButton *>(QStringLiteral("localRunRow")).first())
                    ->selected());
    savePicture(&page, QStringLiteral("ticket-page-local-run"));

    // Removing the ended run takes its row, the section and its page away.
    runTask(run->stop(std::chrono::seconds(30)));
    named(&page, "localRunRemove")->click();
    // The ticket's entry disappears with its last run; it does not stay behind with an empty list.
    EXPECT_FALSE(workflow.localRuns().contains(ref()));
    // The selection must be cleared as well, or the page would go on pointing at a run that is no
    // longer there. The sidebar follows later, so the section's absence is waited for.
    EXPECT_EQ(page.state().selection(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return named<QWidget>(&page, "localRunsSection") == nullptr; }));
    EXPECT_NE(page.content()->shown().kind, TicketContentColumn::Shown::Kind::localRun);
}
