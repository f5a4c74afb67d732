// A ticket's chain: its edits, its run slot after slot with one status per step, its stored form
// and the texts that drags onto the chain strip carry.
#include "tickets/TicketChain.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using S = TicketStep;
using Status = TicketChain::Status;
using Kind = TicketChain::Status::Kind;

// Shorthands for statuses that carry no text; a failed status needs its sentence and is made with
// failedWith.
Status done()
{
    return Status::of(Kind::done);
}
Status skipped()
{
    return Status::of(Kind::skipped);
}
Status stopped()
{
    return Status::of(Kind::stopped);
}

// What the slot operation does, in order, for one slot; then it returns.
struct Action {
    enum class Does { report, cancel, stopAfterCurrent };
    Does does = Does::report;
    // Counts within the running slot, not along the whole chain.
    int index = 0;
    // Nothing here means that the step succeeded; a text is the reason for its failure.
    std::optional<QString> failure;
};

Action reports(int index, std::optional<QString> failure = std::nullopt)
{
    return Action{Action::Does::report, index, std::move(failure)};
}
// The index and failure of these two actions are not read.
const Action cancels{Action::Does::cancel, 0, std::nullopt};
const Action stopsAfterThis{Action::Does::stopAfterCurrent, 0, std::nullopt};

// One scripted run: the script holds a list of actions for each slot, while the wanted statuses
// run flat over all steps of the chain.
struct RunCase {
    const char *name;
    QList<QList<Action>> script;
    QList<Status> want;
    // How many slots the chain asked to run.
    int slotsRun;
};

// Four steps in three slots, at chain positions 0, 1 and 2, and 3. Reporting index 1 in the second
// slot therefore settles position 2, overengineer.
const ChainSlots threeSlots{{S::investigate}, {S::review, S::overengineer}, {S::fix}};

class ChainRun : public ::testing::TestWithParam<RunCase>
{
};

// Plays one script through a real chain. The operation never suspends, so the whole run is over
// when start returns and the checks after it need no waiting.
TEST_P(ChainRun, EndsWithOneStatusPerStep)
{
    const RunCase &c = GetParam();
    TicketChain chain;
    chain.setChainSlots(threeSlots);
    int changes = 0;
    int ends = 0;
    chain.setOnChange([&] { ++changes; });
    chain.setOnEnd([&] { ++ends; });
    QList<QList<TicketStep>> asked;
    chain.start([&](QList<TicketStep> steps, TicketChain::Report report, CancellationToken) -> QCoro::Task<> {
        // Read before the append, so it is the number of the slot now running, starting at 0.
        const qsizetype slot = asked.size();
        asked.append(steps);
        // Every step of the slot runs while its slot does.
        EXPECT_EQ(chain.runningIndex(), std::optional<int>(int(chain.steps().indexOf(steps.first()))));
        // value() gives an empty list for a slot the script does not cover, so such a slot returns
        // without reporting.
        for (const Action &action : c.script.value(slot)) {
            if (action.does == Action::Does::report)
                report(action.index, action.failure);
            else if (action.does == Action::Does::cancel)
                chain.cancel();
            else
                chain.stopAfterCurrent();
        }
        // Makes the lambda a coroutine although it awaits nothing.
        co_return;
    });
    EXPECT_FALSE(chain.isRunning());
    EXPECT_FALSE(chain.stopsAfterCurrent());
    EXPECT_EQ(chain.statuses(), c.want);
    // Compares the steps handed over as well as the number of slots, so a skipped slot must never
    // have been asked to run.
    EXPECT_EQ(asked, threeSlots.first(c.slotsRun));
    // The end is announced exactly once, whether the run finished, failed, was cancelled or was
    // stopped early.
    EXPECT_EQ(ends, 1);
    EXPECT_GT(changes, 0);
    // A report after the run changes nothing.
    const QList<Status> after = chain.statuses();
    chain.report(0, QStringLiteral("late"));
    EXPECT_EQ(chain.statuses(), after);
}

