/*
 * Drives the services that withConnections puts together for a window, first on their own and then
 * inside a whole RootView. A test scripts a reply with server.respond, causes a refresh, a link or
 * a selection, and reads the outcome from the store, from navigation or from the widgets. The
 * services, the registered pages and the tests share the fixture's store, and navigation carries
 * both the selected page and the error text. Replies are scripted before the action that asks for
 * them, and page registries are filled before they are moved into the RootView.
 */
#include "connections/ConnectionsFixture.h"

#include "api/schema/MessageValues.h"
#include "connections/ConnectionTitle.h"
#include "connections/views/ConnectionServices.h"
#include "connections/views/ConnectionsView.h"
#include "navigation/PageRouter.h"
#include "navigation/pages/PageRegistry.h"
#include "navigation/RootView.h"
#include "navigation/SidebarAgentRows.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolStrip.h"
#include "navigation/WorkspaceMenuButton.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "tickets/TicketRef.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListConnections;

namespace {

class ConnectionWindowServicesTest : public ConnectionsFixture
{
protected:
    NavigationState navigation;
    // Must stay below navigation: members are initialised in declaration order, and this
    // initialiser uses both navigation and the base fixture's store.
    WindowServices services = withConnections(store, navigation, {});
};

TEST_F(ConnectionWindowServicesTest, TheWindowsRefreshFillsTheCodeHostsItNames)
{
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({github}));
    ASSERT_TRUE(services.refreshConnections && services.codeHosts);
    // The spy has to exist before the refresh runs, as it records only signals emitted after its
    // construction.
    QSignalSpy changed(services.codeHosts.data(), &CodeHostAccounts::connectionsChanged);
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITHUB), std::nullopt);

    runTask(services.refreshConnections());

    // The count is exact: a refresh that announced the same change twice would fail here.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITHUB), github);
    // A provider the reply did not list gives nullopt, not a default-constructed connection.
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITLAB), std::nullopt);
}

// The window's link starts the store's link flow; a start the server refuses is said in the window's alert.
TEST_F(ConnectionWindowServicesTest, LinkingOpensTheProvidersPageOrSaysWhyNot)
{
    auto opener = std::make_unique<ConnectBrowser>();
    // Keep the shared record now: the opener is moved into the sign-in flow below, and the local
    // pointer is null after that.
    const std::shared_ptr<ConnectBrowser::Seen> browser = opener->seen;
    account.signInFlow().setBrowserOpener(std::move(opener));
    v1::StartLinkResponse started;
    started.set_authorize_url("https://github.example/login/oauth?state=1");
    server.respond(Rpc::ConnectionService::StartLink, started);

    runTask(services.codeHosts->link(v1::PROVIDER_GITHUB, QStringLiteral("gh")));

    EXPECT_EQ(browser->opened, QList<QUrl>{QUrl(QStringLiteral("https://github.example/login/oauth?state=1"))});
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::StartLink).front().connection_id(), "gh");
    // A successful start leaves the error unset, so the text expected further down can only come
    // from the refused second start.
    EXPECT_EQ(navigation.errorMessage(), std::nullopt);

    // From here on the same method fails. The message given here is the exact text the alert has
    // to show.
    server.fail(Rpc::ConnectionService::StartLink,
                {QStringLiteral("failed_precondition"), QStringLiteral("GitHub is not connected."), {}, 400});
    runTask(services.codeHosts->link(v1::PROVIDER_GITHUB, QString()));
    EXPECT_EQ(navigation.errorMessage(), QStringLiteral("GitHub is not connected."));
}

// The window's own refresh finds the connection that needs the user; the status bar and the
// workspace menu say so until a later refresh finds it healthy again.
TEST_F(ConnectionWindowServicesTest, TheWindowShowsAConnectionThatNeedsActionUntilItIsHealthy)
{
    // Scripted before the window is built, since the first refresh is the window's own and the
    // test never asks for it.
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(
                                        v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_ACTION_REQUIRED)}));
    LayoutSettings layout{defaults};
    PageRegistry pages;
    registerConnectionPages(pages, store, nullptr);
    RootView root(account, navigation, layout, services, std::move(pages));
    root.resize(1200, 800);
    root.show();
    // An assertion rather than an expectation, because the next lines dereference the working
    // area.
    ASSERT_NE(root.working(), nullptr);
    StatusBarView *statusBar = root.working()->statusBar();
    WorkspaceMenuButton *menu = root.working()->strip()->workspaceMenuButton();

    // The button exists only while a connection needs action. It is polled for, as the window's
    // refresh finishes in the event loop.
    ASSERT_TRUE(eventually([&] { return statusBar->connectionButton() != nullptr; }));
    EXPECT_TRUE(menu->actionRequired());

    // Same provider and id as before, now with the default state of connectionOf, so only the
    // connection's state has changed.
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITHUB, "gh")}));
    refresh();
    // Read without polling: the button must be gone, not just hidden, by the time refresh()
    // returns.
    EXPECT_EQ(statusBar->connectionButton(), nullptr);
    EXPECT_FALSE(menu->actionRequired());
}

