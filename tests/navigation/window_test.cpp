// The window as a whole: the gate or the working layout, the page island, what the toolbar and the
// status bar name, the reactions to a change of account, and pictures of it all.
#include "NavigationFixture.h"

#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "navigation/MainToolbar.h"
#include "navigation/PendingPages.h"
#include "navigation/SidebarPanel.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolButtons.h"
#include "navigation/ToolStrip.h"
#include "shell/PageChrome.h"
#include "shell/WindowChrome.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/FileTypeBadge.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"
#include "account/views/SignInViews.h"
#include "work/views/LinearIssuesView.h"
#include "work/views/WorkConnectionView.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using I = SidebarItem;

// The fixture counts the calls that ask for the agents to stop and gives quick access to the page
// on display. It neither signs in nor shows the window, so a test can first put stores and hooks
// into services, then call startSignedInAcme() and showRoot(), and read the outcome from root.
class Window : public NavigationFixture
{
protected:
    // The hook captures this, so it must not be called once the fixture is gone. It is set in the
    // constructor, before a test body can build a window.
    Window() { services.stopAllAgents = [this] { ++agentStops; }; }

    // Gives null when the page is another kind of widget, such as a WorkConnectionView. It goes
    // through working() unchecked, so it can be called only while the working layout stands, not
    // while the gate shows.
    PendingPage *page() const { return qobject_cast<PendingPage *>(root->working()->pages()->page()); }

    int agentStops = 0;
};

TEST_F(Window, SignedOutOrWaitingForTheBrowserShowsOnlyTheGate)
{
    // No sign-in comes first here, so the window is built with the account signed out.
    showRoot();
    EXPECT_NE(root->gate(), nullptr);
    EXPECT_EQ(root->working(), nullptr);
    savePicture(root.get(), QStringLiteral("navigation-window-signed-out"));
    // Starting the sign-in flow is not yet being signed in: the gate must stay and no working
    // layout may appear while the flow is under way.
    account.signInFlow().signIn(false);
    EXPECT_NE(root->gate(), nullptr);
    EXPECT_EQ(root->working(), nullptr);
}

TEST_F(Window, SignedInShowsTheStripThePanelAPageAndTheStatusBar)
{
    startSignedInAcme();
    showRoot();
    ASSERT_NE(root->working(), nullptr);
    EXPECT_EQ(root->gate(), nullptr);
    EXPECT_TRUE(root->working()->strip()->isVisible());
    ASSERT_NE(root->working()->panel(), nullptr);
    EXPECT_TRUE(root->working()->panel()->isVisible());
    // A page of another class would make page() null, so this stops the test before the name is
    // read through it.
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->name(), QStringLiteral("Welcome"));
    EXPECT_TRUE(root->working()->statusBar()->isVisible());
    EXPECT_EQ(root->working()->statusBar()->height(), 28);
    EXPECT_EQ(root->working()->strip()->width(), 44);
    savePicture(root.get(), QStringLiteral("navigation-window"));

    ThemeChoice::shared().setSystemScheme(ColorScheme::dark);
    defaults.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    // The page is chosen after the scheme has turned dark, so the picture shows both a change of
    // theme in a standing window and a page selected under the new colours.
    navigation.setSelection(I{I::Members{}});
    // New children of a shown widget appear at the next turn of the event loop.
    QCoreApplication::processEvents();
    savePicture(root.get(), QStringLiteral("navigation-window-dark-members"));
    defaults.setValue(QStringLiteral("appearance"), QStringLiteral("light"));
}