// In the failing case the second slot reports index 0 as failed and index 1 as done. Both statuses
// stand, at positions 1 and 2, but the third slot never starts and fix is skipped. After a cancel,
// a report no longer counts: overengineer stays stopped although its report follows. After a stop
// that lets the slot end, the report still counts and investigate is done.
INSTANTIATE_TEST_SUITE_P(
    Script, ChainRun,
    ::testing::Values(
        RunCase{"AllDone", {{reports(0)}, {reports(1), reports(0)}, {reports(0)}}, {done(), done(), done(), done()}, 3},
        RunCase{"FailInASlotEndsAfterIt",
                {{reports(0)}, {reports(0, QStringLiteral("Review found no diff.")), reports(1)}, {reports(0)}},
                {done(), Status::failedWith(QStringLiteral("Review found no diff.")), done(), skipped()},
                2},
        RunCase{"CancelDuringASlotStopsItsRunningSteps",
                {{reports(0)}, {reports(0), cancels, reports(1)}, {reports(0)}},
                {done(), done(), stopped(), skipped()},
                2},
        RunCase{"StopAfterCurrentLetsTheSlotEnd",
                {{stopsAfterThis, reports(0)}, {reports(0), reports(1)}},
                {done(), skipped(), skipped(), skipped()},
                1},
        RunCase{"AnUnreportedStepFailsWithASentence",
                {{reports(0)}, {reports(1)}, {reports(0)}},
                {done(), Status::failedWith(TicketChain::unreportedText), done(), skipped()},
                2},
        RunCase{"ReportsOutOfRangeAreIgnored",
                {{reports(-1), reports(5), reports(0)}, {reports(0), reports(1)}, {reports(0)}},
                {done(), done(), done(), done()},
                3}),
    [](const auto &info) { return std::string(info.param.name); });

