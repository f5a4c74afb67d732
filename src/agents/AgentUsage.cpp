/*
 * Turns the usage reports of Claude Code and Codex into common windows and spend figures. A window
 * missing one of its values is dropped whole instead of being filled with guesses. Codex updates
 * may be partial, so mergeCodex lays them over the cached object, whose form parseCodex reads.
 * currentWindow then picks the one window that matters now.
 */
#include "agents/AgentUsage.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// Beyond this a double no longer holds every integer, and seconds overflow milliseconds.
constexpr double largestWholeNumber = 9.0e15;

// The range is checked before the cast, since converting a double that does not fit is undefined.
// The cast itself cuts off fractions, so callers round or reject them first.
std::optional<qint64> wholeNumber(double number)
{
    if (!std::isfinite(number) || std::fabs(number) > largestWholeNumber)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Fractions are refused, not rounded: 41.0 gives 41 and 41.5 gives none.
std::optional<qint64> wholeNumberValue(const QJsonValue &value)
{
    if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble())
        return std::nullopt;
    return wholeNumber(value.toDouble());
}

std::optional<QDateTime> secondsSinceEpoch(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Scaling before rounding keeps parts of a second, so 1.5 becomes 1500 ms. The limit applies
    // to the milliseconds, which rules out seconds above 9.0e12.
    const std::optional<qint64> milliseconds = wholeNumber(std::round(value.toDouble() * 1000.0));
    if (!milliseconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC);
}

std::optional<AgentUsage::Window> claudeWindow(const QJsonObject &windows, const QString &key, qint64 minutes)
{
    const QJsonValue window = windows.value(key);
    if (!window.isObject())
        return std::nullopt;
    const QJsonValue utilization = window.toObject().value(QLatin1String("utilization"));
    const std::optional<QDateTime> resetsAt = secondsSinceEpoch(window.toObject().value(QLatin1String("resetsAt")));
    if (!utilization.isDouble() || !resetsAt)
        return std::nullopt;
    // std::round takes halves away from zero.
    const std::optional<qint64> percent = wholeNumber(std::round(utilization.toDouble() * 100.0));
    // Utilization is a fraction of one: 0.125 becomes 12.5 and rounds to 13. Values above one are
    // not capped, so 1.5 gives 150.
    if (!percent)
        return std::nullopt;
    return AgentUsage::Window{key, minutes, *percent, *resetsAt};
}

std::optional<AgentUsage::Window> codexWindow(const QJsonObject &rateLimits, const QString &key)
{
    const QJsonValue window = rateLimits.value(key);
    if (!window.isObject())
        return std::nullopt;
    const QJsonObject members = window.toObject();
    // Codex already sends a percentage and the window's length, so unlike Claude's values neither
    // is scaled or supplied by the caller.
    const std::optional<qint64> percent = wholeNumberValue(members.value(QLatin1String("usedPercent")));
    const std::optional<qint64> minutes = wholeNumberValue(members.value(QLatin1String("windowDurationMins")));
    const std::optional<QDateTime> resetsAt = secondsSinceEpoch(members.value(QLatin1String("resetsAt")));
    if (!percent || !minutes || !resetsAt)
        return std::nullopt;
    return AgentUsage::Window{key, *minutes, *percent, *resetsAt};
}

// Parsing and merging share these keys, and their order is the order of the parsed windows.
const QString codexKeys[] = {QStringLiteral("primary"), QStringLiteral("secondary")};

} // namespace

QList<AgentUsage::Window> AgentUsage::parseClaude(const QJsonObject &message)
{
    const QJsonObject windows =
        message.value(QLatin1String("rate_limit_info")).toObject().value(QLatin1String("unifiedWindows")).toObject();
    QList<Window> found;
    // The message does not supply the lengths here, so they are given in minutes: 5 * 60 = 300,
    // and 7 * 24 * 60 = 10080 below.
    if (auto window = claudeWindow(windows, QStringLiteral("five_hour"), 300))
        found.append(*window);
    if (auto window = claudeWindow(windows, QStringLiteral("seven_day"), 10080))
        found.append(*window);
    return found;
}

std::optional<AgentUsage::Spend> AgentUsage::parseClaudeResult(const QJsonObject &message)
{
    const QJsonValue usage = message.value(QLatin1String("usage"));
    const QJsonValue cost = message.value(QLatin1String("total_cost_usd"));
    // A negative cost counts as unknown, while 0 is a known cost.
    const bool costKnown = cost.isDouble() && std::isfinite(cost.toDouble()) && cost.toDouble() >= 0;
    // Either part is enough. With only a cost, usage.toObject() is empty and all four counts
    // become 0.
    if (!usage.isObject() && !costKnown)
        return std::nullopt;
    const QJsonObject counts = usage.toObject();
    const auto count = [&counts](const char *key) {
        // A count that is missing, fractional or negative becomes 0.
        return std::max<qint64>(0, wholeNumberValue(counts.value(QLatin1String(key))).value_or(0));
    };
    return Spend{.inputTokens = count("input_tokens"),
                 .outputTokens = count("output_tokens"),
                 .cacheReadTokens = count("cache_read_input_tokens"),
                 .cacheWriteTokens = count("cache_creation_input_tokens"),
                 .costUSD = costKnown ? std::optional<double>(cost.toDouble()) : std::nullopt};
}

QList<AgentUsage::Window> AgentUsage::parseCodex(const QJsonObject &rateLimits)
{
    QList<Window> found;
    for (const QString &key : codexKeys) {
        if (auto window = codexWindow(rateLimits, key))
            found.append(*window);
    }
    return found;
}

QJsonObject AgentUsage::mergeCodex(const QJsonObject &cached, const QJsonObject &update)
{
    QJsonObject merged = cached;
    for (const QString &key : codexKeys) {
        const QJsonValue changes = update.value(key);
        // A window that is absent or null in the update keeps its cached values.
        if (!changes.isObject())
            continue;
        // Starts from the cached members, or from an empty object when the window is new.
        QJsonObject window = cached.value(key).toObject();
        const QJsonObject members = changes.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            // Null means no news for that member. Cached usedPercent 40 and windowDurationMins
            // 300, updated with 55 and null, become 55 and 300.
            if (!it.value().isNull())
                window.insert(it.key(), it.value());
        }
        merged.insert(key, window);
    }
    return merged;
}

std::optional<AgentUsage::Window> AgentUsage::currentWindow(const AgentUsage &usage, const QDateTime &now)
{
    std::optional<Window> fullest;
    for (const Window &window : usage.windows) {
        // A window that resets exactly now no longer counts. On equal percentages the earlier one
        // stays, and with no window left the result is none.
        if (window.resetsAt > now && (!fullest || window.percent > fullest->percent))
            fullest = window;
    }
    return fullest;
}