// The titles are followed through four states: nothing selected, a page that names the window, a
// page that does not, and a page with no title. The same toolbar widget and bar pointers are read
// throughout, so both must outlive a change of page.
TEST_F(Window, TheToolbarAndStatusBarNameTheAreaAndThePage)
{
    startSignedInAcme();
    showRoot();
    PageWidget *widget = root->working()->toolbar()->pageWidget();
    StatusBarView *bar = root->working()->statusBar();
    // Nothing selected: the stored area and the welcome page's own title.
    EXPECT_EQ(widget->shownTitle(), QStringLiteral("Welcome"));
    // Crumbs run from the workspace to the area to the page's title. With no selection the middle
    // one comes from the stored area, here Work.
    EXPECT_EQ(bar->crumbs(), (QStringList{QStringLiteral("Acme"), QStringLiteral("Work"), QStringLiteral("Welcome")}));

    navigation.setSelection(I{I::AddRepositories{}});
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Add Repositories"), QString()}));
    EXPECT_EQ(widget->shownTitle(), QStringLiteral("Add Repositories"));
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Add Repositories"));
    // The area crumb follows the selection: the same bar that said Work now says Repositories.
    EXPECT_EQ(bar->crumbs(),
              (QStringList{QStringLiteral("Acme"), QStringLiteral("Repositories"), QStringLiteral("Add Repositories")}));

    navigation.setSelection(I{I::Access{}});
    // This page leaves the window with the application's plain title, so the title of the page
    // before it must not linger. The middle crumb still names the page's area.
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Mirelo"));
    EXPECT_EQ(bar->crumbs().at(1), QStringLiteral("Workspace"));

    // A page that publishes nothing: the area's title, or "Workspace" with no area.
    pageHeadingOf(root->working()->pages()->page())->setTitle(std::nullopt);
    // With the title withdrawn the toolbar falls back to the area's name, while the crumbs shrink
    // from three to two instead of naming the area twice.
    EXPECT_EQ(widget->shownTitle(), QStringLiteral("Workspace"));
    EXPECT_EQ(widget->button()->accessibleName(), QStringLiteral("Workspace. Search Everywhere"));
    EXPECT_EQ(bar->crumbs(), (QStringList{QStringLiteral("Acme"), QStringLiteral("Workspace")}));

    widget->button()->click();
    EXPECT_EQ(navigation.searching(), SearchScope::all);
}

TEST_F(Window, APublishedStatusReachesTheStatusBar)
{
    startSignedInAcme();
    showRoot();
    // An entry is a number, a word and a tooltip. The second has an empty word, and the meter
    // stands at 5 of 4, so the missing word and the overfull meter are both covered.
    PageStatus status{{{QStringLiteral("12"), QStringLiteral("blocks"), QStringLiteral("Visible blocks")},
                       {QStringLiteral("3"), QString(), QStringLiteral("Collapsed")}},
                      PageStatus::Meter{QStringLiteral("Read"), 5, 4}};
    pageHeadingOf(root->working()->pages()->page())->setStatus(status);
    EXPECT_EQ(root->working()->pageStatus(), status);
    StatusBarView *bar = root->working()->statusBar();
    // Each entry becomes one string of its text, a bar and its tooltip, so a single comparison
    // checks texts, tooltips and order. The entry without a word must give "3|Collapsed", with no
    // stray space after the number.
    QStringList entries;
    for (QWidget *entry : bar->findChildren<QWidget *>(QStringLiteral("statusEntry")))
        entries.append(texts(entry).join(QString()) + QLatin1Char('|') + entry->toolTip());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("12 blocks|Visible blocks"), QStringLiteral("3|Collapsed")}));
    const QList<ProgressBar *> meters = bar->findChildren<ProgressBar *>();
    ASSERT_EQ(meters.size(), 1);
    // The fill stops at the meter's width: 5 / 4 of 64 would be 80, but 64 is shown. The
    // accessible name keeps the real numbers, 5 of 4.
    EXPECT_EQ(meters[0]->shownFillWidth(), 64);
    EXPECT_EQ(meters[0]->accessibleName(), QStringLiteral("5 of 4"));
    // A total of zero must give an empty meter and not a division by zero. The meter is made
    // without a parent here, so the unique_ptr owns and deletes it.
    EXPECT_EQ(std::unique_ptr<ProgressBar>(statusMeter(1, 0, 64))->shownFillWidth(), 0);
    // The ordinary case: 1 of 4 over a width of 64 fills 16.
    EXPECT_EQ(std::unique_ptr<ProgressBar>(statusMeter(1, 4, 64))->shownFillWidth(), 16);
    savePicture(bar, QStringLiteral("navigation-status-bar"));
}

