// The action bar drawn from given slots: what a click does, the help line, the held-back state, the
// chain's adding state, the drag texts; and the suggested step card.
#include "tickets/views/TicketActionBar.h"

#include "support/Pictures.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using State = TicketSlot::State;

// One slot for each of the four states the tests draw, each with its reason. The other steps have
// no slot here, so looking one of them up finds nothing.
QList<TicketSlot> stepSlots()
{
    return {
        {TicketStep::prepare, State::shown, QStringLiteral("The worktrees exist.")},
        {TicketStep::investigate, State::suggested, QStringLiteral("Read the code first.")},
        {TicketStep::implement, State::dimmed, QStringLiteral("Investigate first.")},
        {TicketStep::fix, State::unavailable, QStringLiteral("No review found anything yet.")},
    };
}

// Records what the bar calls back, in order for the steps and as counts for the buttons. The
// callbacks hold a reference to it, so it must be declared before the bar and outlive it.
struct Calls {
    QList<TicketStep> ran;
    QList<TicketStep> added;
    int commits = 0;
    int toggles = 0;
    int settings = 0;
};

// Fills in the slots and each callback and leaves the rest at its default: no pause, no open or
// running chain, no classifier. The tests then set just the fields they are about.
TicketActionBar::Fields fieldsFor(Calls &calls)
{
    TicketActionBar::Fields fields;
    fields.stepSlots = stepSlots();
    fields.run = [&calls](TicketStep step) { calls.ran.append(step); };
    fields.commit = [&calls] { ++calls.commits; };
    fields.openSettings = [&calls] { ++calls.settings; };
    fields.toggleChain = [&calls] { ++calls.toggles; };
    fields.addToChain = [&calls](TicketStep step) { calls.added.append(step); };
    return fields;
}

// Gives null for a step that has no slot. The callers use the result unchecked, so they must ask
// for one of the four steps in stepSlots().
TicketSlotButton *slotOf(const QWidget &bar, TicketStep step)
{
    return bar.findChild<TicketSlotButton *>(QStringLiteral("slot-") + QString::number(ticketStepNumber(step)));
}

} // namespace

TEST(TicketActionBarTest, TheHelpLineFollowsTheChainThePauseAndTheClassifier)
{
    // The help line is worked out from the fields alone, without a bar. The fields are changed one
    // after the other and each change stays, so every expectation below tests a combination and
    // not a single field.
    Calls calls;
    TicketActionBar::Fields fields = fieldsFor(calls);
    EXPECT_EQ(TicketActionBar::helpLine(fields),
              QStringLiteral("Press 1 to 9. Mirelo's own rules mark the suggested step until the classifier answers."));
    fields.fromClassifier = true;
    EXPECT_EQ(TicketActionBar::helpLine(fields), QStringLiteral("Press 1 to 9. The classifier marks the suggested step."));
    // A pause replaces the whole line, both the keys and the source of the suggestion.
    fields.paused = QStringLiteral("Codex works on MIR-12.");
    EXPECT_EQ(TicketActionBar::helpLine(fields), QStringLiteral("Codex works on MIR-12."));
    // An open chain puts its own sentence first, and the pause follows it. Without a pause the
    // second sentence tells that the keys still run a step alone.
    fields.chainOpen = true;
    EXPECT_EQ(TicketActionBar::helpLine(fields), QStringLiteral("Click or drag a step to add it to the chain. Codex works on MIR-12."));
    fields.paused.reset();
    EXPECT_EQ(TicketActionBar::helpLine(fields),
              QStringLiteral("Click or drag a step to add it to the chain. Press 1 to 9 to run one step alone."));
    // The chain is still open here, but a running one takes no more steps, so the line drops the
    // invitation to add and returns to its usual form.
    fields.chainRunning = true;
    EXPECT_EQ(TicketActionBar::helpLine(fields), QStringLiteral("Press 1 to 9. The classifier marks the suggested step."));
}

