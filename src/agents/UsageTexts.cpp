/*
 * Words the usage figures and picks the windows worth showing. Nothing here reads the clock or
 * keeps state: the caller passes `now`, and the same input gives the same text. `duration` is the
 * base of the time texts, and `durationChangesIn` has to follow its thresholds, or
 * `gaugesChangeIn` would name the wrong moment for a refresh.
 */
#include "agents/UsageTexts.h"

#include <QLocale>

#include <algorithm>

#include <limits>

namespace UsageTexts {

QString duration(qint64 seconds)
{
    // Part minutes are dropped, and zero or negative seconds also give "1m".
    const qint64 minutes = std::max<qint64>(1, seconds / 60);
    // 190800 seconds are 3180 minutes: 2 days with 300 minutes left, so "2d 5h".
    if (minutes >= 1440)
        return QStringLiteral("%1d %2h").arg(minutes / 1440).arg(minutes % 1440 / 60);
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

qint64 durationChangesIn(qint64 seconds)
{
    // From a day on the words count hours; below, minutes.
    const qint64 unit = seconds >= 86400 ? 3600 : 60;
    // The extra second steps past the boundary: 150 seconds read "2m", and 31 seconds later the
    // remaining 119 read "1m". The result is at least 1, even for a time already past.
    return seconds > 0 ? seconds % unit + 1 : 1;
}

QString durationBetween(const QDateTime &from, const QDateTime &to)
{
    // Milliseconds since the epoch fit 64 bits for every date Qt holds, so the seconds never overflow.
    return duration(from.secsTo(to));
}

QString windowLabel(const AgentUsage::Window &window)
{
    switch (window.minutes) {
    case 300:
        return QStringLiteral("Session");
    case 10080:
        return QStringLiteral("Weekly");
    default:
        return QStringLiteral("Limit");
    }
}

QString freshness(const QDateTime &updated, const QDateTime &now)
{
    // An `updated` later than `now` gives a negative age and reads as just now.
    const qint64 age = updated.secsTo(now);
    if (age < 60)
        return QStringLiteral("Updated just now");
    return QStringLiteral("Updated %1 ago").arg(duration(age));
}

QString gaugeAccessibleName(AgentKind kind, const AgentUsage::Window &window, const QDateTime &now)
{
    return QStringLiteral("%1: %2% used, resets in %3")
        .arg(agentKindDisplayName(kind))
        .arg(window.percent)
        .arg(durationBetween(now, window.resetsAt));
}

QString cost(double dollars)
{
    // Four decimals keep small costs apart: 0.0421 would shrink to 0.04 with two.
    return QLatin1Char('$') + QString::number(dollars, 'f', dollars < 1.0 ? 4 : 2);
}

QString spendSummary(const AgentUsage::Spend &spend)
{
    // A fixed locale groups digits with commas whatever the system's settings.
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    // The cache counts are not part of `inputTokens`, so adding them counts nothing twice: 50 +
    // 10,000 + 600 gives "10,650".
    QString text = QStringLiteral("%1 tokens in, %2 out")
                       .arg(grouped.toString(spend.inputTokens + spend.cacheReadTokens + spend.cacheWriteTokens),
                            grouped.toString(spend.outputTokens));
    if (spend.costUSD)
        text += QStringLiteral(", ") + cost(*spend.costUSD);
    return text;
}

QString spendAccessibleName(AgentKind kind, const AgentUsage::Spend &spend)
{
    return agentKindDisplayName(kind) + QStringLiteral(": last result ") + spendSummary(spend);
}

QList<std::pair<AgentKind, std::optional<AgentUsage::Window>>> gauges(const QMap<AgentKind, AgentUsage> &usage,
                                                                      const QDateTime &now)
{
    QList<std::pair<AgentKind, std::optional<AgentUsage::Window>>> shown;
    for (const AgentKind kind : allAgentKinds) {
        const auto entry = usage.constFind(kind);
        if (entry == usage.cend())
            continue;
        // This is empty once all windows have reset; the kind then stays only if it has a spend.
        const std::optional<AgentUsage::Window> window = AgentUsage::currentWindow(*entry, now);
        if (window || entry->spend)
            shown.append({kind, window});
    }
    return shown;
}

std::optional<qint64> gaugesChangeIn(const QMap<AgentKind, AgentUsage> &usage, const QDateTime &now)
{
    // A gauge's window resets as its words pass "1m", so the words' changes cover the resets too.
    std::optional<qint64> soonest;
    for (const auto &[kind, window] : gauges(usage, now)) {
        // The maximum stands in until a first window is found. Windows with 150 and 200 seconds
        // left change in 31 and 21, so the result is 21.
        if (window)
            soonest = std::min(soonest.value_or(std::numeric_limits<qint64>::max()), durationChangesIn(now.secsTo(window->resetsAt)));
    }
    return soonest;
}

QList<AgentUsage::Window> openWindows(const AgentUsage &usage, const QDateTime &now)
{
    QList<AgentUsage::Window> open;
    for (const AgentUsage::Window &window : usage.windows) {
        // A window that resets exactly at `now` is already left out.
        if (window.resetsAt > now)
            open.append(window);
    }
    return open;
}

} // namespace UsageTexts