// A bar crowded by the page's status in a narrow window: the earliest crumbs go, each whole, before the
// page's own title is cut, and the trail's tooltip still names every crumb.
TEST_F(Window, ANarrowStatusBarDropsTheEarliestCrumbsWholeAndKeepsThePagesTitle)
{
    startSignedInAcme();
    showRoot();
    navigation.setSelection(I{I::Access{}});
    QCoreApplication::processEvents();
    pageHeadingOf(root->working()->pages()->page())
        ->setStatus(PageStatus{{{QStringLiteral("1,204"), QStringLiteral("visible blocks"), QStringLiteral("Visible blocks")},
                                {QStringLiteral("312"), QStringLiteral("collapsed blocks"), QStringLiteral("Collapsed")},
                                {QStringLiteral("48"), QStringLiteral("open comments"), QStringLiteral("Comments")}},
                               PageStatus::Meter{QStringLiteral("Read"), 5, 40}});
    const StatusBarView *bar = root->working()->statusBar();
    // The bars replaced on the way are hidden and wait for their deletion.
    QCoreApplication::processEvents();
    const QWidget *trail = nullptr;
    // Only visible widgets are searched, so the trail of a replaced bar that still waits for
    // deletion is not picked. If several match, the last one found is kept.
    for (const QWidget *shown : visible<QWidget>(bar)) {
        if (shown->objectName() == QLatin1String("statusLocation"))
            trail = shown;
    }
    ASSERT_NE(trail, nullptr);
    const QString whole = QStringLiteral("Acme › Workspace › Repository Access");
    // The accessible name is the full trail whatever the width, so it is compared once, before the
    // window is resized.
    EXPECT_EQ(trail->accessibleName(), whole);
    for (const int width : {1400, 900, 760}) {
        SCOPED_TRACE(width);
        root->resize(width, 880);
        // A resize can post layout work that posts more in turn, so several turns of the event
        // loop pass before the crumbs are read.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QStringList shown;
        for (const ElidedLabel *crumb : bar->findChildren<ElidedLabel *>(QStringLiteral("crumb"))) {
            // A dropped crumb is hidden but still a child of the bar, so findChildren returns it
            // too. isVisibleTo leaves it out by its own state, whether or not the window is on
            // screen.
            if (!crumb->isVisibleTo(bar))
                continue;
            shown.append(crumb->shownText());
            // The text on show equals the text that was measured only if nothing was elided, so a
            // crumb must be either whole or absent.
            EXPECT_EQ(crumb->shownText(), crumb->measuredText()) << "a crumb is cut";
        }
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last(), QStringLiteral("Repository Access"));
        // The tooltip makes up for what is missing: with all three crumbs on show it is empty,
        // with two or one it holds the whole trail.
        EXPECT_EQ(trail->toolTip(), shown.size() < 3 ? whole : QString());
        // The count is fixed only for the widest window. How many crumbs fit at 900 or 760 depends
        // on the font, so there the test asks only that the shown ones are whole and end with the
        // page's title.
        if (width == 1400) {
            EXPECT_EQ(shown.size(), 3) << "room for every crumb";
        }
        savePicture(root->working()->statusBar(), QStringLiteral("navigation-status-bar-%1").arg(width));
    }
}

// The flag is read before, during and after the two kinds of page that drop the island. The last
// step back to Members shows that it follows the selection and does not stick.
TEST_F(Window, ATicketOrAWorkConnectionShowsWithoutTheIsland)
{
    startSignedInAcme();
    showRoot();
    EXPECT_FALSE(root->fullBleed());
    navigation.setSelection(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}});
    EXPECT_TRUE(root->fullBleed());
    navigation.setSelection(I{I::WorkConnection{QStringLiteral("jira")}});
    EXPECT_TRUE(root->fullBleed());
    navigation.setSelection(I{I::Members{}});
    EXPECT_FALSE(root->fullBleed());
}

TEST_F(Window, ATicketShowsItsConnectionsPageUntilTheConnectionIsConnectedAndLinked)
{
    namespace v1 = mirelo::v1;
    startSignedInAcme();
    ConnectionsStore connections(account);
    // The store is handed over before showRoot(), so the window is built with it.
    services.connections = &connections;
    // The other lists are answered empty, which leaves the work connections as the one thing that
    // changes between the refreshes.
    server.respond(Rpc::ConnectionService::ListConnections, {});
    server.respond(Rpc::SlackService::ListSlackConnections, {});
    server.respond(Rpc::ConnectionService::ListTracked, {});
    server.respond(Rpc::ConnectionService::ListRepositories, {});
    server.respond(Rpc::ConnectionService::ListNewRepositories, {});
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
    // With a link state the list holds one connected Jira connection in that state; with nullopt
    // the list is empty, as after a removal. The answer counts only from the next refresh.
    const auto serveJira = [this](std::optional<v1::LinkState> link) {
        v1::ListWorkConnectionsResponse listed;
        if (link) {
            v1::Connection *jira = listed.add_connections();
            jira->set_id("jira");
            jira->set_provider(v1::PROVIDER_JIRA);
            jira->set_state(v1::CONNECTION_STATE_CONNECTED);
            jira->set_link_state(*link);
        }
        server.respond(Rpc::ConnectionService::ListWorkConnections, listed);
    };
    serveJira(v1::LINK_STATE_NOT_LINKED);
    runTask(connections.refresh());
    showRoot();
    navigation.setSelection(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}});
    // Connected is not enough: while the link state is not linked, the ticket's selection shows
    // the connection's page, and the detail is the connection's id instead of the ticket's key.
    EXPECT_EQ(page()->name(), QStringLiteral("Work connection"));
    EXPECT_EQ(page()->detail(), QStringLiteral("jira"));
    EXPECT_TRUE(root->fullBleed());

    serveJira(v1::LINK_STATE_LINKED);
    runTask(connections.refresh());
    // The selection was not touched in between. The refresh alone swaps the page, so the window
    // must listen to the store as well as to navigation.
    EXPECT_EQ(page()->name(), QStringLiteral("Ticket"));
    EXPECT_EQ(page()->detail(), QStringLiteral("ENG-1"));

    // A connection that left the workspace takes its tickets' pages with it.
    serveJira(std::nullopt);
    runTask(connections.refresh());
    // This time the selection itself moves, not just the page drawn for it.
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkConnections{}}));
    // The store is a local, destroyed before the fixture's members. The window must go first, or
    // it would outlive a store it was given.
    root.reset();
}