TEST(TicketActionBarTest, ClicksRunAvailableStepsAndTheButtonsCallBack)
{
    Calls calls;
    TicketActionBar bar(fieldsFor(calls));
    bar.resize(900, 80);
    savePicture(&bar, QStringLiteral("ticket-action-bar"));
    // Both slots are clicked and one step is recorded: the unavailable slot takes the click and
    // does nothing.
    slotOf(bar, TicketStep::investigate)->click();
    slotOf(bar, TicketStep::fix)->click();
    EXPECT_EQ(calls.ran, QList<TicketStep>{TicketStep::investigate});
    // The spoken name is the title, the key and the state, so a reader who cannot see the colours
    // or the faded slot learns the same.
    EXPECT_EQ(slotOf(bar, TicketStep::investigate)->accessibleName(), QStringLiteral("Investigate, key 2, suggested"));
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->accessibleName(), QStringLiteral("Fix, key 6, cannot run now"));
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->opacity(), 0.35);
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->toolTip(), QStringLiteral("No review found anything yet."));

    bar.findChild<QAbstractButton *>(QStringLiteral("commitPush"))->click();
    bar.findChild<QAbstractButton *>(QStringLiteral("chain"))->click();
    bar.findChild<QAbstractButton *>(QStringLiteral("actionSettings"))->click();
    EXPECT_EQ(calls.commits, 1);
    EXPECT_EQ(calls.toggles, 1);
    EXPECT_EQ(calls.settings, 1);
    EXPECT_EQ(bar.findChild<QAbstractButton *>(QStringLiteral("chain"))->toolTip(), QStringLiteral("Run steps one after the other"));
    EXPECT_EQ(bar.findChild<QAbstractButton *>(QStringLiteral("actionSettings"))->toolTip(),
              QStringLiteral("Choose the agent of each action"));

    // Without a chain callback there is no Chain button.
    TicketActionBar::Fields noChain = fieldsFor(calls);
    // An empty callback means that the caller offers no chain, so the button is left out and not
    // drawn dead.
    noChain.toggleChain = nullptr;
    TicketActionBar plain(noChain);
    EXPECT_EQ(plain.findChild<QAbstractButton *>(QStringLiteral("chain")), nullptr);
}

TEST(TicketActionBarTest, WhilePausedNothingStartsAndTheReasonsShow)
{
    Calls calls;
    TicketActionBar::Fields fields = fieldsFor(calls);
    fields.paused = QStringLiteral("Codex works on MIR-12.");
    // The step being worked on keeps its full opacity during the pause while the others fade, so
    // it stands out as the one that is busy.
    fields.working = TicketStep::implement;
    TicketActionBar bar(fields);
    bar.resize(900, 80);
    savePicture(&bar, QStringLiteral("ticket-action-bar-paused"));
    for (const TicketSlot &slot : stepSlots())
        slotOf(bar, slot.step)->click();
    // The clicks went to each of the four slots, including the suggested one that would have run
    // without the pause.
    EXPECT_TRUE(calls.ran.isEmpty());
    EXPECT_EQ(slotOf(bar, TicketStep::prepare)->opacity(), 0.45);
    EXPECT_EQ(slotOf(bar, TicketStep::implement)->opacity(), 1);
    // The pause explains a slot that could otherwise run, but an unavailable slot keeps its own
    // reason: it would stay unavailable after the pause ended. The suggested slot's name drops
    // "suggested" for the same cause, as it cannot run now.
    EXPECT_EQ(slotOf(bar, TicketStep::prepare)->toolTip(), QStringLiteral("Codex works on MIR-12."));
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->toolTip(), QStringLiteral("No review found anything yet."));
    EXPECT_EQ(slotOf(bar, TicketStep::investigate)->accessibleName(), QStringLiteral("Investigate, key 2, cannot run now"));
    auto *commit = bar.findChild<QAbstractButton *>(QStringLiteral("commitPush"));
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_EQ(commit->toolTip(), QStringLiteral("Codex works on MIR-12."));

    // The pause is still set, so both reasons apply to the commit button. Its own reason wins over
    // the general one.
    fields.commitBlocked = QStringLiteral("The worktrees hold no change.");
    TicketActionBar blocked(fields);
    EXPECT_EQ(blocked.findChild<QAbstractButton *>(QStringLiteral("commitPush"))->toolTip(),
              QStringLiteral("The worktrees hold no change."));
}

