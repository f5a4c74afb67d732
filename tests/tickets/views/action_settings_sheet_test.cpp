/*
 * Builds the dialog that sets an agent per ticket step on top of a shared agents store and checks
 * both directions between them. A pick in a button's menu must reach the store, and a change in
 * the store must reach the button's shown name while the dialog stays open. The tests use the
 * store as the source of truth: they tell it which agents were discovered and which is the
 * default, then read the menus and names back. Menus are read through filledMenu(), so discovery
 * has to come before a menu is read.
 */
#include "tickets/views/ActionSettingsSheet.h"

#include "agents/views/AgentsStoreFixture.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"

#include "ui/Buttons.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

class ActionSettingsSheetTest : public AgentsStoreFixture
{
protected:
    // The menu's items, a divider written as "-".
    static QStringList menuItems(ActionAgentButton *button)
    {
        QStringList items;
        for (const QAction *action : button->filledMenu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return items;
    }
    // Triggers the first action whose text matches and leaves at once, so the list is not walked
    // further after the choice has taken effect. An item that is absent is reported as a failure
    // without ending the test, so the expectations after the call still run.
    static void pick(ActionAgentButton *button, const QString &item)
    {
        for (QAction *action : button->filledMenu()->actions())
            if (action->text() == item)
                return action->trigger();
        ADD_FAILURE() << "no menu item " << item.toStdString();
    }
};

} // namespace

TEST_F(ActionSettingsSheetTest, ListsTheThreeOwnAgentStepsWithMenusAndTheSixSessionStepsWithout)
{
    ActionSettingsSheet sheet(store);
    EXPECT_EQ(sheet.size(), QSize(520, 640));
    // The two lists split the nine steps by where they run. Their numbers interleave: 2, 4 and 5
    // have agents of their own, while 1, 3 and 6 to 9 belong to the session.
    EXPECT_EQ(ActionSettingsSheet::ownAgentSteps(),
              (QList<TicketStep>{TicketStep::investigate, TicketStep::review, TicketStep::overengineer}));
    EXPECT_EQ(ActionSettingsSheet::sessionSteps(),
              (QList<TicketStep>{TicketStep::prepare, TicketStep::implement, TicketStep::fix, TicketStep::notify,
                                 TicketStep::comment, TicketStep::runLocally}));
    const QStringList texts = shownTexts(&sheet);
    for (const char *line : {"Investigate  2", "Review  4", "Overengineer  5", "Prepare Worktrees  1", "Implement  3",
                             "Fix  6", "Notify  7", "Comment  8", "Run Locally  9", "RUNS IN ITS OWN AGENT",
                             "RUNS IN THE TICKET SESSION", "Looks for needless layers and unclear names."})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(line))) << line;
    // Six is the length of sessionSteps(): each of those rows carries this sentence where the
    // other rows have a menu.
    EXPECT_EQ(texts.count(QStringLiteral("Runs in the ticket session.")), 6);
    // A null button is how the sheet says that a step has no choice of agent, so callers must
    // check before they use it.
    for (const TicketStep step : ActionSettingsSheet::sessionSteps())
        EXPECT_EQ(sheet.agentButton(step), nullptr);

    // Before discovery has found anything every menu offers only the default.
    for (const TicketStep step : ActionSettingsSheet::ownAgentSteps()) {
        ActionAgentButton *button = sheet.agentButton(step);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->shownName(), QStringLiteral("Default agent"));
        EXPECT_EQ(menuItems(button), (QStringList{QStringLiteral("Default agent"), QStringLiteral("-")}));
    }
}

