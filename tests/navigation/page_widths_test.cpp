// Every page that the areas register, shown in the window at its default size with the sidebar shown:
// none asks for more width than the page area has, and none raises the window's least width past the
// screen (the offscreen screen is 800 points wide) or widens the window by itself. Loading, empty,
// failed or full, no page cuts the text of a wrapping label short.
#include "NavigationFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "automations/AutomationsStore.h"
#include "connections/ConnectionsStore.h"
#include "entry/ApplicationPages.h"
#include "git/WorktreeSetupStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/KnowledgeServices.h"
#include "members/MembersStore.h"
#include "navigation/PageRouter.h"
#include "navigation/PendingPages.h"
#include "support/Eventually.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FakeTrackerWorld.h"
#include "support/RunTask.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/PageStates.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;
namespace {

// The wrapping labels shown on `page` that are lower than their text needs at their width: a layout
// that never gave them their height for that width.
QStringList cutLabels(const QWidget *page)
{
    QStringList cut;
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->wordWrap() || !label->isVisibleTo(page) || label->width() <= 0)
            continue;
        if (label->height() < label->heightForWidth(label->width()))
            cut.append(QStringLiteral("\"%1\" %2 high at %3 wide, needs %4")
                           .arg(label->text().left(60))
                           .arg(label->height())
                           .arg(label->width())
                           .arg(label->heightForWidth(label->width())));
    }
    return cut;
}

bool isLoading(const QWidget *page)
{
    for (const LoadingPlaceholder *placeholder : page->findChildren<LoadingPlaceholder *>()) {
        if (placeholder->isVisibleTo(page))
            return true;
    }
    return false;
}

using I = SidebarItem;

struct PageCase
{
    const char *name;
    std::optional<SidebarItem> item;
};

// Every page an area registers, but the review and the ticket, which need a review or a connection.
const PageCase everyPlainPage[] = {
    {"welcome", I{I::NewReview{}}},
    {"all reviews", I{I::AllReviews{}}},
    {"connections", I{I::Connections{}}},
    {"repositories", I{I::Repositories{}}},
    {"add repositories", I{I::AddRepositories{}}},
    {"members", I{I::Members{}}},
    {"access", I{I::Access{}}},
    {"work connections", I{I::WorkConnections{}}},
    {"a Jira connection", I{I::WorkConnection{QStringLiteral("jira")}}},
    {"a connection's settings", I{I::WorkSettings{QStringLiteral("jira")}}},
    {"automations", I{I::Automations{}}},
    {"knowledge", I{I::Knowledge{}}},
    {"add knowledge", I{I::AddKnowledge{}}},
};

class PageWidths : public StoreWindowFixture
{
protected:
    PageWidths()
    {
        services.connections = &connections;
        services.workPins = &pins;
        services.agents = &agents;
        services.tabs = &tabs;
        services.workflow = &workflow;
        services.automations = &automations;
        services.account = &account;
        pages.work = &work;
        pages.defaults = &defaults;
        workflow.setWorktreeSetups(&setups);
    }
    // The window goes before the stores its pages read.
    ~PageWidths() override { root.reset(); }

    void showWindow()
    {
        PageRegistry registry = applicationPages(ApplicationPageStores{
            .connections = &connections,
            .work = &work,
            .workPins = &pins,
            .agents = &agents,
            .workflow = &workflow,
            .defaults = &defaults,
            .remoteAgents = nullptr,
            .members = &members,
            .automations = &automations,
            .readAutomation = {},
        });
        const WindowServices withVaults = withKnowledge(account, connections, vaults, knowledgePins, navigation, registry, services);
        root = std::make_unique<RootView>(account, navigation, layout, withVaults, std::move(registry), sleeper.sleep());
        root->resize(1400, 880);
        root->show();
        QCoreApplication::processEvents();
    }

