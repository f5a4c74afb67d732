// The agent work in the sidebar: the ticket tabs whose agent runs and the agent sessions in "In
// progress" with their menu, the agents area's list, and what the window reads from the agents store.
#include "NavigationFixture.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "agents/views/AgentSettingsPage.h"
#include "agents/views/AgentView.h"
#include "agents/views/LocalAgentView.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "core/Paths.h"
#include "navigation/SidebarAgentRows.h"
#include "navigation/SidebarPanel.h"
#include "navigation/StatusBar.h"
#include "navigation/StoreServices.h"
#include "shell/SidebarRow.h"
#include "support/Eventually.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"
#include "tickets/TicketSession.h"
#include "agents/widgets/AgentRow.h"
#include "navigation/UsageGauges.h"
#include "work/WorkPins.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QToolTip>

namespace {

using I = SidebarItem;

// Compared whole with `notes()`, so any change of the wording or a second note beside it fails the
// test.
const QString nothingRuns =
    QStringLiteral("Nothing runs now. The sessions of tickets and agents, and the open reviews, show here.");

// Answers at once with what the test set, so the window's own discovery needs no login shell.
struct ScriptedDiscovery {
    // Shared between this struct and the function handed to the store. A test that assigns
    // `*scripted.answer` after the store is built therefore changes what the next search finds.
    // The starting value is a success with no agents, which the window treats differently from a
    // failure.
    std::shared_ptr<std::expected<AgentPaths, AgentServerError>> answer =
        std::make_shared<std::expected<AgentPaths, AgentServerError>>(AgentPaths{});

    // Each call returns a function that holds its own reference to the shared answer. Its
    // coroutine never waits, so the task is already finished when the call returns.
    AgentsStore::Discovery discovery() const
    {
        return [answer = answer](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            // A copy: returning the shared answer itself would move it away for the next search.
            std::expected<AgentPaths, AgentServerError> found = *answer;
            co_return found;
        };
    }
};

// A conversation holding this request counts as waiting for the user, which the tests read from
// the status bar and from the dot of a pinned ticket.
AgentConversation::Request approval()
{
    AgentConversation::Request request;
    request.id = QStringLiteral("approve-1");
    request.title = QStringLiteral("Run the tests?");
    return request;
}

// The menu a row shows on a right-click.
QMenu *openMenu(SidebarRow *row)
{
    // Emitting the signal stands in for the mouse. The row must show its menu without blocking,
    // because the popup is looked up after the signal returns and while it is still open. The
    // result is null when no popup is open or when the active one is not a menu.
    emit row->customContextMenuRequested(QPoint(4, 4));
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Gives the item texts in menu order, or an empty list when no menu opened, so a comparison with
// the expected items also fails for a missing menu.
QStringList menuOf(SidebarRow *row)
{
    QStringList items;
    if (QMenu *menu = openMenu(row)) {
        for (QAction *action : menu->actions())
            items.append(action->text());
        // Closed before returning, otherwise this menu could still be the active popup when
        // another row is asked for its own.
        menu->close();
    }
    return items;
}

// Triggers the first item with exactly this text. An unknown text triggers nothing and reports
// nothing, so the caller has to check the effect.
void choose(QMenu *menu, const QString &item)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == item) {
            action->trigger();
            break;
        }
    }
    // Triggering an action from code does not close its menu, so it is closed here. The menu must
    // therefore survive whatever the action did.
    menu->close();
}

// Does nothing when the row opens no menu; the expectations after the call have to notice that.
void chooseFromMenu(SidebarRow *row, const QString &item)
{
    if (QMenu *menu = openMenu(row))
        choose(menu, item);
}

} // namespace

class AgentRows : public StoreWindowFixture
{
protected:
    AgentRows()
    {
        // The services are replaced as a whole by what `withAgents` returns, so the tabs are set
        // afterwards and cannot be lost in that assignment.
        services = withAgents(agents, services);
        services.tabs = &tabs;
    }

