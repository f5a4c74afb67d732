// The chain strip's texts and drops, the strip while a chain runs and after it failed, the Chains
// popover, the save sheet and the saved-chains sheet.
#include "tickets/views/ChainSlotRow.h"
#include "tickets/views/ChainTexts.h"
#include "tickets/views/ChainsMenu.h"
#include "tickets/views/SaveChainSheet.h"
#include "tickets/views/SavedChainsSheet.h"
#include "tickets/views/TicketChainStrip.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/views/TicketActionBar.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"

#include "support/AccessibleList.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using S = TicketStep;
using Status = TicketChain::Status;
using Kind = TicketChain::Status::Kind;

// The lookup ignores the shell it is given and answers with a default AgentPaths, so the tests do
// not depend on the agents installed on the machine.
std::unique_ptr<AgentsStore> emptyStore()
{
    return std::make_unique<AgentsStore>(QStringLiteral("/bin/sh"),
                                         [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                                             co_return AgentPaths{};
                                         });
}

// Runs the chain with a slot operation that reports what `outcomes` holds for each slot, and holds
// the slot whose outcomes are missing until the chain is stopped.
void runWith(TicketChain &chain, QList<QList<std::optional<QString>>> outcomes)
{
    // The chain calls the operation once for each slot and passes it no index, so the calls are
    // counted. The counter is shared because the lambda outlives this function and cannot change
    // its own copies.
    auto slot = std::make_shared<int>(0);
    chain.start([outcomes, slot](QList<TicketStep>, TicketChain::Report report, CancellationToken stop) -> QCoro::Task<> {
        const int index = (*slot)++;
        if (index >= outcomes.size()) {
            // Nothing is reported for a held slot. With one list of outcomes and a chain of two
            // slots, slot 1 ends and slot 2 stays running until the stop.
            co_await stop.cancelled();
            co_return;
        }
        // One outcome for each step of the slot, in order: nullopt for a step that is done, a text
        // for one that failed.
        for (int step = 0; step < outcomes.at(index).size(); ++step)
            report(step, outcomes.at(index).at(step));
    });
}

TEST(ChainTexts, TheStatusLineSaysWhereTheChainStands)
{
    TicketChain chain;
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("Click or drag steps from the bar."));
    chain.setChainSlots({{S::investigate}, {S::review, S::overengineer}});
    EXPECT_EQ(ChainTexts::statusLine(chain, false),
              QStringLiteral("3 steps in 2 slots \u00B7 each slot starts when the slot before it ends"));
    // With outcomes for both slots nothing is held, so the run is over when runWith returns and
    // the line can be read without a wait.
    runWith(chain, {{std::nullopt}, {std::nullopt, std::nullopt}});
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("The chain ran 3 steps in 2 slots."));
    // The line names the failed step and its slot, not just the slot, because slot 2 holds two
    // steps.
    runWith(chain, {{std::nullopt}, {QStringLiteral("The diff is empty."), std::nullopt}});
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("Review in slot 2 stopped the chain: The diff is empty."));
    // Slot 2 has no outcomes and keeps running, which the next lines need: the same running slot
    // reads differently with the approval flag, and again after stopAfterCurrent().
    runWith(chain, {{std::nullopt}});
    EXPECT_EQ(ChainTexts::statusLine(chain, true), QStringLiteral("Slot 2 of 2 waits for your approval"));
    chain.stopAfterCurrent();
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("Slot 2 of 2 runs \u00B7 the chain stops after it"));
    chain.cancel();
    // A cancelled run ends only when the held operation returns, so the chain may still be running
    // just after cancel().
    ASSERT_TRUE(eventually([&] { return !chain.isRunning(); }));
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("You stopped the chain at slot 2."));
    // Set by hand, because no run here is cut off by a quit. The list has one status for each step
    // and not for each slot: the second and third both belong to slot 2.
    chain.setStatuses({Status::of(Kind::done), Status::of(Kind::interrupted), Status::of(Kind::skipped)});
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("Mirelo quit during slot 2. The chain stopped there."));
    // Nothing failed or was cut off here, so the line names the last slot that was done.
    chain.setStatuses({Status::of(Kind::done), Status::of(Kind::skipped), Status::of(Kind::skipped)});
    EXPECT_EQ(ChainTexts::statusLine(chain, false), QStringLiteral("The chain stopped after slot 1."));

    TicketChain one;
    // When each slot holds a single step, the line speaks of steps and leaves the slots out.
    one.setChainSlots({{S::fix}});
    EXPECT_EQ(ChainTexts::statusLine(one, false), QStringLiteral("1 step \u00B7 each step starts when the step before it ends"));
    runWith(one, {{std::nullopt}});
    EXPECT_EQ(ChainTexts::statusLine(one, false), QStringLiteral("The chain ran 1 step."));
    EXPECT_EQ(chainStepLine({{S::review, S::overengineer}, {S::fix}}), QStringLiteral("Review + Overengineer \u2192 Fix"));
    EXPECT_EQ(ChainTexts::numberedSteps({S::investigate, S::implement}), QStringLiteral("1 Investigate  \u2192  2 Implement"));
}