TEST_F(Window, AWorkConnectionShowsItsPageWithLinearIssuesOrJiraTicketsAndATicketOpensFromIt)
{
    namespace v1 = mirelo::v1;
    startSignedInAcme();
    // The stores are built in order of need: work takes connections by name, so it is declared
    // later and destroyed earlier.
    ConnectionsStore connections(account);
    WorkPinsStore pins(account, defaults);
    WorkStore work(account, connections, defaults);
    services.connections = &connections;
    services.workPins = &pins;
    pages.work = &work;
    pages.defaults = &defaults;
    server.respond(Rpc::ConnectionService::ListConnections, {});
    server.respond(Rpc::ConnectionService::ListTracked, {});
    server.respond(Rpc::ConnectionService::ListRepositories, {});
    server.respond(Rpc::ConnectionService::ListNewRepositories, {});
    server.respond(Rpc::SlackService::ListSlackConnections, {});
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
    server.respond(Rpc::LinearService::ListTeams, {});
    server.respond(Rpc::LinearService::ListIssues, {});
    v1::ListWorkConnectionsResponse listed;
    // Both connections are connected and linked, so each one shows its full page. The label is
    // built from the id, for example "Team lin".
    for (const auto &[id, provider] : {std::pair{"jira", v1::PROVIDER_JIRA}, std::pair{"lin", v1::PROVIDER_LINEAR}}) {
        v1::Connection *connection = listed.add_connections();
        connection->set_id(id);
        connection->set_provider(provider);
        connection->set_state(v1::CONNECTION_STATE_CONNECTED);
        connection->set_link_state(v1::LINK_STATE_LINKED);
        connection->set_label(std::string("Team ") + id);
    }
    server.respond(Rpc::ConnectionService::ListWorkConnections, listed);
    server.respond(Rpc::TicketService::ListBoards, {});
    runTask(connections.refresh());
    showRoot();

    navigation.setSelection(I{I::WorkConnection{QStringLiteral("lin")}});
    auto *linear = qobject_cast<WorkConnectionView *>(root->working()->pages()->page());
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(linear->findChild<LinearIssuesView *>(), nullptr);
    // The title joins the provider and the label, "Linear" and "Team lin", and the workspace's
    // name stands as the second part.
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Linear Team lin"), QStringLiteral("Acme")}))
        << "the window shows the page's own title";
    // The issues are asked for asynchronously, so the test waits until one request has arrived
    // before it reads which connection that request names.
    EXPECT_TRUE(eventually([&] { return server.requestsTo(Rpc::LinearService::ListIssues).size() == 1; }));
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).first().connection_id(), "lin");

    navigation.setSelection(I{I::WorkConnection{QStringLiteral("jira")}});
    auto *jira = qobject_cast<WorkConnectionView *>(root->working()->pages()->page());
    ASSERT_NE(jira, nullptr);
    ASSERT_NE(jira->ticketList(), nullptr);
    // Showing the Jira page turns the shared work store to that connection and loads its boards;
    // the empty board list served above counts as loaded.
    EXPECT_TRUE(eventually([&] { return work.connectionID() == QStringLiteral("jira") && work.boardsLoaded(); }));
    // Opening a ticket selects it; the router shows what it shows for a ticket.
    emit jira->openTicketRequested(QStringLiteral("jira"), QStringLiteral("ENG-1"));
    EXPECT_EQ(navigation.selection(), (std::optional<SidebarItem>(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}})));
    // The window goes before the three local stores that services and pages point to.
    root.reset();
}