    // Needs the window, so `showRoot()` comes first. Most callers drop the result and use the call
    // to switch the area, because `shown()` and `notes()` look in whichever panel the window shows
    // at that moment.
    SidebarPanel *panelOf(SidebarArea area)
    {
        layout.setArea(area);
        layout.setPanelShown(true);
        QCoreApplication::processEvents();
        return root->working()->panel();
    }

    // New rows appear at the next turn of the event loop.
    template<typename T>
    QList<T *> shown(const QString &name = {})
    {
        // Two steps bring the list up to date: the first lets pending rows be built, the second
        // destroys widgets released with `deleteLater()`, which `processEvents()` alone may leave
        // alive. Without the second, rows already replaced could still be found and counted.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<T *> found;
        SidebarPanel *panel = root->working()->panel();
        // The search goes through all levels below the list, and the default null name matches
        // widgets of every name.
        for (T *widget : panel->list()->findChildren<T *>(name)) {
            // Visibility is judged relative to the panel, so the result does not depend on the
            // window itself being on the screen.
            if (widget->isVisibleTo(panel))
                found.append(widget);
        }
        return found;
    }

    // Empty as soon as the panel shows rows in place of a note, which makes it the check for both
    // states.
    QStringList notes()
    {
        QStringList texts;
        for (SidebarNote *note : shown<SidebarNote>())
            texts.append(note->text());
        return texts;
    }

    // The session is registered with the agents store, which is how its row reaches the sidebar.
    // Giving `joined` makes it a session the user joined, and its menu then offers to leave it,
    // not to end it.
    AgentSession *startSession(AgentKind kind, QByteArray folder, std::optional<AgentJoin> joined = {})
    {
        auto *session = new AgentSession(kind, std::move(folder), std::move(joined));
        agents.registerSession(session);
        return session;
    }

    // Registers the tab and then gives it a runner. The runner is what makes the tab count as work
    // in progress; a test that needs a tab whose agent has not started registers a `TicketSession`
    // without one.
    TicketSession *startTicketSession(TicketRef ref, AgentKind kind, std::optional<RemoteAgent> remote = {})
    {
        auto *session = new TicketSession(std::move(ref), kind, std::move(remote));
        tabs.registerTicketSession(session);
        // The key is read back from the session because `ref` was moved into it above. For APP-12
        // the runner's folder becomes /work/tickets/APP-12.
        session->setRunner(new AgentSession(kind, "/work/tickets/" + session->ref().key.toUtf8()));
        return session;
    }

    // Declared before `agents`, whose initializer calls `scripted.discovery()`; members are built
    // in the order of their declaration, and `tabs` in turn needs `agents`.
    ScriptedDiscovery scripted;
    AgentsStore agents{QStringLiteral("/bin/sh"), scripted.discovery()};
    TicketTabs tabs{{}, agents};
};

