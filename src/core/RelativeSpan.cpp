#include "core/RelativeSpan.h"

#include <algorithm>

namespace {

// `span` in `unit`s of that many seconds, a half and more counting as a whole one.
qint64 rounded(qint64 span, qint64 unit)
{
    return (span + unit / 2) / unit;
}

} // namespace

RelativeSpan RelativeSpan::between(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = past ? seconds : -seconds;
    if (span < 60)
        return {span, Unit::second, past};
    // Each unit holds until its rounded count would reach the next unit; the next then takes over.
    if (const qint64 minutes = rounded(span, 60); minutes < 60)
        return {minutes, Unit::minute, past};
    if (const qint64 hours = rounded(span, 3600); hours < 24)
        return {hours, Unit::hour, past};
    const qint64 days = rounded(span, 86400);
    if (days < 7)
        return {days, Unit::day, past};
    if (days < 30)
        return {rounded(days, 7), Unit::week, past};
    if (const qint64 months = rounded(days, 30); months < 12)
        return {months, Unit::month, past};
    return {std::max<qint64>(1, rounded(days, 365)), Unit::year, past};
}