TEST_F(ActionSettingsSheetTest, MenusOfferTheInstalledAgentsThatCanRunReadOnlyInTheStoresOrder)
{
    struct Case {
        const char *name;
        QList<AgentKind> installed;
        std::optional<AgentKind> defaultAgent;
        QStringList want;
    };
    // The first case has every kind installed and still lists four agents: Codex leads because it
    // is the default, and Hermes and Droid are left out. In the third case Droid is the default
    // but cannot run read-only, so Gemini CLI stands alone under the divider.
    const Case cases[] = {
        {"everything, Codex the default", {allAgentKinds.begin(), allAgentKinds.end()}, AgentKind::codex,
         {"Default agent", "-", "Codex", "Claude Code", "opencode", "Gemini CLI"}},
        {"only agents that always write", {AgentKind::hermes, AgentKind::droid}, AgentKind::hermes, {"Default agent", "-"}},
        {"a default that always writes stays out", {AgentKind::droid, AgentKind::gemini}, AgentKind::droid,
         {"Default agent", "-", "Gemini CLI"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store lives through the whole loop, so each round sets both the default and the
        // installed agents again before it builds a new sheet.
        store.setDefaultAgent(c.defaultAgent);
        discover(c.installed);
        ActionSettingsSheet sheet(store);
        EXPECT_EQ(menuItems(sheet.agentButton(TicketStep::review)), c.want);
    }
}

TEST_F(ActionSettingsSheetTest, AChoiceShowsAtOnceAndReadsAsDefaultWhileItsAgentIsMissing)
{
    discover({AgentKind::claude, AgentKind::codex});
    ActionSettingsSheet sheet(store);
    ActionAgentButton *review = sheet.agentButton(TicketStep::review);
    EXPECT_EQ(review->accessibleName(), QStringLiteral("Review runs on the default agent"));

    pick(review, QStringLiteral("Codex"));
    // The store is asked first and the button second: the choice has to be saved, not just drawn.
    // Investigate is checked as well, to show that a choice stays with its own step.
    EXPECT_EQ(store.actionAgents().value(TicketStep::review), AgentKind::codex);
    EXPECT_EQ(review->shownName(), QStringLiteral("Codex"));
    EXPECT_EQ(review->accessibleName(), QStringLiteral("Review runs on Codex"));
    EXPECT_EQ(sheet.agentButton(TicketStep::investigate)->shownName(), QStringLiteral("Default agent"));

    // Codex gone: the row reads as the default, yet the choice stays and comes back with Codex.
    discover({AgentKind::claude});
    EXPECT_EQ(review->shownName(), QStringLiteral("Default agent"));
    // The missing agent changes what the row shows, not what is stored. Dropping the entry here
    // would lose the choice on a discovery that misses Codex once.
    EXPECT_TRUE(store.actionAgents().contains(TicketStep::review));
    discover({AgentKind::claude, AgentKind::codex});
    EXPECT_EQ(review->shownName(), QStringLiteral("Codex"));

    pick(review, QStringLiteral("Default agent"));
    // Picking the default removes the step's entry instead of storing today's default agent under
    // it.
    EXPECT_FALSE(store.actionAgents().contains(TicketStep::review));
    EXPECT_EQ(review->shownName(), QStringLiteral("Default agent"));
}

TEST_F(ActionSettingsSheetTest, TheResetForgetsEveryChoiceAndDoneOrReturnCloses)
{
    discover({AgentKind::claude, AgentKind::codex, AgentKind::opencode});
    store.setDefaultAgent(AgentKind::codex);
    store.setActionAgent(AgentKind::claude, TicketStep::investigate);
    store.setActionAgent(AgentKind::opencode, TicketStep::overengineer);
    ActionSettingsSheet sheet(store);
    sheet.show();
    EXPECT_EQ(sheet.agentButton(TicketStep::investigate)->shownName(), QStringLiteral("Claude Code"));
    savePicture(&sheet, QStringLiteral("action-settings-sheet"));
    EXPECT_EQ(cutTexts(&sheet), QStringList());

    // The spy is made after the two choices above, so it counts just the reset. Three signals
    // arrive although two steps held a choice, so a listener cannot take one signal as one choice
    // removed.
    QSignalSpy changes(&store, &AgentsStore::settingsChanged);
    sheet.resetButton()->click();
    EXPECT_EQ(changes.size(), 3);
    EXPECT_TRUE(store.actionAgents().isEmpty());
    for (const TicketStep step : ActionSettingsSheet::ownAgentSteps())
        EXPECT_EQ(sheet.agentButton(step)->shownName(), QStringLiteral("Default agent"));
    EXPECT_TRUE(sheet.isVisible()) << "the sheet stays open after the reset";

    // The sheet was shown earlier, which makes this check count: a dialog never shown would also
    // report that it is not visible. The result tells an accepted close from a rejected one.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}