// Builds the list up from nothing: a tab without a runner, a Codex session, a running ticket tab
// and a Gemini session that has already ended. That leaves one ticket row and two agent rows,
// since the first tab never started.
TEST_F(AgentRows, TicketTabsWhoseAgentRunsComeFirstThenTheAgentSessionsAndTheNoteGoes)
{
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::now);
    EXPECT_EQ(notes(), QStringList{nothingRuns});

    // A tab whose agent has not started is not work in progress.
    auto *waiting = new TicketSession({QStringLiteral("jira"), QStringLiteral("APP-9")}, AgentKind::claude, {});
    tabs.registerTicketSession(waiting);
    EXPECT_EQ(notes(), QStringList{nothingRuns});

    AgentSession *session = startSession(AgentKind::codex, "/home/me/projects/api");
    EXPECT_TRUE(notes().isEmpty()) << "one row is enough to drop the note";
    TicketSession *ticket = startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-12")}, AgentKind::claude);
    ticket->conversation().setActivity(AgentConversation::Activity::working);
    session->conversation().setActivity(AgentConversation::Activity::idle);
    session->setTitle(QStringLiteral("Tidy the API errors"));
    // Ends with exit code 1 right after it is registered, so the list also holds an ended session
    // beside the running one.
    startSession(AgentKind::gemini, "/home/me/projects/site")->finish(1);

    const QList<SidebarRow *> tickets = shown<SidebarRow>(QStringLiteral("ticketSessionRow"));
    const QList<SidebarRow *> sessions = shown<SidebarRow>(QStringLiteral("agentSessionRow"));
    ASSERT_EQ(tickets.size(), 1);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(tickets.first()->height(), 46);
    EXPECT_EQ(sessions.first()->height(), 46);
    // The two kinds of row are looked up by separate names, so neither list shows which kind
    // stands first; their vertical positions do.
    EXPECT_LT(tickets.first()->y(), sessions.first()->y());
    // The content lets the pointer through to the row, which shows the content's tooltip wherever the
    // pointer rests on it, the row's inset included.
    for (const QPoint at : {QPoint(2, 23), QPoint(tickets.first()->width() / 2, 23)}) {
        // Sent straight to the row at two points halfway down its 46 pixels, one of them 2 pixels
        // from the left edge. The event is handled before `sendEvent` returns, so the tooltip's
        // text can be read at once.
        QHelpEvent help(QEvent::ToolTip, at, tickets.first()->mapToGlobal(at));
        QApplication::sendEvent(tickets.first(), &help);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Claude Code · APP-12"));
    }
    EXPECT_EQ(sessions.first()->contentToolTipAt(QPoint(30, 23)), QStringLiteral("Tidy the API errors"));
    QToolTip::hideText();
    // The row shows the last part of the path, so /home/me/projects/api reads as api.
    EXPECT_EQ(sessions.first()->findChild<AgentRow *>()->folderText(), QStringLiteral("api"));
    // Rows follow the order in which the sessions were registered, so the last one is the Gemini
    // session that ended.
    EXPECT_TRUE(sessions.last()->findChild<AgentRow *>()->endedChipShown());
    savePicture(root->working()->panel(), QStringLiteral("navigation-now-agent-rows"));

    // An ended tab leaves the list; an ended agent session stays.
    ticket->runner()->finish(0);
    EXPECT_TRUE(shown<SidebarRow>(QStringLiteral("ticketSessionRow")).isEmpty());
    EXPECT_EQ(shown<SidebarRow>(QStringLiteral("agentSessionRow")).size(), 2);
}