TEST_F(Window, AnotherWorkspaceDropsTheSelectionsOfTheOldOne)
{
    startSignedInAcme();
    showRoot();
    const KnowledgeSource vault{KnowledgeSource::Vault{QUrl::fromLocalFile(QStringLiteral("/notes"))}};
    // A ticket, a Linear ticket and a folder are cleared. A knowledge page falls back to the
    // Knowledge page, while Members and a work connection stay selected as they were.
    const struct
    {
        const char *name;
        SidebarItem before;
        std::optional<SidebarItem> after;
    } cases[] = {
        {"ticket", I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}}, std::nullopt},
        {"linear ticket", I{I::LinearTicket{QStringLiteral("p")}}, std::nullopt},
        {"folder", I{I::Folder{QUrl::fromLocalFile(QStringLiteral("/src"))}}, std::nullopt},
        {"knowledge page", I{I::KnowledgePage{vault, QStringLiteral("p"), std::nullopt}}, I{I::Knowledge{}}},
        {"members", I{I::Members{}}, I{I::Members{}}},
        {"work connection", I{I::WorkConnection{QStringLiteral("jira")}}, I{I::WorkConnection{QStringLiteral("jira")}}},
    };
    // Flipping between the two workspaces makes every case a real change: the first goes from Acme
    // to Globex, the second back. Setting the same workspace each time would change nothing after
    // the first case.
    bool inGlobex = false;
    for (const auto &c : cases) {
        navigation.setSelection(c.before);
        inGlobex = !inGlobex;
        account.workspaces().setWorkspace(inGlobex ? globex : acme, inGlobex ? QStringLiteral("Globex") : QStringLiteral("Acme"));
        EXPECT_EQ(navigation.selection(), c.after) << c.name;
    }
}

TEST_F(Window, SearchOpensItsPaletteOverTheWindowAndGivesTheKeyboardBack)
{
    std::optional<SearchScope> openedIn;
    // The hook returns a plain widget without a parent and records the scope it was asked for; the
    // window has to adopt, place and show it.
    services.searchPalette = [&openedIn](AppNavigation &, SearchScope scope) {
        openedIn = scope;
        auto *palette = new QWidget;
        palette->setObjectName(QStringLiteral("searchPalette"));
        palette->setFocusPolicy(Qt::StrongFocus);
        return palette;
    };
    startSignedInAcme();
    showRoot();
    QWidget *before = root->working()->toolbar()->searchButton();
    // The focus is put on a known widget first, so there is something definite to give back at the
    // end.
    before->setFocus();
    navigation.setSearching(SearchScope::reviews);
    // Closing may delete the palette or only hide it. The QPointer turns null on deletion, so the
    // later check holds either way.
    const QPointer<QWidget> palette = root->working()->findChild<QWidget *>(QStringLiteral("searchPalette"));
    ASSERT_TRUE(palette && palette->isVisible());
    EXPECT_EQ(openedIn, SearchScope::reviews);
    EXPECT_EQ(palette->geometry(), root->working()->rect()) << "the palette lies over the whole window";
    palette->setFocus();
    navigation.setSearching(std::nullopt);
    EXPECT_FALSE(palette && palette->isVisible());
    // focusWidget() is the focus the window remembers for itself, so the check does not need the
    // window to be active on the desktop.
    EXPECT_EQ(root->window()->focusWidget(), before) << "closing gives the keyboard back";
}

TEST_F(Window, SigningOutStopsTheAgentsClosesSearchAndShowsTheGate)
{
    startSignedInAcme();
    showRoot();
    navigation.setSelection(I{I::AddRepositories{}});
    // The search is left open and a page with its own window title is selected, so the sign-out
    // has both to clean up.
    navigation.setSearching(SearchScope::all);
    account.signOut();
    // Exactly one call: sign-out must neither skip the hook nor run it twice.
    EXPECT_EQ(agentStops, 1);
    EXPECT_EQ(navigation.searching(), std::nullopt);
    EXPECT_NE(root->gate(), nullptr);
    // The sign-in screen does not keep the title of the page it replaced.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Mirelo"));
    // The failure alert still shows over the gate.
    navigation.setErrorMessage(QStringLiteral("Could not reach the server."));
    // The alert is reached through root and not through the working layout, which is why it can
    // still appear once the gate has taken over.
    EXPECT_TRUE(root->failureAlert() && root->failureAlert()->isVisible());
}