TEST(TicketActionBarTest, AnOpenChainTakesEveryClickedStepAndARunningOneDoesNot)
{
    Calls calls;
    TicketActionBar::Fields fields = fieldsFor(calls);
    fields.chainOpen = true;
    TicketActionBar bar(fields);
    bar.resize(900, 80);
    savePicture(&bar, QStringLiteral("ticket-action-bar-chain"));
    slotOf(bar, TicketStep::fix)->click();
    slotOf(bar, TicketStep::prepare)->click();
    // The steps arrive in the order of the clicks, Fix before Prepare, and not in the order of the
    // slots. Fix is taken although it cannot run now.
    EXPECT_EQ(calls.added, (QList<TicketStep>{TicketStep::fix, TicketStep::prepare}));
    EXPECT_TRUE(calls.ran.isEmpty());
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->opacity(), 1);
    // The tooltip says what a click does and then keeps the slot's reason, so the user still
    // learns why the step could not run alone.
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->toolTip(), QStringLiteral("Add Fix to the chain. No review found anything yet."));
    EXPECT_EQ(slotOf(bar, TicketStep::fix)->accessibleName(), QStringLiteral("Fix, key 6, adds to the chain"));
    EXPECT_EQ(bar.findChild<QAbstractButton *>(QStringLiteral("chain"))->toolTip(), QStringLiteral("Close the chain"));

    // chainOpen stays true, which shows that running takes precedence: the Chain button is
    // disabled and a click on a slot runs the step again instead of adding it.
    fields.chainRunning = true;
    TicketActionBar running(fields);
    auto *chain = running.findChild<QAbstractButton *>(QStringLiteral("chain"));
    EXPECT_EQ(chain->toolTip(), QStringLiteral("The chain runs"));
    EXPECT_EQ(chain->accessibleName(), QStringLiteral("Chain, running"));
    EXPECT_FALSE(chain->isEnabled());
    slotOf(running, TicketStep::investigate)->click();
    // The record is shared by both bars. It was empty after the first, so this one entry comes
    // from the bar with the running chain.
    EXPECT_EQ(calls.ran, QList<TicketStep>{TicketStep::investigate});
}

TEST(TicketActionBarTest, DragTextsCarryStoredNumbersAndKeysFollowTheOrder)
{
    // The dragged text carries the step's stored number, which is not always its key. Implement is
    // 3 in both, but Fix is stored as 9 and sits on key 6, while key 9 belongs to Run Locally.
    // Reading the number in a dragged text as a key would add the wrong step.
    EXPECT_EQ(TicketActionBar::dragText(TicketStep::implement), QStringLiteral("mirelo-step:3"));
    EXPECT_EQ(TicketActionBar::dragText(TicketStep::fix), QStringLiteral("mirelo-step:9"));
    EXPECT_EQ(ticketStepKeyLabel(TicketStep::fix), QStringLiteral("6"));
    EXPECT_EQ(ticketStepKeyLabel(TicketStep::runLocally), QStringLiteral("9"));

    int runs = 0;
    TicketSuggestedCard card(TicketStep::fix, QStringLiteral("Fix the findings"), QStringLiteral("The review found two problems."),
                             QStringLiteral("Both are in the card check."), [&runs] { ++runs; });
    card.resize(640, 140);
    savePicture(&card, QStringLiteral("ticket-suggested-card"));
    // The card shows the key, 6, and not the stored number 9.
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("suggestedHeading"))->text(), QStringLiteral("SUGGESTED NEXT \u00B7 KEY 6"));
    auto *run = card.findChild<QAbstractButton *>(QStringLiteral("suggestedRun"));
    EXPECT_EQ(run->accessibleName(), QStringLiteral("Fix, key 6"));
    run->click();
    EXPECT_EQ(runs, 1);
}