// The one item of the menu depends on two facts, whether the session runs and whether it was
// joined: running and started gives End, running and joined gives Leave, and ended gives Close in
// both cases.
TEST_F(AgentRows, TheSessionMenuEndsOrLeavesARunningSessionAndClosesAnEndedOne)
{
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::now);
    AgentSession *started = startSession(AgentKind::claude, "/w/app");
    AgentSession *joined = startSession(AgentKind::codex, "/w/api", AgentJoin::codex(QStringLiteral("thr_1")));

    QList<SidebarRow *> rows = shown<SidebarRow>(QStringLiteral("agentSessionRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(menuOf(rows[0]), QStringList{QStringLiteral("End Session")});
    EXPECT_EQ(menuOf(rows[1]), QStringList{QStringLiteral("Leave Session")});

    chooseFromMenu(rows[1], QStringLiteral("Leave Session"));
    EXPECT_FALSE(joined->isRunning());
    EXPECT_EQ(menuOf(rows[1]), QStringList{QStringLiteral("Close Session")});
    chooseFromMenu(rows[0], QStringLiteral("End Session"));
    EXPECT_FALSE(started->isRunning());

    // Ending and closing are separate steps. Both sessions have ended by now and are still in the
    // store, and the count drops from two to one when the first is closed.
    chooseFromMenu(rows[0], QStringLiteral("Close Session"));
    EXPECT_EQ(agents.sessions().size(), 1);
    // Fetched again because the closed session's row is gone; the pointers in the old list must
    // not be used from here on.
    rows = shown<SidebarRow>(QStringLiteral("agentSessionRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->findChild<AgentRow *>()->folderText(), QStringLiteral("api"));

    // A menu left open while the list is rebuilt outlives its row and still acts on its session.
    AgentSession *third = startSession(AgentKind::claude, "/w/site");
    rows = shown<SidebarRow>(QStringLiteral("agentSessionRow"));
    ASSERT_EQ(rows.size(), 2);
    // Guarded pointers turn null when their object is destroyed, which lets the test tell that the
    // row went while the menu stayed.
    const QPointer<QMenu> menu = openMenu(rows[1]);
    ASSERT_NE(menu, nullptr);
    const QPointer<SidebarRow> row = rows[1];
    startSession(AgentKind::codex, "/w/docs");
    // Delivers deferred deletions and nothing else, without a full turn of the event loop. The row
    // is gone afterwards, so the old rows are released as soon as the new session is registered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(row, nullptr);
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("End Session"));
    EXPECT_FALSE(third->isRunning());
}

// The selection names a ticket and not a tab. Two tabs of APP-12 are therefore selected together,
// while the store of tabs remembers which of them is open.
TEST_F(AgentRows, ClickingATicketTabOpensItAndSelectsTheTicketWithEveryTabOfIt)
{
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::now);
    const TicketRef ref{QStringLiteral("jira"), QStringLiteral("APP-12")};
    TicketSession *first = startTicketSession(ref, AgentKind::claude);
    TicketSession *second = startTicketSession(ref, AgentKind::claude);
    startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-13")}, AgentKind::codex);

    const QList<SidebarRow *> rows = shown<SidebarRow>(QStringLiteral("ticketSessionRow"));
    ASSERT_EQ(rows.size(), 3);
    // The second tab of the same agent on the same ticket gets the number 2 in its title, which
    // tells the two rows apart.
    EXPECT_EQ(rows[1]->findChild<TicketSessionRow *>()->toolTip(), QStringLiteral("Claude Code 2 · APP-12"));
    rows[1]->click();
    EXPECT_EQ(tabs.openTab(ref), second->id());
    // The extra parentheses are needed: the macro would otherwise take the comma inside the braces
    // as the start of another argument.
    EXPECT_EQ(navigation.selection(), (I{I::Ticket{ref.connection, ref.key}}));
    EXPECT_TRUE(rows[0]->isSelectedRow());
    EXPECT_TRUE(rows[1]->isSelectedRow());
    EXPECT_FALSE(rows[2]->isSelectedRow());
    // The ticket is already selected, so this click changes the open tab alone and must not be
    // ignored as a repeated selection.
    rows[0]->click();
    EXPECT_EQ(tabs.openTab(ref), first->id());
}

// Runs a table of agents through the same steps. The Codex case is remote and shows no dot, as do
// Gemini and Droid on this computer.
TEST_F(AgentRows, ATicketTabShowsItsKeyForTitleAndADotOnlyForADrivenLocalAgent)
{
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::now);
    RemoteAgent buildBox;
    buildBox.id = QUuid::createUuid();
    buildBox.name = QStringLiteral("Build box");
    buildBox.kind = AgentKind::codex;
    struct Case {
        const char *name;
        AgentKind kind;
        std::optional<RemoteAgent> remote;
        bool dot;
    };
    const Case cases[] = {
        {"claude", AgentKind::claude, std::nullopt, true},
        {"opencode", AgentKind::opencode, std::nullopt, true},
        {"gemini has no driver", AgentKind::gemini, std::nullopt, false},
        {"droid has no driver", AgentKind::droid, std::nullopt, false},
        {"remote", AgentKind::codex, buildBox, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TicketSession *session = startTicketSession({QStringLiteral("jira"), QStringLiteral("K-1")}, c.kind, c.remote);
        // Set in every case, so a missing dot cannot be explained by a session that has no
        // activity to show.
        session->conversation().setActivity(AgentConversation::Activity::idle);
        TicketSessionRow *row = nullptr;
        // Takes the content widgets that sit in an "In progress" row and compares the start of
        // their tooltip. The separator is part of the comparison, so a title such as "Claude Code"
        // does not match the row of "Claude Code 2".
        for (TicketSessionRow *candidate : shown<TicketSessionRow>()) {
            if (candidate->parentWidget()->objectName() == QStringLiteral("ticketSessionRow") &&
                candidate->toolTip().startsWith(tabs.ticketSessionTitle(session) + QStringLiteral(" ·")))
                row = candidate;
        }
        ASSERT_NE(row, nullptr);
        // No pins or connections are set up in this test, so the key is all there is to name the
        // ticket.
        EXPECT_EQ(row->ticketTitle(), QStringLiteral("K-1"));
        EXPECT_EQ(row->statusDot() != nullptr, c.dot);
        if (c.dot) {
            EXPECT_EQ(row->statusDot()->shownStatus()->label, QStringLiteral("Idle"));
        }
        // Stops the agent before the next case, which uses the same ticket K-1, so its tab leaves
        // the list.
        session->runner()->stop();
    }
}

// Takes discovery through three results in turn: a failure, a success with two agents, and a
// success with none. The failure shows a retry row, the last one a note, so an empty answer is not
// treated as an error.
TEST_F(AgentRows, TheAgentsAreaFollowsDiscoveryOffersARetryAndListsRemoteAgents)
{
    startSignedInAcme();
    *scripted.answer = std::unexpected(AgentServerError{QStringLiteral("The login shell did not answer in time.")});
    // The failing answer is set before this line because the window starts a search by itself once
    // it is shown.
    showRoot();
    panelOf(SidebarArea::agents);
    RemoteAgent remote;
    remote.id = QUuid::createUuid();
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build.example");
    remote.kind = AgentKind::codex;
    remote.executable = QStringLiteral("/opt/codex");
    ASSERT_TRUE(agents.saveRemote(remote));

    // The window's upkeep asked once and failed: no note, a retry row carrying the failure, the remote agent.
    EXPECT_TRUE(notes().isEmpty());
    QList<SidebarRow *> retry = shown<SidebarRow>(QStringLiteral("retryDiscoveryRow"));
    ASSERT_EQ(retry.size(), 1);
    EXPECT_EQ(retry[0]->toolTip(), QStringLiteral("The login shell did not answer in time."));
    const QList<SidebarRow *> remotes = shown<SidebarRow>(QStringLiteral("remoteAgentRow"));
    ASSERT_EQ(remotes.size(), 1);
    // The tooltip is made of the agent's kind and its host; the chosen name "Build box" does not
    // appear in it.
    EXPECT_EQ(remotes[0]->toolTip(), QStringLiteral("Codex · build.example"));

    *scripted.answer = AgentPaths{{AgentKind::opencode, QStringLiteral("/usr/bin/opencode")},
                                  {AgentKind::claude, QStringLiteral("/usr/bin/claude")}};
    // Starts a new search, which reads the answer set just above. The scripted search never waits,
    // so the rows are ready at the next call of `shown()`.
    retry[0]->click();
    QList<SidebarRow *> installed = shown<SidebarRow>(QStringLiteral("installedAgentRow"));
    ASSERT_EQ(installed.size(), 2);
    EXPECT_TRUE(shown<SidebarRow>(QStringLiteral("retryDiscoveryRow")).isEmpty());
    // Claude leads although the answer names OpenCode first, so the rows do not follow the order
    // in which the answer was written.
    installed[0]->click();
    EXPECT_EQ(navigation.selection(), (I{I::InstalledAgent{AgentKind::claude}}));
    savePicture(root->working()->panel(), QStringLiteral("navigation-agents-area"));

    chooseFromMenu(shown<SidebarRow>(QStringLiteral("remoteAgentRow"))[0], QStringLiteral("Remove Remote Agent"));
    EXPECT_TRUE(agents.remotes().isEmpty());
    EXPECT_TRUE(shown<SidebarRow>(QStringLiteral("remoteAgentRow")).isEmpty());

    *scripted.answer = AgentPaths{};
    // The remote agent was removed first; its row would otherwise still be in the area, and the
    // note would have no empty list to stand for.
    runTask(agents.discoverAgents());
    EXPECT_EQ(notes(), QStringList{QStringLiteral("No local agents found")});
}

// Claude has a default folder and Codex has none, so one click starts a session while the other
// leads to a page.
TEST_F(AgentRows, AClickOnAnAgentStartsItInItsDefaultFolderOrOpensItsPageToChooseOne)
{
    startSignedInAcme();
    // The fake program runs `cat`, which waits for input and so keeps the session alive until the
    // test stops it.
    FakePrograms programs;
    ScratchDir folder;
    const QString claude = programs.add(QStringLiteral("claude"), "exec cat\n");
    *scripted.answer = AgentPaths{{AgentKind::claude, claude}, {AgentKind::codex, QStringLiteral("/usr/bin/codex")}};
    // Makes Codex lead the list. Without a default agent Claude stands first, as the test of the
    // agents area shows, so the order here proves the setting works.
    agents.setDefaultAgent(AgentKind::codex);
    agents.setDefaultFolders({{AgentKind::claude, QFile::encodeName(folder.path())}});
    showRoot();
    panelOf(SidebarArea::agents);
    runTask(agents.discoverAgents());

    // The default agent leads and alone carries the star; a default folder names itself in the tooltip.
    QList<SidebarRow *> installed = shown<SidebarRow>(QStringLiteral("installedAgentRow"));
    ASSERT_EQ(installed.size(), 2);
    EXPECT_EQ(installed[0]->findChildren<QWidget *>(QStringLiteral("defaultAgentStar")).size(), 1);
    EXPECT_TRUE(installed[1]->findChildren<QWidget *>(QStringLiteral("defaultAgentStar")).isEmpty());
    EXPECT_EQ(installed[0]->toolTip(), QString());
    EXPECT_EQ(installed[1]->toolTip(), QStringLiteral("Starts in ") + Paths::abbreviatedPath(folder.path()));

    installed[1]->click();
    // Starting is asynchronous. Waiting for the session and the selection together keeps the
    // checks below from running between the two.
    ASSERT_TRUE(eventually([this] { return agents.sessions().size() == 1 && navigation.selection(); }));
    AgentSession *session = agents.sessions().first();
    EXPECT_EQ(session->folder(), QFile::encodeName(folder.path()));
    EXPECT_EQ(navigation.selection(), (I{I::Agent{session->id()}}));
    auto *page = qobject_cast<AgentView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(eventually([page] { return page->content() == AgentView::Content::terminal; }));

    // Again: the session that runs there is shown, not a second one started.
    navigation.setSelection(std::nullopt);
    // The selection was cleared so that the wait below cannot be satisfied by the old value. An
    // agent session belongs to the "In progress" area, so the agents area is chosen again and its
    // rows are fetched anew.
    panelOf(SidebarArea::agents);
    installed = shown<SidebarRow>(QStringLiteral("installedAgentRow"));
    ASSERT_EQ(installed.size(), 2);
    installed[1]->click();
    ASSERT_TRUE(eventually([this] { return navigation.selection().has_value(); }));
    EXPECT_EQ(navigation.selection(), (I{I::Agent{session->id()}}));
    EXPECT_EQ(agents.sessions().size(), 1);

    // Without a default folder the agent's own page asks for one; its start opens the session's page.
    panelOf(SidebarArea::agents);
    installed = shown<SidebarRow>(QStringLiteral("installedAgentRow"));
    ASSERT_EQ(installed.size(), 2);
    installed[0]->click();
    ASSERT_TRUE(eventually([this] { return navigation.selection() == I{I::InstalledAgent{AgentKind::codex}}; }));
    auto *local = qobject_cast<LocalAgentView *>(root->working()->pages()->page());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->pageHeading()->title(), (PageTitle{QStringLiteral("Codex"), QStringLiteral("On this computer")}));
    // Emits the page's signal with the id of the session that already runs. This covers the way
    // from the page to the session without starting a Codex program.
    emit local->sessionRequested(session->id());
    EXPECT_EQ(navigation.selection(), (I{I::Agent{session->id()}}));
    session->stop();
}

