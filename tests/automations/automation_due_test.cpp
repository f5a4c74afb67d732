// When an automation's list is due, on a clock the test sets, in two time zones whose clocks change
// on different days: a scheduled automation reads once a day at the first check at or after its time,
// on the days it keeps, never catching up an earlier day; a list read on entering tickets waits 300
// seconds between readings, and so does a scheduled one after a failed reading; a clock set back does
// not hold a reading back; a time that a clock change skips fires at the first time after it, and a
// time that comes twice fires at its first coming.
#include "automations/runner/AutomationRunner.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

struct Zone
{
    const char *name;
    // A day whose 02:30 the clock skips, and when it reads 03:00 that day in UTC.
    QDate gapDay;
    QDateTime gapFiresUtc;
    // A day whose `foldTime` comes twice, and its first coming in UTC.
    QDate foldDay;
    QTime foldTime;
    QDateTime foldFirstUtc;
};

const Zone zones[] = {
    {"Europe/Berlin", QDate(2026, 3, 29), QDateTime(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc()),
     QDate(2026, 10, 25), QTime(2, 30), QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc())},
    {"America/New_York", QDate(2026, 3, 8), QDateTime(QDate(2026, 3, 8), QTime(7, 0), QTimeZone::utc()),
     QDate(2026, 11, 1), QTime(1, 30), QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc())},
};

class AutomationDue : public ::testing::TestWithParam<Zone>
{
protected:
    QTimeZone zone() const { return QTimeZone(QByteArray(GetParam().name)); }
    // 2026-03-02 is a Monday.
    QDateTime at(int day, QTime time) const { return QDateTime(QDate(2026, 3, day), time, zone()); }

    static Automation scheduled(bool weekdaysOnly, int minute)
    {
        Automation automation;
        automation.id = QUuid::createUuid();
        automation.trigger = Automation::Schedule{weekdaysOnly, minute};
        return automation;
    }
};

} // namespace

TEST_P(AutomationDue, AScheduleReadsOnceADayAtTheFirstCheckAtOrAfterItsTimeOnTheDaysItKeeps)
{
    ASSERT_TRUE(zone().isValid());
    struct Case
    {
        const char *what;
        std::optional<QDateTime> scheduledAt;
        QDateTime now;
        bool due;
        std::optional<QString> failure = std::nullopt;
        std::optional<QDateTime> checkedAt = std::nullopt;
    };
    const QDateTime lastFriday = at(2, QTime(9, 0)).addDays(-3);
    const Case cases[] = {
        {"ten seconds early", lastFriday, at(2, QTime(8, 59, 50)), false},
        {"on the minute", lastFriday, at(2, QTime(9, 0)), true},
        {"never read before", std::nullopt, at(2, QTime(9, 0, 30)), true},
        {"later the same day, read at nine", at(2, QTime(9, 0)), at(2, QTime(15, 0)), false},
        {"on a Saturday", lastFriday, at(7, QTime(10, 0)), false},
        {"asleep from eight to two: read on waking", lastFriday, at(2, QTime(14, 0)), true},
        {"Monday missed, Tuesday before nine", lastFriday, at(3, QTime(8, 0)), false},
        {"Monday missed, Tuesday at nine", lastFriday, at(3, QTime(9, 0)), true},
        {"switched on at ten: not that day", at(2, QTime(10, 0)), at(2, QTime(11, 0)), false},
        {"switched on at ten: the next day at nine", at(2, QTime(10, 0)), at(3, QTime(9, 0)), true},
        {"switched on at eight: the same day at nine", at(2, QTime(8, 0)), at(2, QTime(9, 0)), true},
        {"failed at nine, 299 seconds later", lastFriday, at(2, QTime(9, 4, 59)), false, QStringLiteral("Bad gateway"),
         at(2, QTime(9, 0))},
        {"failed at nine, 300 seconds later", lastFriday, at(2, QTime(9, 5)), true, QStringLiteral("Bad gateway"),
         at(2, QTime(9, 0))},
        {"failed and the clock set back two hours", lastFriday, at(2, QTime(9, 30)), true, QStringLiteral("Bad gateway"),
         at(2, QTime(11, 30))},
        {"read at half past nine, the clock set back two hours", at(2, QTime(9, 30)), at(2, QTime(9, 10)), false},
        {"stamped tomorrow by a clock that ran ahead", at(3, QTime(9, 30)), at(2, QTime(9, 10)), true},
    };
    for (const Case &test : cases) {
        Automation automation = scheduled(true, 540);
        automation.scheduledAt = test.scheduledAt;
        automation.failure = test.failure;
        automation.checkedAt = test.checkedAt;
        EXPECT_EQ(AutomationRunner::isDue(automation, test.now, english), test.due) << test.what;
    }
    // Every day keeps the weekend too.
    Automation everyDay = scheduled(false, 540);
    everyDay.scheduledAt = lastFriday;
    EXPECT_TRUE(AutomationRunner::isDue(everyDay, at(7, QTime(10, 0)), english));
}

TEST_P(AutomationDue, AListReadOnEnteringTicketsWaitsThreeHundredSecondsUnlessTheClockWentBack)
{
    Automation enters;
    EXPECT_TRUE(AutomationRunner::isDue(enters, at(2, QTime(12, 0)), english)) << "never read";
    enters.checkedAt = at(2, QTime(12, 0));
    EXPECT_FALSE(AutomationRunner::isDue(enters, at(2, QTime(12, 4, 59)), english));
    EXPECT_TRUE(AutomationRunner::isDue(enters, at(2, QTime(12, 5)), english));
    EXPECT_TRUE(AutomationRunner::isDue(enters, at(2, QTime(10, 0)), english)) << "a reading stamped later than now";
}

TEST_P(AutomationDue, ASkippedTimeFiresAtTheFirstTimeAfterItAndARepeatedOneAtItsFirstComing)
{
    const Zone &zoneCase = GetParam();
    const Automation::Schedule gap{false, 150};
    EXPECT_EQ(gap.momentOn(zoneCase.gapDay, zone()), zoneCase.gapFiresUtc);
    EXPECT_EQ(gap.momentOn(zoneCase.gapDay, zone())->toTimeZone(zone()).time(), QTime(3, 0));
    EXPECT_EQ(gap.nextRun(QDateTime(zoneCase.gapDay, QTime(0, 0), zone()), english), zoneCase.gapFiresUtc);

    const Automation::Schedule fold{false, zoneCase.foldTime.hour() * 60 + zoneCase.foldTime.minute()};
    const QDateTime first = *fold.momentOn(zoneCase.foldDay, zone());
    EXPECT_EQ(first, zoneCase.foldFirstUtc);
    Automation automation = scheduled(false, fold.minute);
    automation.scheduledAt = first.addDays(-1);
    EXPECT_FALSE(AutomationRunner::isDue(automation, first.addSecs(-1), english));
    EXPECT_TRUE(AutomationRunner::isDue(automation, first, english));
    // Read at the first coming, the second one an hour later does not read again.
    automation.scheduledAt = first;
    EXPECT_FALSE(AutomationRunner::isDue(automation, first.addSecs(3600), english));
    EXPECT_EQ(first.addSecs(3600).toTimeZone(zone()).time(), zoneCase.foldTime) << "the hour came again";
}

INSTANTIATE_TEST_SUITE_P(Zones, AutomationDue, ::testing::ValuesIn(zones),
                         [](const ::testing::TestParamInfo<Zone> &info) {
                             return QString::fromLatin1(info.param.name).replace(QLatin1Char('/'), QLatin1Char('_')).toStdString();
                         });