TEST(ChainTexts, DropsMoveSlotsAndAddStepsByTheRulesOfTheChain)
{
    // The starting order for each case and also the expected result where a drop changes nothing.
    const ChainSlots abc{{S::investigate}, {S::implement}, {S::fix}};
    struct Case {
        const char *name;
        QString text;
        int cell;
        bool taken;
        ChainSlots want;
    };
    // A slot goes in front of the cell it is dropped on, counted before it is taken out: slot 0
    // onto cell 2 lands before Fix and gives Implement, Investigate, Fix. Onto cell 1 it lands
    // where it was. A cell past the end appends. A dropped step either joins the slot in parallel,
    // as Review does with Investigate, or gets a new slot in front of it, as Review does at
    // Implement.
    const Case cases[] = {
        {"slot 0 onto cell 2", ChainDrag::slotPayload(0), 2, true, {{S::implement}, {S::investigate}, {S::fix}}},
        {"slot 2 onto cell 0", ChainDrag::slotPayload(2), 0, true, {{S::fix}, {S::investigate}, {S::implement}}},
        {"slot 1 onto itself", ChainDrag::slotPayload(1), 1, false, abc},
        {"slot 0 onto the cell after it", ChainDrag::slotPayload(0), 1, true, abc},
        {"slot 0 onto an empty cell", ChainDrag::slotPayload(0), 4, true, {{S::implement}, {S::fix}, {S::investigate}}},
        {"a slot that is not there", ChainDrag::slotPayload(-1), 2, true, abc},
        {"review onto investigate", ChainDrag::stepPayload(S::review), 0, true, {{S::investigate, S::review}, {S::implement}, {S::fix}}},
        {"review onto implement", ChainDrag::stepPayload(S::review), 1, true, {{S::investigate}, {S::review}, {S::implement}, {S::fix}}},
        {"comment onto an empty cell", TicketActionBar::dragText(S::comment), 6, true, {{S::investigate}, {S::implement}, {S::fix}, {S::comment}}},
        {"another text", QStringLiteral("mirelo-step:4:1"), 0, false, abc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TicketChain chain;
        chain.setChainSlots(abc);
        // Statuses of a finished run, there to show whether the drop cleared them.
        chain.setStatuses({Status::of(Kind::done), Status::of(Kind::done), Status::of(Kind::done)});
        // The result says whether the text was accepted, not whether the order changed. A missing
        // slot is accepted and edits nothing, while slot 0 onto cell 1 clears the statuses
        // although the order comes out the same.
        EXPECT_EQ(ChainTexts::drop(chain, c.text, c.cell), c.taken);
        EXPECT_EQ(chain.chainSlots(), c.want);
        // A drop that edits clears the run's statuses; one from a slot that is not there edits nothing.
        EXPECT_EQ(chain.statuses().isEmpty(), c.taken && c.text != ChainDrag::slotPayload(-1));
    }
    TicketChain running;
    running.setChainSlots(abc);
    // No outcomes at all, so the first slot is held and the drop meets a running chain, which has
    // to refuse it.
    runWith(running, {});
    EXPECT_FALSE(ChainTexts::drop(running, ChainDrag::stepPayload(S::review), 0));
    running.cancel();
}

// Each store takes a reference to the one declared above it. Members are destroyed in reverse
// order, so keep this order, or a store would outlive what it refers to.
class ChainViews : public ::testing::Test
{
protected:
    std::unique_ptr<AgentsStore> agents = emptyStore();
    std::unique_ptr<TicketTabs> tabs = std::make_unique<TicketTabs>(TicketTabs::Setup{}, *agents);
    std::unique_ptr<TicketWorkflow> store = std::make_unique<TicketWorkflow>(TicketWorkflow::Setup{}, *tabs);
    TicketChain chain;
};

TEST_F(ChainViews, TheStripShowsARunAndAFailure)
{
    chain.setChainSlots({{S::investigate}, {S::review, S::overengineer}, {S::fix}});
    int runs = 0;
    // The run callback only counts the click and starts nothing. The runs below come from runWith
    // on the same chain, and the strip has to follow them.
    TicketChainStrip strip(*store, chain,
                           {.session = [] { return nullptr; }, .blocked = [] { return std::nullopt; },
                            .automation = std::nullopt, .run = [&runs] { ++runs; }});
    strip.resize(880, 290);
    strip.show();
    auto *run = strip.findChild<StyledButton *>(QStringLiteral("runChain"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text(), QStringLiteral("Run Chain"));
    run->click();
    EXPECT_EQ(runs, 1);

    runWith(chain, {{std::nullopt}});
    // Finds the label anew at each call, so it reads the one that the strip holds at that moment.
    const auto status = [&] { return strip.findChild<QLabel *>(QStringLiteral("chainStatusLine"))->text(); };
    EXPECT_EQ(status(), QStringLiteral("Slot 2 of 3 runs"));
    EXPECT_FALSE(run->isVisible());
    // Three slots are filled, and the row adds two empty cells after them as places for a drop.
    EXPECT_EQ(strip.slotRow()->cellCount(), 5);
    // A slot with one step is read out with its state, a parallel slot with the names of its steps
    // instead.
    EXPECT_EQ(accessibleRowNames(strip.slotRow()),
              (QStringList{QStringLiteral("Step 1: Investigate, Done"), QStringLiteral("Slot 2, in parallel: Review + Overengineer"),
                           QStringLiteral("Step 3: Fix, Next"), QStringLiteral("Empty slot 4"), QStringLiteral("Empty slot 5")}));
    savePicture(&strip, QStringLiteral("chain-strip-running"));
    chain.cancel();
    // Slot 2 is still held by the first run, which has to end before the next one starts.
    ASSERT_TRUE(eventually([&] { return !chain.isRunning(); }));

    // Two lists are enough for three slots: the failure in slot 2 stops the chain before Fix is
    // reached. It also turns the button into "Run Chain Again" and brings it back.
    runWith(chain, {{std::nullopt}, {QStringLiteral("Review found nothing to review: the worktree has no change."), std::nullopt}});
    EXPECT_EQ(status(), QStringLiteral("Review in slot 2 stopped the chain: Review found nothing to review: the worktree has no change."));
    EXPECT_EQ(run->text(), QStringLiteral("Run Chain Again"));
    EXPECT_TRUE(run->isVisible());
    savePicture(&strip, QStringLiteral("chain-strip-failed"));
}

TEST_F(ChainViews, TheChainsMenuListsSavedChainsAndOffersWhatFits)
{
    // Marks disabled rows with "(off)", so one comparison covers both the text and the state.
    const auto rows = [](QWidget &menu, const QString &name) {
        QStringList texts;
        for (const QAbstractButton *row : menu.findChildren<QAbstractButton *>(name))
            texts.append(row->text() + (row->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return texts;
    };
    QList<ChainsMenu::Choice> chosen;
    {
        // This menu is built while nothing is saved and the chain is empty, so saving and managing
        // are both off. It is gone before the saves below, and the second menu starts from the new
        // state.
        ChainsMenu menu(*store, chain, [&](ChainsMenu::Choice choice) { chosen.append(choice); });
        EXPECT_TRUE(rows(menu, QStringLiteral("savedChainRow")).isEmpty());
        EXPECT_EQ(rows(menu, QStringLiteral("saveChainRow")), QStringList{QStringLiteral("Save Chain\u2026 (off)")});
        EXPECT_EQ(rows(menu, QStringLiteral("manageChainsRow")), QStringList{QStringLiteral("Manage Saved Chains\u2026 (off)")});
    }
    const SavedChain checks = *store->saveChain(QStringLiteral("Chain 10"), {{S::review, S::overengineer}, {S::fix}});
    store->saveChain(QStringLiteral("chain 2"), {{S::investigate}});
    store->saveChain(QStringLiteral("Alpha"), {{S::comment}});
    // Loading with the id ties the chain to "Chain 10". The insert that follows makes its steps
    // differ from the saved ones, and the row that saves changes needs both.
    chain.load(checks.chainSlots, checks.id);
    // Position 9 lies past the two slots of the loaded chain, so the step goes to the end.
    chain.insertSlot(S::notify, 9);
    ChainsMenu menu(*store, chain, [&](ChainsMenu::Choice choice) { chosen.append(choice); });
    menu.show();
    // Sorted without regard to case and with numbers by value: "chain 2" stands before "Chain 10",
    // where a plain comparison would put it after.
    EXPECT_EQ(rows(menu, QStringLiteral("savedChainRow")), (QStringList{"Alpha", "chain 2", "Chain 10"}));
    EXPECT_EQ(rows(menu, QStringLiteral("saveChangesRow")), QStringList{QStringLiteral("Save Changes to \u201CChain 10\u201D")});
    EXPECT_EQ(rows(menu, QStringLiteral("saveChainRow")), QStringList{QStringLiteral("Save as New Chain\u2026")});
    const QList<QAbstractButton *> saved = menu.findChildren<QAbstractButton *>(QStringLiteral("savedChainRow"));
    // The row at 2 is the chain that is loaded now, so its tip offers the saved steps again, which
    // would undo the insert.
    EXPECT_EQ(saved.at(2)->toolTip(), QStringLiteral("Load the saved steps again"));
    EXPECT_EQ(saved.at(0)->toolTip(), QStringLiteral("Load these steps into the chain"));
    savePicture(&menu, QStringLiteral("chains-menu"));
    // The menu does not load the chain itself. It hands the choice to the callback, together with
    // the saved chain of the clicked row.
    saved.at(1)->click();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).kind, ChainsMenu::Choice::Kind::load);
    EXPECT_EQ(chosen.at(0).chain.name, QStringLiteral("chain 2"));
}

TEST_F(ChainViews, TheSaveSheetNamesTheChainOrReplacesTheStepsOfOneOfThatName)
{
    const SavedChain morning = *store->saveChain(QStringLiteral("Morning Run"), {{S::investigate}});
    chain.setChainSlots({{S::investigate}, {S::implement}, {S::review}});
    SaveChainSheet sheet(*store, chain);
    sheet.show();
    // An empty name turns the button off without a message, as nothing is wrong yet. The name of
    // spaces below counts as empty too.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(sheet.message().isEmpty());
    // One character more than the 60 allowed.
    sheet.nameField()->setText(QString(61, QLatin1Char('n')));
    EXPECT_EQ(sheet.message(), QStringLiteral("Use 60 characters at most."));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(sheet.message().isEmpty());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Spaces at the ends and the case are ignored when names are compared, so this meets "Morning
    // Run" and the button changes to "Replace".
    sheet.nameField()->setText(QStringLiteral(" morning run "));
    EXPECT_EQ(sheet.message(), QStringLiteral("A saved chain has this name. Save replaces its steps."));
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Replace"));
    savePicture(&sheet, QStringLiteral("save-chain-sheet"));
    sheet.save();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(store->savedChains().size(), 1);
    // Replacing keeps the id and the name as first written, not the name typed here. Only the
    // steps are new.
    EXPECT_EQ(store->savedChains().at(0), (SavedChain{morning.id, "Morning Run", {{S::investigate}, {S::implement}, {S::review}}}));
    // The chain is now tied to the saved one, as if it had been loaded from it.
    EXPECT_EQ(chain.savedID(), std::optional(morning.id));
}

TEST_F(ChainViews, TheSavedChainsSheetRenamesInPlaceAndDeletesAfterAsking)
{
    store->saveChain(QStringLiteral("Check and Fix"), {{S::review, S::overengineer}, {S::fix}});
    const SavedChain mine = *store->saveChain(QStringLiteral("Mine"), {{S::investigate}, {S::comment}});
    SavedChainsSheet sheet(*store);
    sheet.show();
    // Dividers stand between the rows, so two saved chains have one.
    EXPECT_EQ(sheet.findChildren<QFrame *>(QStringLiteral("savedChainDivider")).size(), 1);
    sheet.startRename(mine.id);
    ASSERT_TRUE(sheet.renameField());
    EXPECT_EQ(sheet.renameField()->text(), QStringLiteral("Mine"));
    // The other chain's name in another case. The rename has to fail, and the field stays open
    // with the typed text, so that the user can correct it.
    sheet.renameField()->setText(QStringLiteral("CHECK and fix"));
    sheet.commitRename();
    EXPECT_TRUE(sheet.renameFailed());
    ASSERT_TRUE(sheet.renameField());
    EXPECT_EQ(sheet.renameField()->text(), QStringLiteral("CHECK and fix"));
    EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("renameFailure")));
    savePicture(&sheet, QStringLiteral("saved-chains-sheet"));
    sheet.renameField()->setText(QStringLiteral("Mine Again"));
    sheet.commitRename();
    // The field may still be there when commitRename() returns, so the test waits for it to go.
    EXPECT_TRUE(eventually([&] { return !sheet.renameField(); }));
    // The lookup ignores case as well, and the id shows that the chain was renamed and not saved a
    // second time.
    EXPECT_EQ(store->savedChainNamed(QStringLiteral("mine again"))->id, mine.id);

    // This only opens the question. The chain is deleted once the confirm button is clicked, and
    // the other one has to stay.
    sheet.askDelete(mine);
    auto *confirm = qobject_cast<ConfirmSheet *>(sheet.deleteSheet());
    ASSERT_TRUE(confirm);
    confirm->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return store->savedChains().size() == 1; }));
    EXPECT_EQ(store->savedChains().at(0).name, QStringLiteral("Check and Fix"));
}

} // namespace