// Both halves have the same shape: select the item, see its page, remove what it shows. No events
// are processed between the removal and the check, so the page has to change during the removal
// itself.
TEST_F(AgentRows, AnAgentsPageGivesWayToTheWelcomePageWhenItsSessionOrRemoteAgentGoes)
{
    startSignedInAcme();
    showRoot();
    // Asks for the route anew at each call, because the page changes between the checks. There
    // must be a route, since it is dereferenced without a test.
    const auto shownKind = [this] { return root->working()->pages()->route()->kind; };
    AgentSession *session = startSession(AgentKind::claude, "/w/app");
    RemoteAgent remote;
    remote.id = QUuid::createUuid();
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build.example");
    remote.executable = QStringLiteral("/opt/codex");
    ASSERT_TRUE(agents.saveRemote(remote));

    navigation.setSelection(I{I::Agent{session->id()}});
    EXPECT_EQ(shownKind(), PageKind::agent);
    agents.closeSession(session);
    EXPECT_EQ(shownKind(), PageKind::welcome);

    navigation.setSelection(I{I::RemoteAgent{remote.id}});
    EXPECT_EQ(shownKind(), PageKind::remoteAgent);
    agents.removeRemote(remote.id);
    EXPECT_EQ(shownKind(), PageKind::welcome);
}