TEST(TicketActionBarTest, ANarrowBarScrollsItsSlotsWithTheWheel)
{
    Calls calls;
    TicketActionBar bar(fieldsFor(calls));
    bar.resize(260, bar.sizeHint().height());
    bar.show();
    auto *row = bar.findChild<QScrollArea *>(QStringLiteral("slotRow"));
    ASSERT_NE(row, nullptr);
    QScrollBar *sideways = row->horizontalScrollBar();
    // The rest of the test means something only if the slots overflow, so it stops here when they
    // fit.
    ASSERT_GT(sideways->maximum(), 0);
    // Only Settings goes without its title, also when the row does not fit.
    for (const char *name : {"commitPush", "chain"}) {
        const auto *button = bar.findChild<QAbstractButton *>(QString::fromLatin1(name));
        // The button draws its title in a label inside it, so the label's width tells whether the
        // title is cut.
        const auto *title = button->findChild<QLabel *>();
        ASSERT_NE(title, nullptr) << name;
        EXPECT_GE(title->width(), title->sizeHint().width()) << name;
    }
    // One notch of an ordinary wheel is 120 in angle delta. The event is purely vertical, and the
    // row turns it into a sideways move of 60, half the delta. Turning the wheel back by one notch
    // must return the row to its start.
    const QPoint inside = row->viewport()->rect().center();
    QWheelEvent down(inside, row->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &down);
    EXPECT_EQ(sideways->value(), 60);
    QWheelEvent up(inside, row->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &up);
    EXPECT_EQ(sideways->value(), 0);
}

TEST(TicketActionBarTest, ANarrowBarKeepsCommitAndChainInViewAndShowsArrowsToItsOtherSlots)
{
    Calls calls;
    TicketActionBar bar(fieldsFor(calls));
    // So narrow that the actions take a row of their own under the slots.
    const int narrow = bar.minimumSizeHint().width();
    // At this width the bar needs more height than its usual one, so the height is asked for the
    // width instead of taken from the size hint.
    bar.resize(narrow, bar.heightForWidth(narrow));
    bar.show();
    // The arrows take their places once the layout that showed them runs again.
    QApplication::processEvents();
    auto *row = bar.findChild<QScrollArea *>(QStringLiteral("slotRow"));
    ASSERT_NE(row, nullptr);
    QScrollBar *sideways = row->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0) << "the slots fit; the bar is not narrow";

    for (const char *name : {"commitPush", "chain", "actionSettings"}) {
        auto *button = bar.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // The first check is about geometry, the second about clipping: a button can lie inside
        // the bar and still be hidden in part by a parent.
        EXPECT_TRUE(bar.rect().contains(QRect(button->mapTo(&bar, QPoint(0, 0)), button->size()))) << name;
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name;
    }
    bar.findChild<QAbstractButton *>(QStringLiteral("commitPush"))->click();
    EXPECT_EQ(calls.commits, 1);

    auto *left = bar.findChild<QAbstractButton *>(QStringLiteral("slotsLeft"));
    auto *right = bar.findChild<QAbstractButton *>(QStringLiteral("slotsRight"));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(QRect(QPoint(0, 0), bar.size()).contains(QRect(right->mapTo(&bar, QPoint(0, 0)), right->size())));
    const QRect rowInBar(row->mapTo(&bar, QPoint(0, 0)), row->size());
    // The arrows stand outside the scrolled row, one on each side, so they never cover a slot.
    // QRect::right() is x + width - 1, the last column that belongs to the row.
    EXPECT_LT(left->mapTo(&bar, QPoint(0, 0)).x(), rowInBar.x());
    EXPECT_GE(right->mapTo(&bar, QPoint(0, 0)).x(), rowInBar.right());
    // An arrow is disabled when there is nothing further on its side, which also tells the user
    // which end of the row this is.
    EXPECT_FALSE(left->isEnabled()) << "the row starts at its first slot";
    EXPECT_TRUE(right->isEnabled());
    // The number of clicks needed depends on the width, so the loop goes on until the arrow is
    // disabled. The limit of 50 keeps the test from hanging if that never happens; the check of
    // the scroll value below would then tell whether the end was reached.
    for (int click = 0; click < 50 && right->isEnabled(); ++click)
        right->click();
    EXPECT_EQ(sideways->value(), sideways->maximum());
    QApplication::processEvents();
    EXPECT_FALSE(right->isEnabled());
    EXPECT_TRUE(left->isEnabled());
    // Fix is the last of the given slots. Its right edge must show, while its left part may still
    // be scrolled out in so narrow a row.
    const TicketSlotButton *last = slotOf(bar, TicketStep::fix);
    EXPECT_EQ(last->visibleRegion().boundingRect().right(), last->rect().right()) << "the last slot came into view";
    savePicture(&bar, QStringLiteral("ticket-action-bar-narrow"));

    // With room for every slot there is nothing to scroll, and the arrows disappear instead of
    // staying disabled. The same bar is widened, so this also covers the way back from the narrow
    // layout.
    bar.resize(1200, bar.height());
    EXPECT_EQ(sideways->maximum(), 0);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
}