// Keeps a slot open to look at the chain in the middle of a run, which the scripted cases cannot
// do.
TEST(Chain, WaitsForItsSlotAndStopsWhenCancelledMeanwhile)
{
    TicketChain chain;
    chain.setChainSlots({{S::investigate}, {S::fix}});
    Latch slotEnds;
    // Takes the report function out of the operation, so the test can report while the slot is
    // suspended.
    TicketChain::Report held;
    bool sawCancel = false;
    chain.start([&](QList<TicketStep>, TicketChain::Report report, CancellationToken cancellation) -> QCoro::Task<> {
        held = report;
        co_await slotEnds.wait();
        // Read only after the wait, so it shows a cancel that came while the slot was suspended.
        sawCancel = cancellation.isCancelled();
    });
    EXPECT_TRUE(chain.isRunning());
    EXPECT_EQ(chain.statuses(), (QList<Status>{Status::of(Kind::running), Status::of(Kind::waiting)}));
    // Edits and a second start are refused during the run.
    chain.insertSlot(S::review, 0);
    chain.removeSlot(0);
    chain.start([](QList<TicketStep>, TicketChain::Report, CancellationToken) -> QCoro::Task<> { co_return; });
    EXPECT_EQ(chain.chainSlots(), (ChainSlots{{S::investigate}, {S::fix}}));

    // The order matters: cancelling before the latch opens means the slot ends as a cancelled one.
    // The report in between says that the step succeeded, yet its status becomes stopped.
    chain.cancel();
    held(0, std::nullopt);
    slotEnds.release();
    // The operation resumes and the chain winds up in its own time, so the end is awaited.
    ASSERT_TRUE(eventually([&] { return !chain.isRunning(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(chain.statuses(), (QList<Status>{stopped(), skipped()}));
}

TEST(Chain, EditsFollowTheSlotRulesAndClearTheStatuses)
{
    TicketChain chain;
    int changes = 0;
    chain.setOnChange([&] { ++changes; });
    // Positions outside the chain are clamped: -3 inserts at the front and 9 at the end.
    chain.insertSlot(S::investigate, -3);
    chain.insertSlot(S::fix, 9);
    EXPECT_EQ(chain.chainSlots(), (ChainSlots{{S::investigate}, {S::fix}}));
    // Review may join investigate, but implement may not, and review may not join fix. Slot 2 does
    // not exist, so nothing can be added to it.
    EXPECT_TRUE(chain.canAdd(S::review, 0));
    EXPECT_FALSE(chain.canAdd(S::implement, 0));
    EXPECT_FALSE(chain.canAdd(S::review, 1));
    EXPECT_FALSE(chain.canAdd(S::review, 2));
    chain.add(S::review, 0);
    EXPECT_FALSE(chain.canAdd(S::review, 0));
    // Adding a step the slot already holds changes nothing.
    chain.add(S::review, 0);
    EXPECT_EQ(chain.chainSlots(), (ChainSlots{{S::investigate, S::review}, {S::fix}}));
    EXPECT_GT(changes, 0);

    // One status for each of the three steps; the insert below drops them all, since they no
    // longer match the chain.
    chain.setStatuses({done(), done(), done()});
    chain.insertSlot(S::comment, 1);
    EXPECT_TRUE(chain.statuses().isEmpty());
    // The chain is now investigate with review, then comment, then fix. Target 5 is clamped to the
    // end, and -1 below brings the slot back to the front.
    chain.moveSlot(0, 5);
    EXPECT_EQ(chain.chainSlots(), (ChainSlots{{S::comment}, {S::fix}, {S::investigate, S::review}}));
    chain.moveSlot(2, -1);
    EXPECT_EQ(chain.chainSlots(), (ChainSlots{{S::investigate, S::review}, {S::comment}, {S::fix}}));
    // Neither slot 3 nor slot 7 exists among the three, so both calls do nothing.
    chain.moveSlot(3, 0);
    chain.removeSlot(7);
    EXPECT_EQ(chain.chainSlots().size(), 3);

    // Eight steps is the most; moving and removing still work then.
    for (int i = 0; i < 4; ++i)
        chain.insertSlot(S::notify, 0);
    EXPECT_EQ(chain.steps().size(), 8);
    chain.insertSlot(S::notify, 0);
    // Four inserts at the front have pushed investigate and review to slot 4. The limit counts
    // steps, not slots, so adding to an existing slot is refused too.
    chain.add(S::overengineer, 4);
    EXPECT_EQ(chain.steps().size(), 8);
    chain.moveSlot(0, 9);
    // The slot removed is one of the single notify steps, which takes the chain from eight steps
    // to seven.
    chain.removeSlot(0);
    EXPECT_EQ(chain.steps().size(), 7);
}

TEST(Chain, NormalizesSlotsToEightStepsWithoutRepeatsOrEmptySlots)
{
    // A repeat within a slot is dropped, with the first one kept in its place, and the empty slot
    // disappears. The same step may stand in several slots, as the next cases show.
    EXPECT_EQ(TicketChain::normalized({{S::review, S::review, S::investigate}, {}, {S::fix}}),
              (ChainSlots{{S::review, S::investigate}, {S::fix}}));
    ChainSlots ten;
    for (int i = 0; i < 10; ++i)
        ten.append({S::comment});
    EXPECT_EQ(TicketChain::normalized(ten), ten.first(8));
    // Seven slots of one step leave room for one more, so the last slot is cut to its first step,
    // not dropped whole.
    EXPECT_EQ(TicketChain::normalized({{S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix},
                                       {S::investigate, S::review, S::overengineer}}),
              (ChainSlots{{S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::fix}, {S::investigate}}));
}

QJsonObject jsonObject(const char *text)
{
    // Text that does not parse gives an empty object and no failure here, so a typo in a case
    // looks like missing members.
    return QJsonDocument::fromJson(text).object();
}

TEST(ChainRecord, KeepsWhereARunStoppedAndReadsBackWhatItWrote)
{
    // A chain without steps has nothing to store.
    TicketChain empty;
    EXPECT_FALSE(empty.record());

    TicketChain chain;
    chain.setChainSlots({{S::investigate}, {S::review}, {S::fix}});
    const QUuid saved = QUuid::createUuid();
    chain.setSavedID(saved);
    chain.setStatuses({done(), Status::of(Kind::running), Status::of(Kind::waiting)});
    const std::optional<TicketChain::Record> record = chain.record();
    ASSERT_TRUE(record);
    // A stored run cannot go on, so the running step is kept as interrupted and the waiting one as
    // skipped; the finished step stays done.
    EXPECT_EQ(record->statuses, (QList<Status>{done(), Status::of(Kind::interrupted), skipped()}));

    const QJsonObject written = record->toJson();
    EXPECT_EQ(written.value(QStringLiteral("savedID")).toString(), saved.toString(QUuid::WithoutBraces).toUpper());
    // The flat "steps" list is still read, as the next test shows, but no longer written.
    EXPECT_FALSE(written.contains(QStringLiteral("steps")));
    EXPECT_EQ(TicketChain::Record::fromJson(written).value(), *record);

    // Statuses kept open the restored chain even when it was stored closed.
    const TicketChain restored(*record);
    EXPECT_TRUE(restored.isOpen());
    EXPECT_FALSE(restored.isRunning());
    EXPECT_EQ(restored.statuses(), record->statuses);
    EXPECT_EQ(restored.savedID(), std::optional(saved));
}

TEST(ChainRecord, ReadsOlderFormsAndDropsStatusesThatDoNotFit)
{
    // In the flat form each number becomes a slot of its own.
    const auto legacy = TicketChain::Record::fromJson(jsonObject(R"({"steps": [1, 2], "statuses": [], "isOpen": false})"));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->chainSlots, (ChainSlots{{S::prepare}, {S::investigate}}));

    // Two steps with one status: the record is still read, and it is the chain built from it that
    // drops the statuses. With none left, the stored "isOpen" decides, and the chain is closed.
    const auto mismatched =
        TicketChain::Record::fromJson(jsonObject(R"({"slots": [[2], [4]], "statuses": [{"done": {}}], "isOpen": false})"));
    ASSERT_TRUE(mismatched);
    const TicketChain chain(*mismatched);
    EXPECT_TRUE(chain.statuses().isEmpty());
    EXPECT_FALSE(chain.isOpen());

    // Refused in turn for missing statuses, an unknown step number and a missing "isOpen".
    EXPECT_FALSE(TicketChain::Record::fromJson(jsonObject(R"({"slots": [[2]], "isOpen": true})")));
    EXPECT_FALSE(TicketChain::Record::fromJson(jsonObject(R"({"slots": [[42]], "statuses": [], "isOpen": true})")));
    EXPECT_FALSE(TicketChain::Record::fromJson(jsonObject(R"({"slots": [[2]], "statuses": []})")));
    // Numbers that are not a whole step, or far outside any integer, name no step.
    for (const std::string step : {"2.5", "1e300", "-1e300", "1e400", "9223372036854775808"}) {
        const std::string record = R"({"slots": [[)" + step + R"(]], "statuses": [], "isOpen": true})";
        EXPECT_FALSE(TicketChain::Record::fromJson(jsonObject(record.c_str()))) << step;
    }
}

TEST(ChainStatus, ReadsExactlyOneKnownMember)
{
    struct Case {
        const char *json;
        std::expected<Status, QString> want;
    };
    const QString oneKey = QStringLiteral("Invalid number of keys found, expected one.");
    // Only known names are counted, so "later" beside "done" does no harm, while no known name or
    // two of them is an error.
    const Case cases[] = {
        {R"({"done": {}, "later": {}})", done()},
        {R"({"failed": {"_0": "No worktree."}})", Status::failedWith(QStringLiteral("No worktree."))},
        {R"({"interrupted": {}})", Status::of(Kind::interrupted)},
        {R"({})", std::unexpected(oneKey)},
        {R"({"done": {}, "skipped": {}})", std::unexpected(oneKey)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Status::fromJson(jsonObject(c.json)), c.want);
    }
    // A failure must bring its text, and a member's value must be an object.
    EXPECT_FALSE(Status::fromJson(jsonObject(R"({"failed": {}})")));
    EXPECT_FALSE(Status::fromJson(jsonObject(R"({"done": true})")));
    EXPECT_EQ(Status::fromJson(Status::failedWith(QStringLiteral("x")).toJson()), Status::failedWith(QStringLiteral("x")));
}

TEST(ChainDragText, ParsesOnlyItsOwnTwoForms)
{
    struct Case {
        const char *text;
        std::optional<ChainDrag> want;
    };
    // The field a drag does not use still counts in the comparison, so a step drag expects index 0
    // and a slot drag expects prepare.
    const auto step = [](TicketStep s) { return ChainDrag{ChainDrag::Kind::step, s, 0}; };
    const auto slot = [](qint64 i) { return ChainDrag{ChainDrag::Kind::slot, TicketStep::prepare, i}; };
    // Step numbers outside 1 to 9 are refused, but a slot number may be negative: parsing does not
    // know the chain's length. A plus sign and extra colons in front are accepted; blanks, another
    // letter case and numbers beyond 64 bits are not.
    const Case cases[] = {
        {"mirelo-step:9", step(S::fix)},
        {"mirelo-step:4", step(S::review)},
        {"mirelo-step:+3", step(S::implement)},
        {"::mirelo-step:2", step(S::investigate)},
        {"mirelo-chain:2", slot(2)},
        {"mirelo-chain:-1", slot(-1)},
        {"mirelo-step:10", std::nullopt},
        {"mirelo-step:0", std::nullopt},
        {"mirelo-step:4:5", std::nullopt},
        {"mirelo-step:", std::nullopt},
        {"mirelo-step", std::nullopt},
        {":4", std::nullopt},
        {"mirelo-step: 4", std::nullopt},
        {"mirelo-step:4 ", std::nullopt},
        {"mirelo-step:x", std::nullopt},
        {"mirelo-step:-", std::nullopt},
        {"Mirelo-step:4", std::nullopt},
        {"mirelo-chain:99999999999999999999", std::nullopt},
        {"other:1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChainDrag::parse(QString::fromUtf8(c.text)), c.want);
    }
    // Whatever stepPayload writes for a step must parse back to the same step, so the two have to
    // change together.
    for (const TicketStep s : allTicketSteps)
        EXPECT_EQ(ChainDrag::parse(ChainDrag::stepPayload(s)), step(s));
    EXPECT_EQ(ChainDrag::slotPayload(0), QStringLiteral("mirelo-chain:0"));
}

} // namespace
