// A time limit as a sentence says it: "1 second", "45 seconds", "a minute", "10 minutes"; a part of
// a second counts as a whole one.
#pragma once

#include <QString>

#include <chrono>

inline QString durationText(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    if (seconds == 60)
        return QStringLiteral("a minute");
    if (seconds > 60 && seconds % 60 == 0)
        return QStringLiteral("%1 minutes").arg(seconds / 60);
    return QString::number(seconds) + (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}