// A ticket tab is named after its ticket's work connection while the workspace lists it; a ticket of
// a connection no longer listed, or of another one, shows its key.
TEST_F(ConnectionWindowServicesTest, ATicketTabIsNamedAfterItsWorkConnection)
{
    v1::Connection jira = connectionOf(v1::PROVIDER_JIRA, "jira-1");
    jira.set_account("acme.atlassian.net");
    server.respond(Rpc::ConnectionService::ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({jira}));
    const TicketRef listed{QStringLiteral("jira-1"), QStringLiteral("APP-12")};
    const TicketRef other{QStringLiteral("jira-2"), QStringLiteral("OPS-3")};

    // With no store to look in, the title falls back to the ticket's key.
    EXPECT_EQ(TicketSessionRow::ticketTitleOf(listed, nullptr, nullptr), QStringLiteral("APP-12"));
    EXPECT_EQ(TicketSessionRow::ticketTitleOf(listed, nullptr, &store), QStringLiteral("APP-12")) << "nothing listed yet";
    refresh();
    EXPECT_EQ(TicketSessionRow::ticketTitleOf(listed, nullptr, &store), connectionTitle(jira));
    // Keeps the check above meaningful: if the connection's title were also APP-12, the fallback
    // to the key would pass unnoticed.
    EXPECT_NE(connectionTitle(jira), QStringLiteral("APP-12"));
    // The store is filled by now, but it lists jira-1 and not jira-2, so the lookup goes by
    // connection id and OPS-3 stays the title.
    EXPECT_EQ(TicketSessionRow::ticketTitleOf(other, nullptr, &store), QStringLiteral("OPS-3"));
}

// The workspace menu's Connections item opens the connections page, whose rows start the flows.
TEST_F(ConnectionWindowServicesTest, TheConnectionsItemOpensTheConnectionsPage)
{
    server.respond(ListConnections,
                   listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITLAB, "gl",
                                                                      v1::CONNECTION_STATE_NOT_CONNECTED,
                                                                      v1::LINK_STATE_NOT_LINKED)}));
    LayoutSettings layout{defaults};
    PageRegistry pages;
    registerConnectionPages(pages, store, nullptr);
    RootView root(account, navigation, layout, services, std::move(pages));
    root.resize(1200, 800);
    root.show();
    ASSERT_NE(root.working(), nullptr);

    navigation.setSelection(SidebarItem{SidebarItem::Connections{}});
    // The cast gives null for any other kind of page, so the assertion below checks that the
    // selection led to this page and not just to some page.
    auto *page = qobject_cast<ConnectionsView *>(root.working()->pages()->page());
    ASSERT_NE(page, nullptr);
    // Waits for the row and for the store's entry, because the chip text below is computed from
    // the store and not read from the row.
    ASSERT_TRUE(eventually([&] { return page->row(v1::PROVIDER_GITLAB) && store.connection(v1::PROVIDER_GITLAB); }));
    EXPECT_EQ(ConnectionsView::chipText(store.connection(v1::PROVIDER_GITLAB)), QStringLiteral("Not connected"));
}

TEST_F(ConnectionWindowServicesTest, TheConnectionsPageShowsTheKnowledgeBaseAnotherAreaMakes)
{
    LayoutSettings layout{defaults};
    PageRegistry pages;
    registerConnectionPages(pages, store, nullptr);
    // The factory returns a label without a parent. The findChild call further down can find it
    // only once the page has taken it into its own widget tree, which also makes the page its
    // owner. The section must be added before the registry is moved into the RootView.
    pages.addSection(PageSection::connectionsKnowledge, [](const PageContext &) -> QWidget * {
        auto *content = new QLabel(QStringLiteral("the vaults"));
        content->setObjectName(QStringLiteral("knowledgeContent"));
        return content;
    });
    RootView root(account, navigation, layout, services, std::move(pages));
    root.resize(1200, 800);
    root.show();
    ASSERT_NE(root.working(), nullptr);

    navigation.setSelection(SidebarItem{SidebarItem::Connections{}});
    auto *page = qobject_cast<ConnectionsView *>(root.working()->pages()->page());
    ASSERT_NE(page, nullptr);
    // Collects the labels afresh on each call, so it sees the page as it is at that moment and not
    // as first built.
    const auto titled = [&](const QString &text) {
        const QList<QLabel *> labels = page->findChildren<QLabel *>();
        return std::ranges::any_of(labels, [&](const QLabel *label) { return label->text() == text; });
    };
    EXPECT_TRUE(titled(QStringLiteral("Knowledge base")));
    EXPECT_TRUE(titled(QStringLiteral("Confluence, Notion and Markdown vaults on this computer.")));
    auto *content = page->findChild<QLabel *>(QStringLiteral("knowledgeContent"));
    ASSERT_NE(content, nullptr);

    // The store's changes rebuild the page; the section's content stays the one the area made.
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITHUB, "gh")}));
    ASSERT_TRUE(eventually([&] { return store.connection(v1::PROVIDER_GITHUB).has_value(); }));
    // Compares addresses, so a newly made label with the same name and text would not pass for the
    // old one.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("knowledgeContent")), content);

    auto *add = page->findChild<QAbstractButton *>(QStringLiteral("addKnowledgeBase"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add a knowledge base…"));
    add->click();
    // The selection is optional, so the expected item is wrapped too; an empty selection would
    // compare unequal.
    EXPECT_EQ(navigation.selection(), std::optional(SidebarItem{SidebarItem::AddKnowledge{}}));
}

TEST_F(ConnectionWindowServicesTest, WithoutAKnowledgeAreaTheConnectionsPageHasNoKnowledgeBase)
{
    // Built directly, without a registry or RootView, so no section factory takes part. Both the
    // button and the heading must then be missing.
    ConnectionsView page(account, store, nullptr, nullptr);
    EXPECT_EQ(page.findChild<QAbstractButton *>(QStringLiteral("addKnowledgeBase")), nullptr);
    const QList<QLabel *> labels = page.findChildren<QLabel *>();
    EXPECT_FALSE(std::ranges::any_of(labels, [](const QLabel *label) { return label->text() == "Knowledge base"; }));
}

} // namespace
