// How far a moment lies from now, rounded as a person reads the gap.
#include "core/RelativeSpan.h"

#include <gtest/gtest.h>

// Rounding happens before the unit is settled: 59 minutes 40 seconds rounds to 60 minutes, which
// is then told as 1 hour.
TEST(RelativeSpan, RoundsToTheNearestWholeUnitAndMovesUpWhenThatFillsTheNextOne)
{
    using Unit = RelativeSpan::Unit;
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    // A fixed moment keeps the cases independent of the clock and of the local time zone.
    const QDateTime now(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        const char *name;
        qint64 ahead; // seconds after now; negative before it
        RelativeSpan want;
    };
    // Halves round away from now: 912.5 days are 2.5 years of 365 days and give 3. Weeks show both
    // sides of the half: 10 / 7 is about 1.43 and gives 1, 11 / 7 is about 1.57 and gives 2. A gap
    // of zero counts as past.
    const Case cases[] = {
        {"the same moment", 0, {0, Unit::second, true}},
        {"under a minute stays in seconds", 59, {59, Unit::second, false}},
        {"a minute and a half is two", -(minute + 30), {2, Unit::minute, true}},
        {"59 minutes 40 seconds is an hour", 59 * minute + 40, {1, Unit::hour, false}},
        {"5 hours 29 minutes", -(5 * hour + 29 * minute), {5, Unit::hour, true}},
        {"23 hours 40 minutes is a day", 23 * hour + 40 * minute, {1, Unit::day, false}},
        {"a day and a half is two", -(day + 12 * hour), {2, Unit::day, true}},
        {"an invitation a second after it was sent", 7 * day - 1, {1, Unit::week, false}},
        {"6 days and 11 hours", 6 * day + 11 * hour, {6, Unit::day, false}},
        {"10 days", -10 * day, {1, Unit::week, true}},
        {"11 days", 11 * day, {2, Unit::week, false}},
        {"29 days and 23 hours is a month", 30 * day - hour, {1, Unit::month, false}},
        {"44 days", -44 * day, {1, Unit::month, true}},
        {"345 days is a year", 345 * day, {1, Unit::year, false}},
        {"two and a half years", -(912 * day + 12 * hour), {3, Unit::year, true}},
    };
    for (const Case &c : cases) {
        const RelativeSpan span = RelativeSpan::between(now.addSecs(c.ahead), now);
        // The parts are compared one by one, so a failure tells whether the count, the unit or the
        // direction is off.
        EXPECT_EQ(span.count, c.want.count) << c.name;
        EXPECT_EQ(span.unit, c.want.unit) << c.name;
        EXPECT_EQ(span.past, c.want.past) << c.name;
    }
}
