// The way from a Jira list to an automation in the window: "Automate…" on the list's board bar opens
// the sheet with the list as the page shows it, and saving shows the automations page with its card.
#include "WorkListFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "automations/views/AutomationCard.h"
#include "automations/views/AutomationParts.h"
#include "automations/views/AutomationSheet.h"
#include "automations/views/AutomationsView.h"
#include "support/Eventually.h"
#include "support/FakeTrackerWorld.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Buttons.h"
#include "ui/Sheet.h"
#include "work/views/JiraTicketsView.h"

#include <QApplication>
#include <QLineEdit>

// Sets up a workspace with one Jira connection, a board with three tickets and one saved chain,
// which is what the path from the list to a saved automation needs.
class AutomateListTest : public WorkListFixture
{
protected:
    AutomateListTest()
    {
        // Signing in comes before the connections are read, because they belong to the workspace.
        startSignedInAcme();
        layout.setArea(SidebarArea::work);
        world.work = {workConnection(mirelo::v1::PROVIDER_JIRA, QStringLiteral("jira-1"))};
        readWork();
        mirelo::v1::Board board = FakeTrackerWorld::board(7);
        board.set_project_key("ABC");
        board.set_name("Checkout");
        tracker.boards = {board};
        tracker.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 3);
        tracker.install(server);
        // The number matches the board above. The settings are stored under the workspace and
        // connection ids before the window is shown, so the list opens with this board already
        // chosen.
        WorkSettings settings;
        settings.boardID = 7;
        defaults.setValue(QStringLiteral("work.%1.jira-1").arg(acme), *settings.toJson());
        services.agents = &agents;
        services.workflow = &workflow;
        // Two steps saved as one chain; the sheet offers it as a row to click. The result is
        // dereferenced at once, so saving must succeed.
        chain = *workflow.saveChain(QStringLiteral("Triage"), {{TicketStep::investigate}, {TicketStep::comment}});
    }
    // The window must go while this class's own members still exist. The base destructor also
    // resets it, but runs after they are destroyed.
    ~AutomateListTest() override { root.reset(); }

    template<typename T>
    static T *shownTopLevel()
    {
        // The sheet is a window of its own, so it is searched among the top-level widgets. Hidden
        // ones are skipped, and null means that none is open yet.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
                return found;
        }
        return nullptr;
    }

    FakeTrackerWorld tracker;
    AgentsStore agents{QStringLiteral("/bin/sh"), [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           co_return AgentPaths{{AgentKind::codex, QStringLiteral("/usr/local/bin/codex")}};
                       }};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    SavedChain chain;
};

TEST_F(AutomateListTest, AutomateOnTheBoardBarMakesAnAutomationThatThePageThenShows)
{
    showRoot();
    navigation.setSelection(SidebarItem{SidebarItem::WorkConnection{QStringLiteral("jira-1")}});
    QAbstractButton *automate = nullptr;
    // Waits for the three tickets as well as the button, so the sheet is opened from a list that
    // has finished loading.
    ASSERT_TRUE(eventually([&] {
        automate = root->findChild<QAbstractButton *>(QStringLiteral("automateButton"));
        return automate && automate->isVisible() && work.tickets().size() == 3;
    }));
    EXPECT_EQ(automate->text(), QStringLiteral("Automate…"));
    automate->click();
    AutomationSheet *sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = shownTopLevel<AutomationSheet>()) != nullptr; }));
    EXPECT_TRUE(sheet->isNew());

    sheet->nameField()->edit()->setText(QStringLiteral("Investigate new bugs"));
    sheet->chainRows().front()->click();
    // Gives the sheet a turn of the event loop to react to the name and the chosen chain before
    // its button is checked.
    QCoreApplication::processEvents();
    // A click on a disabled button does nothing, so the test stops here and does not fail later
    // with a less clear message.
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();

    ASSERT_EQ(automations.automations().size(), 1u);
    const Automation &made = automations.automations().front();
    EXPECT_EQ(made.workspace, acme);
    EXPECT_EQ(made.list.connection, QStringLiteral("jira-1"));
    EXPECT_EQ(made.list.settings.boardID, 7);
    // The label joins the board's project key and its name, ABC and Checkout.
    EXPECT_EQ(made.list.labels, QStringList{QStringLiteral("ABC · Checkout")});
    EXPECT_EQ(made.chain, chain.id);
    EXPECT_EQ(navigation.selection(), std::optional(SidebarItem{SidebarItem::Automations{}}));
    AutomationsView *page = nullptr;
    ASSERT_TRUE(eventually([&] {
        page = root->findChild<AutomationsView *>();
        return page && page->isVisible() && page->cards().size() == 1;
    }));
    EXPECT_EQ(page->cards().front()->automation().name, QStringLiteral("Investigate new bugs"));
}