    void walkEveryPlainPage(const char *state)
    {
        for (const PageCase &c : everyPlainPage) {
            SCOPED_TRACE(std::string(state) + ", " + c.name);
            navigation.setSelection(c.item);
            QCoreApplication::processEvents();
            const auto page = [this] { return root->working()->pages()->page(); };
            ASSERT_NE(page(), nullptr);
            EXPECT_EQ(qobject_cast<PendingPage *>(page()), nullptr);
            EXPECT_EQ(cutLabels(page()), QStringList()) << "as it appears";
            ASSERT_TRUE(eventually([&] { return !isLoading(page()); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(cutLabels(page()), QStringList()) << "once answered";
            savePicture(root.get(), QStringLiteral("page-states-%1-%2").arg(QString::fromLatin1(state),
                                                                         QString::fromLatin1(c.name).replace(u' ', u'-')));
        }
    }

    FakeConnectionsWorld connectionsWorld{server};
    FakeTrackerWorld tracker;
    ConnectionsStore connections{account};
    WorkPinsStore pins{account, defaults};
    WorkStore work{account, connections, defaults};
    AutomationsStore automations{defaults};
    AgentsStore agents{QStringLiteral("/bin/sh"), [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           co_return AgentPaths{};
                       }};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    MembersStore members{account};
    WorktreeSetupStore setups{&defaults};
    VaultStore vaults{defaults};
    KnowledgePinsStore knowledgePins{account, defaults};
};

} // namespace

TEST_F(PageWidths, EveryPageFitsTheDefaultWindowWithTheSidebarShown)
{
    startSignedInAcme();
    connectionsWorld.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"), v1::CONNECTION_STATE_CONNECTED,
                                                              v1::LINK_STATE_LINKED),
                             FakeConnectionsWorld::connection(v1::PROVIDER_LINEAR, QStringLiteral("lin"), v1::CONNECTION_STATE_CONNECTED,
                                                              v1::LINK_STATE_LINKED)};
    v1::TicketDetails details;
    *details.mutable_ticket() = FakeTrackerWorld::ticket(QStringLiteral("ACME-142"), QStringLiteral("Card payments fail for customers in Brazil"),
                                                         QStringLiteral("In Progress"));
    for (const char *label : {"payments", "brazil", "customer-report", "checkout-regression"})
        details.add_labels(label);
    tracker.details.insert(QStringLiteral("ACME-142"), details);
    tracker.install(server);
    runTask(connections.refresh());
    store.reviewStore().openExample();
    const std::optional<SidebarItem> review = navigation.selection();
    layout.setPanelShown(true);
    showWindow();
    const int screen = root->screen()->availableGeometry().width();

    const struct
    {
        const char *name;
        std::optional<SidebarItem> item;
    } cases[] = {
        {"the example review", review},
        {"welcome", I{I::NewReview{}}},
        {"all reviews", I{I::AllReviews{}}},
        {"connections", I{I::Connections{}}},
        {"repositories", I{I::Repositories{}}},
        {"add repositories", I{I::AddRepositories{}}},
        {"members", I{I::Members{}}},
        {"access", I{I::Access{}}},
        {"work connections", I{I::WorkConnections{}}},
        {"a Jira connection", I{I::WorkConnection{QStringLiteral("jira")}}},
        {"a Linear connection", I{I::WorkConnection{QStringLiteral("lin")}}},
        {"a connection's settings", I{I::WorkSettings{QStringLiteral("jira")}}},
        {"a ticket", I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ACME-142")}}},
        {"automations", I{I::Automations{}}},
        {"knowledge", I{I::Knowledge{}}},
        {"add knowledge", I{I::AddKnowledge{}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        navigation.setSelection(c.item);
        QCoreApplication::processEvents();
        QWidget *page = root->working()->pages()->page();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(cutLabels(page), QStringList());
        EXPECT_EQ(qobject_cast<PendingPage *>(page), nullptr) << "a stand-in shows, not the area's page";
        const QWidget *area = root->working()->pages();
        EXPECT_LE(page->minimumSizeHint().width(), area->width()) << page->metaObject()->className();
        EXPECT_LE(page->minimumWidth(), area->width());
        EXPECT_EQ(root->width(), 1400) << "the window widened itself";
        EXPECT_LE(root->minimumSizeHint().width(), screen);
        EXPECT_LE(root->minimumWidth(), screen);
        savePicture(root.get(), QStringLiteral("page-widths-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// Each page first while its answers are on their way, then once the server answered with nothing or
// could not be reached at all.
TEST_F(PageWidths, NoPageCutsItsTextWhileLoadingOrWhenItHasNothingToShow)
{
    startSignedInAcme();
    layout.setPanelShown(true);
    showWindow();
    walkEveryPlainPage("empty");
}

TEST_F(PageWidths, NoPageCutsItsTextWhenTheServerCannotBeReached)
{
    startSignedInAcme();
    server.http().stopListening();
    // As the window's upkeep asks when it starts.
    runTask(connections.refresh());
    layout.setPanelShown(true);
    showWindow();
    walkEveryPlainPage("unreachable");
    for (const SidebarItem &failing : {I{I::Members{}}, I{I::Access{}}, I{I::WorkConnections{}}}) {
        navigation.setSelection(failing);
        QCoreApplication::processEvents();
        EXPECT_FALSE(root->working()->pages()->page()->findChildren<ErrorBanner *>().isEmpty());
    }
}