TEST_F(AgentRows, TheRouterAndTheStatusBarReadTheAgentsStore)
{
    startSignedInAcme();
    showRoot();
    AgentSession *session = startSession(AgentKind::claude, "/w/app");
    RemoteAgent remote;
    remote.id = QUuid::createUuid();
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build.example");
    remote.executable = QStringLiteral("/opt/codex");
    ASSERT_TRUE(agents.saveRemote(remote));

    const RouteFacts facts = root->routeFacts();
    // The facts are functions the window fills in. They are checked for being set first, because
    // the next lines call them.
    ASSERT_TRUE(facts.agentSession && facts.remoteAgent);
    EXPECT_TRUE(facts.agentSession(session->id()));
    // A random id stands for a session that does not exist, which shows that the function looks
    // the id up and does not accept every one.
    EXPECT_FALSE(facts.agentSession(QUuid::createUuid()));
    EXPECT_TRUE(facts.remoteAgent(remote.id));

    StatusBarView *bar = root->working()->statusBar();
    EXPECT_EQ(bar->usageItems(), nullptr);
    ASSERT_NE(bar->sessionsButton(), nullptr);
    // The button already exists because a session runs; the request changes its text from running
    // to waiting.
    session->conversation().addRequest(approval());
    QStringList labels;
    // The button's text sits in child labels, so all of them are collected and searched; the
    // joined texts appear in the message if the check fails.
    for (const QLabel *label : bar->sessionsButton()->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("1 session waits for you"))) << labels.join(u'|').toStdString();

    AgentUsage::Report report;
    report.windows = {{QStringLiteral("five_hour"), 300, 42, QDateTime::currentDateTimeUtc().addSecs(3600)}};
    session->conversation().onUsage(report);
    // The usage part was null before and exists now that a report came in; its one window gives
    // one item.
    ASSERT_NE(bar->usageItems(), nullptr);
    EXPECT_EQ(bar->usageItems()->items().size(), 1);

    // The request was never answered, but an ended session no longer waits for anybody, so the
    // button disappears.
    session->stop();
    EXPECT_EQ(bar->sessionsButton(), nullptr);
}