// The suggested card in a narrow column, as beside the ticket's details at the default window or in
// the ticket's column at its least (280 points less the start panel's margins): its least width fits,
// its button stands whole under the lines, and the heading keeps its one line. In the narrowest the
// tile goes above the lines. Where the card is wide, the button stands beside the lines.
// Beside the lines, the tile stands at their top with the lines right past it.
TEST(TicketActionBarTest, ANarrowSuggestedCardPutsItsButtonUnderItsLines)
{
    TicketSuggestedCard card(TicketStep::prepare, QStringLiteral("Prepare the worktrees"),
                             QStringLiteral("No worktree exists for ACME-150."),
                             QStringLiteral("Claude Code chooses the repositories, then creates the branch feature/ACME-150 and a "
                                            "worktree in each."),
                             [] {});
    const auto *run = card.findChild<QAbstractButton *>(QStringLiteral("suggestedRun"));
    const auto *heading = card.findChild<QLabel *>(QStringLiteral("suggestedHeading"));
    ASSERT_NE(run, nullptr);
    const auto *tile = card.findChild<QWidget *>(QStringLiteral("suggestedTile"));
    ASSERT_NE(tile, nullptr);
    // The three widths give three layouts. At 240 the tile is above the lines and the button under
    // them, at 360 the tile moves beside the lines but the button stays under, and at 640 both
    // stand beside. One card goes through them in turn, so each step is also a change from the
    // layout before it.
    for (const int width : {240, 360, 640}) {
        SCOPED_TRACE(width);
        // Asked again in every round, because a card that has just taken its wide layout must
        // still be able to shrink to 240.
        EXPECT_LE(card.minimumSizeHint().width(), 240);
        card.resize(width, 260);
        card.show();
        // The layout has to settle before positions are read, or they could belong to the width
        // before.
        QApplication::processEvents();
        EXPECT_GE(run->width(), run->sizeHint().width()) << "the step's name is whole";
        EXPECT_GE(heading->width(), heading->sizeHint().width()) << "the heading keeps its line";
        EXPECT_TRUE(card.rect().contains(QRect(run->mapTo(&card, QPoint(0, 0)), run->size()))) << "the button lies inside the card";
        // The positions are all mapped to the card, since the widgets may have different parents.
        // The button counts as beside when it starts at or past the heading's right end, and the
        // tile counts as above when its bottom is no lower than the heading's top.
        const bool beside = run->mapTo(&card, QPoint(0, 0)).x() >= heading->mapTo(&card, QPoint(0, 0)).x() + heading->width();
        EXPECT_EQ(beside, width == 640);
        const bool tileAbove = tile->mapTo(&card, QPoint(0, 0)).y() + tile->height() <= heading->mapTo(&card, QPoint(0, 0)).y();
        EXPECT_EQ(tileAbove, width == 240);
        // Beside the lines, the tile stands at their top and the lines start just past it.
        const QPoint tileAt = tile->mapTo(&card, QPoint(0, 0));
        if (!tileAbove) {
            EXPECT_EQ(tileAt.y(), heading->mapTo(&card, QPoint(0, 0)).y()) << "the tile stands at the lines' top";
            // The gap is exactly 16: a tile at x = 20 that is 40 wide would put the heading at 76.
            EXPECT_EQ(heading->mapTo(&card, QPoint(0, 0)).x(), tileAt.x() + tile->width() + 16) << "the lines start past the tile";
        }
        savePicture(&card, QStringLiteral("ticket-suggested-card-%1").arg(width));
    }
}
