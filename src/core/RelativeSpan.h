// How far a moment lies from now, as a person reads the gap: in the largest unit that names it and
// rounded to the nearest whole one, so that an invitation sent a second ago that expires after 7
// days reads "in 1 week", not "in 6 days", and 59 minutes 40 seconds reads "1 hour".
#pragma once

#include <QDateTime>

struct RelativeSpan {
    enum class Unit { second, minute, hour, day, week, month, year };

    // Never negative; seconds only below a minute, where most texts say "now".
    qint64 count = 0;
    Unit unit = Unit::second;
    // `date` is `now` or before it.
    bool past = true;

    bool operator==(const RelativeSpan &) const = default;

    static RelativeSpan between(const QDateTime &date, const QDateTime &now);
};