// Two sessions work on one pinned ticket, and the row has room for one dot. The first works and
// the second waits, so the dot must pass over the order of the tabs while the request is open and
// return to the first when the second stops.
TEST_F(AgentRows, APinnedTicketShowsTheDotOfItsSessionThatWaitsForTheUserElseOfTheFirst)
{
    namespace v1 = mirelo::v1;
    FakeConnectionsWorld world(server);
    world.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"))};
    ConnectionsStore connections(account);
    WorkPinsStore pins(account, defaults);
    // The services point at stores that are local to this test. They are set before the window is
    // built, and the window is destroyed by hand at the end, before these stores go out of scope.
    services.connections = &connections;
    services.workPins = &pins;
    startSignedInAcme();
    runTask(connections.refresh());
    WorkPin pin;
    pin.identifier = pin.key = QStringLiteral("APP-12");
    pin.title = QStringLiteral("Ship it");
    pin.connection = QStringLiteral("jira");
    pins.toggle(pin);
    showRoot();
    panelOf(SidebarArea::work);

    // Gives the label of the one visible dot. Any other number of dots gives a text such as "0
    // dots", so a failed comparison says what was found.
    const auto dotLabel = [&]() -> QString {
        QList<AgentStatusDot *> dots = shown<AgentStatusDot>();
        if (dots.size() != 1)
            return QStringLiteral("%1 dots").arg(dots.size());
        return dots.first()->shownStatus() ? dots.first()->shownStatus()->label : QString();
    };
    EXPECT_EQ(dotLabel(), QStringLiteral("0 dots")) << "no session works the ticket";
    TicketSession *first = startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-12")}, AgentKind::claude);
    first->conversation().setActivity(AgentConversation::Activity::working);
    TicketSession *second = startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-12")}, AgentKind::claude);
    second->conversation().setActivity(AgentConversation::Activity::idle);
    second->conversation().addRequest(approval());
    // The row is rebuilt when the ticket's sessions change.
    Q_EMIT tabs.ticketSessionsChanged();
    EXPECT_EQ(dotLabel(), QStringLiteral("Waiting for you"));
    second->runner()->stop();
    Q_EMIT tabs.ticketSessionsChanged();
    EXPECT_EQ(dotLabel(), QStringLiteral("Working"));
    root.reset();
}

