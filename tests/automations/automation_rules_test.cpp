// The automation value: its name rule, its schedule, what a reading of its list queues, the life and
// trimming of its runs, and the runs cut off by a quit.
#include "automations/Automation.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// A fixed instant, so readings and runs can be compared for equality; later readings are written
// as offsets from it.
const QDateTime moment(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

// Keys run from `from` to `from + count - 1`, in list order: `listed(2, 3)` gives ABC-3 and ABC-4.
std::vector<Automation::Listed> listed(int count, int from = 1)
{
    std::vector<Automation::Listed> tickets;
    for (int n = from; n < from + count; ++n)
        tickets.push_back({QStringLiteral("ABC-%1").arg(n), QStringLiteral("Ticket %1").arg(n)});
    return tickets;
}

// Keeps the order of the runs, so comparing the keys checks their places in the queue as well.
QStringList keysOf(const std::vector<Automation::Run> &runs)
{
    QStringList keys;
    for (const Automation::Run &run : runs)
        keys.append(run.key);
    return keys;
}

Automation::Run finished(const QString &key)
{
    return {QUuid::createUuid(), key, key, moment, Automation::Run::Outcome::done()};
}

} // namespace

TEST(AutomationRules, ANameIsTrimmedAndHoldsOneToSixtyCharactersAsAReaderCountsThem)
{
    // One letter to a reader but two UTF-16 units, so sixty of them have a `QString::size()` of
    // 120 and must still pass. A limit measured by `size()` would refuse them.
    const QString accented = QStringLiteral("e\u0301");
    const struct Case
    {
        const char *name;
        QString input;
        std::optional<QString> want;
    } cases[] = {
        {"blanks and a line break around", QStringLiteral("  Triage bugs \n"), QStringLiteral("Triage bugs")},
        {"blanks only", QStringLiteral(" \t\n "), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"sixty", QString(60, u'a'), QString(60, u'a')},
        {"sixty-one", QString(61, u'a'), std::nullopt},
        {"sixty accented letters of two code points each", accented.repeated(60), accented.repeated(60)},
        {"sixty-one of them", accented.repeated(61), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Automation::validName(c.input), c.want) << c.name;
}

TEST(AutomationRules, AScheduleNamesItsDaysAndTimeAndFiresStrictlyLaterOnTheDaysItKeeps)
{
    // The second field counts minutes from midnight: 545 is 9 * 60 + 5, and 1439 is the last
    // minute of the day.
    EXPECT_EQ((Automation::Schedule{true, 545}).summary(), QStringLiteral("Weekdays at 09:05"));
    EXPECT_EQ((Automation::Schedule{false, 0}).summary(), QStringLiteral("Every day at 00:00"));
    EXPECT_EQ((Automation::Schedule{false, 1439}).summary(), QStringLiteral("Every day at 23:59"));

    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QTimeZone zone = QTimeZone::utc();
    // Nine o'clock has passed on this Friday, so the search starts with the next day: Saturday the
    // 7th when each day counts, Monday the 9th on weekdays.
    const QDateTime friday(QDate(2026, 3, 6), QTime(18, 0), zone);
    EXPECT_EQ((Automation::Schedule{true, 540}).nextRun(friday, english),
              QDateTime(QDate(2026, 3, 9), QTime(9, 0), zone))
        << "the weekend is skipped";
    EXPECT_EQ((Automation::Schedule{false, 540}).nextRun(friday, english),
              QDateTime(QDate(2026, 3, 7), QTime(9, 0), zone));
    const QDateTime tuesdayAtNine(QDate(2026, 3, 3), QTime(9, 0), zone);
    EXPECT_EQ((Automation::Schedule{false, 540}).nextRun(tuesdayAtNine, english),
              QDateTime(QDate(2026, 3, 4), QTime(9, 0), zone))
        << "strictly later: not the moment itself";
    // 541 is 09:01, one minute after the given moment, so the same day still qualifies.
    EXPECT_EQ((Automation::Schedule{false, 541}).nextRun(tuesdayAtNine, english),
              QDateTime(QDate(2026, 3, 3), QTime(9, 1), zone));
    // 1440 is the first value out of range. It gives no run at all and does not roll over to the
    // next midnight.
    EXPECT_EQ((Automation::Schedule{false, 1440}).nextRun(tuesdayAtNine, english), std::nullopt)
        << "a minute past the day names no time";
}

TEST(AutomationRules, AQuietReadingRecordsTheTicketsAsKnownAndQueuesNothing)
{
    Automation automation;
    automation.quietRead = true;
    // An earlier failure is planted here so that the test sees a successful reading clear it.
    automation.failure = QStringLiteral("Jira did not answer.");
    automation.recordRead(listed(3), moment);
    EXPECT_EQ(automation.known, (QStringList{"ABC-1", "ABC-2", "ABC-3"}));
    EXPECT_TRUE(automation.runs.empty());
    EXPECT_FALSE(automation.quietRead);
    EXPECT_EQ(automation.checkedAt, moment);
    EXPECT_EQ(automation.failure, std::nullopt);
    EXPECT_EQ(automation.scheduledAt, std::nullopt) << "only a scheduled automation notes when it ran";

    // The list now holds ABC-3 and ABC-4. ABC-3 is known from the quiet reading, and the flag was
    // cleared by that reading, so ABC-4 is queued in the normal way.
    automation.recordRead(listed(2, 3), moment.addSecs(300));
    EXPECT_EQ(keysOf(automation.runs), (QStringList{"ABC-4"})) << "only the ticket that entered since";
}

TEST(AutomationRules, AReadingQueuesTenRunsInListOrderAndEveryKeyBecomesKnown)
{
    Automation automation;
    automation.recordRead(listed(15), moment);
    ASSERT_EQ(automation.runs.size(), 10u);
    EXPECT_EQ(automation.runs.front().key, QStringLiteral("ABC-1"));
    EXPECT_EQ(automation.runs.back().key, QStringLiteral("ABC-10"));
    EXPECT_EQ(automation.known.size(), 15);
    EXPECT_EQ(automation.waitingRuns(), 10);
    // Waiting runs are taken from the back, where the oldest ones end up because later readings
    // queue at the front. Within one reading this means that the last queued ticket goes first.
    EXPECT_EQ(automation.nextWaitingRun()->key, QStringLiteral("ABC-10"))
        << "the waiting run nearest the end of the list";
    EXPECT_EQ(automation.runningRun(), std::nullopt);

    // ABC-11 to ABC-15 got no run but were recorded as known, so the same list read again finds
    // nothing new.
    automation.recordRead(listed(15), moment.addSecs(300));
    EXPECT_EQ(automation.runs.size(), 10u) << "the five after the tenth never get a run";
}

TEST(AutomationRules, AScheduledReadingSkipsTicketsThatWaitOrRunAlready)
{
    Automation automation;
    automation.trigger = Automation::Schedule{false, 540};
    // An automation that runs on entering tickets would pass over this key. The schedule queues it
    // all the same and leaves `known` as it was.
    automation.known = {QStringLiteral("ABC-1")};
    automation.recordRead(listed(2), moment);
    EXPECT_EQ(keysOf(automation.runs), (QStringList{"ABC-1", "ABC-2"})) << "known keys do not matter here";
    EXPECT_EQ(automation.scheduledAt, moment);
    // This leaves ABC-1 waiting and ABC-2 running, one of each open state, before the list is read
    // again.
    automation.setOutcome(automation.runs[1].id, Automation::Run::Outcome::running(), moment);

    automation.recordRead(listed(3), moment.addDays(1));
    EXPECT_EQ(keysOf(automation.runs), (QStringList{"ABC-3", "ABC-1", "ABC-2"}))
        << "queued runs go to the front; the waiting and the running ticket get no second run";
    EXPECT_EQ(automation.known, (QStringList{"ABC-1"}));
}

TEST(AutomationRules, AnOutcomeChangeKeepsTheTwentyNewestFinishedRunsAndEveryOpenOne)
{
    Automation automation;
    for (int n = 1; n <= 3; ++n)
        automation.runs.push_back(Automation::Run::queued({QStringLiteral("W-%1").arg(n), QString()}, moment));
    for (int n = 1; n <= 25; ++n)
        automation.runs.push_back(finished(QStringLiteral("F-%1").arg(n)));
    // The id is copied first, because the call below also trims the list that holds the run.
    const QUuid started = automation.runs[1].id;
    automation.setOutcome(started, Automation::Run::Outcome::running(), moment.addSecs(60));

    // Three open runs and 25 finished ones make 28. Trimming keeps the three and the first twenty
    // finished, F-1 to F-20, since the newest stand at the front.
    ASSERT_EQ(automation.runs.size(), 23u);
    EXPECT_EQ(automation.runs[1].outcome, Automation::Run::Outcome::running());
    EXPECT_EQ(automation.runs[1].at, moment.addSecs(60));
    EXPECT_EQ(automation.waitingRuns(), 2);
    EXPECT_EQ(automation.runs.back().key, QStringLiteral("F-20"));

    // A full copy, so the comparison would also notice a changed time or a trimmed run.
    const std::vector<Automation::Run> before = automation.runs;
    automation.setOutcome(QUuid::createUuid(), Automation::Run::Outcome::done(), moment);
    EXPECT_EQ(automation.runs, before) << "a run that is gone changes nothing";
}

TEST(AutomationRules, AtStartARunningRunFailedBecauseTheApplicationQuit)
{
    Automation automation;
    automation.runs = {Automation::Run::queued({QStringLiteral("ABC-1"), QString()}, moment),
                       Automation::Run::queued({QStringLiteral("ABC-2"), QString()}, moment)};
    // Set directly and not through `setOutcome`, so `at` keeps the queueing time and the check
    // below can show that `markInterrupted` leaves it alone.
    automation.runs[0].outcome = Automation::Run::Outcome::running();
    const std::vector<Automation> after = Automation::markInterrupted({automation});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].runs[0].outcome, Automation::Run::Outcome::failed(QStringLiteral("Mirelo quit during the chain.")));
    EXPECT_EQ(after[0].runs[0].at, moment);
    EXPECT_EQ(after[0].runs[1].outcome, Automation::Run::Outcome::waiting());
}