TEST_F(Window, ANewerFailureReplacesTheMessageOfTheAlertOnScreen)
{
    startSignedInAcme();
    showRoot();
    navigation.setErrorMessage(QStringLiteral("Could not reach the server."));
    const QPointer<QDialog> alert = root->failureAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    navigation.setErrorMessage(QStringLiteral("Could not save the workspace."));
    // The dialog must be the same object with a new text, so a second failure does not stack
    // another alert on the first.
    EXPECT_EQ(root->failureAlert(), alert);
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("failureMessage"))->text(),
              QStringLiteral("Could not save the workspace."));
}

TEST_F(Window, ThePanelSlidesAwayWhenHiddenButTheStatusBarBringsItBackAtOnce)
{
    startSignedInAcme();
    showRoot();
    PanelSlot *slot = root->working()->panelSlot();
    QVariantAnimation *slide = slot->slide();
    EXPECT_EQ(slide->duration(), 150);
    // The spy is in place before the panel is hidden, so the end of the slide cannot be missed.
    QSignalSpy settled(slide, &QAbstractAnimation::finished);
    // As the strip and the panel's own button hide it.
    layout.setPanelShown(false);
    // The panel is gone from the layout at once, although its slot is still closing.
    EXPECT_EQ(root->working()->panel(), nullptr);
    ASSERT_EQ(slide->state(), QAbstractAnimation::Running);
    // Pausing at 75 of 150 ms freezes the slide halfway, so the width must lie strictly between 0
    // and 300 however fast the machine is.
    slide->pause();
    slide->setCurrentTime(75);
    EXPECT_GT(slot->width(), 0);
    EXPECT_LT(slot->width(), 300);
    QLabel *leaving = slot->findChild<QLabel *>();
    ASSERT_NE(leaving, nullptr);
    EXPECT_TRUE(leaving->isVisibleTo(slot)) << "the panel's picture slides out";
    // QRect::right() is the last column inside the rectangle, so in a slot 200 wide a picture
    // against the edge has its right at 199.
    EXPECT_EQ(leaving->geometry().right(), slot->width() - 1) << "against the slot's trailing edge";
    // The row takes the slot's new width at the next turn of the event loop; the paused slide stays.
    QCoreApplication::processEvents();
    savePicture(root.get(), QStringLiteral("navigation-window-panel-sliding"));
    slide->resume();
    ASSERT_TRUE(caught(settled));
    EXPECT_FALSE(slot->isVisible());
    // The label is still read after the slide has ended, so it has to be hidden there and not
    // deleted.
    EXPECT_FALSE(leaving->isVisibleTo(slot));

    // The sessions are set before the button is looked up, as it is the way back to the panel that
    // this test clicks.
    root->setSessions({{true, false}});
    ASSERT_NE(root->working()->statusBar()->sessionsButton(), nullptr);
    root->working()->statusBar()->sessionsButton()->click();
    EXPECT_EQ(layout.area(), SidebarArea::now);
    // This way of opening skips the animation: the slot has its full 300 right after the click,
    // with no turn of the event loop between.
    EXPECT_NE(slide->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(slot->width(), 300);
}

TEST_F(Window, TheToolbarButtonsDimWhenDisabledAndTintOnlyUnderThePointer)
{
    ToolbarWidgetButton wide;
    EXPECT_EQ(wide.opacityNow(), 1.0);
    wide.setEnabled(false);
    EXPECT_EQ(wide.opacityNow(), 0.5);
    ToolbarIconButton icon(QStringLiteral("gearshape"), QStringLiteral("Settings (Ctrl+,)"), QStringLiteral("Settings"));
    // setDown presses the button in code with no pointer over it. The background must stay
    // transparent, as the tint belongs to the pointer and not to the pressed state.
    icon.setDown(true);
    EXPECT_EQ(icon.backgroundNow(), QColor(Qt::transparent));
    icon.setEnabled(false);
    EXPECT_EQ(icon.opacityNow(), 0.45);
}

TEST_F(Window, TheWorkingLayoutMarksItsWindowAsTheMainWindowInTheGroundColour)
{
    startSignedInAcme();
    showRoot();
    EXPECT_EQ(mainWindow(), root.get());
    EXPECT_EQ(root->palette().color(QPalette::Window), currentChrome().ground);
    root.reset();
    // The main window must read as null once it is destroyed, not as a pointer to the old one.
    EXPECT_EQ(mainWindow(), nullptr);
}