// Line 2 names the ticket by its pin, else by its work connection, else by its key; a pin of the same
// key under another connection is another ticket.
TEST_F(AgentRows, ATicketTabIsTitledByItsPinThenItsWorkConnection)
{
    namespace v1 = mirelo::v1;
    FakeConnectionsWorld world(server);
    world.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"))};
    ConnectionsStore connections(account);
    WorkPinsStore pins(account, defaults);
    services.connections = &connections;
    services.workPins = &pins;
    startSignedInAcme();
    runTask(connections.refresh());
    // Made with the same function the rows are expected to use, so the test does not depend on the
    // exact wording. The connection must have been read already, since the result of the lookup is
    // dereferenced.
    const QString connectionName = connectionTitle(*connections.workConnection(QStringLiteral("jira")));
    WorkPin pin;
    pin.identifier = pin.key = QStringLiteral("APP-12");
    pin.title = QStringLiteral("Ship it");
    pin.connection = QStringLiteral("jira");
    WorkPin elsewhere = pin;
    elsewhere.connection = QStringLiteral("jira-old");
    elsewhere.title = QStringLiteral("Another site's ticket");
    // The pin of the other connection goes in first, so a search by key alone would find it before
    // the right one.
    pins.toggle(elsewhere);
    pins.toggle(pin);
    showRoot();
    panelOf(SidebarArea::now);
    startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-12")}, AgentKind::claude);
    startTicketSession({QStringLiteral("jira"), QStringLiteral("APP-13")}, AgentKind::claude);
    // No connection with the id "gone" was read and no pin names this ticket, which leaves its
    // key.
    startTicketSession({QStringLiteral("gone"), QStringLiteral("OPS-3")}, AgentKind::claude);
    const auto titles = [&] {
        QStringList texts;
        for (TicketSessionRow *row : shown<TicketSessionRow>())
            texts.append(row->ticketTitle());
        return texts;
    };

    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Ship it"), connectionName, QStringLiteral("OPS-3")}));
    // Unpinning shows the connection's name at once.
    pins.toggle(pin);
    // The other connection's pin for APP-12 is still there, and the first row must not take its
    // title.
    EXPECT_EQ(titles(), (QStringList{connectionName, connectionName, QStringLiteral("OPS-3")}));
    // Destroys the window while the local stores it points at still exist.
    root.reset();
}

namespace {

// Emits the signal of a settings row directly. The window answers it by selecting the agent's own
// page, and no session is started by that alone.
TEST_F(AgentRows, TheSettingsItemsOpenTheAgentsSettingsPageWhichOpensWhatItsRowsName)
{
    startSignedInAcme();
    showRoot();
    navigation.setSelection(I{I::AgentSettings{}});
    auto *settings = qobject_cast<AgentSettingsPage *>(root->working()->pages()->page());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(root->working()->pageTitle(),
              (PageTitle{QStringLiteral("Agents"), QStringLiteral("On this computer and over SSH")}));

    Q_EMIT settings->startSessionRequested(AgentKind::codex);
    EXPECT_EQ(navigation.selection(), std::optional(I{I::InstalledAgent{AgentKind::codex}}));
}

} // namespace
