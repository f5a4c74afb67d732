// The words and numbers of the usage gauges and card, apart from the widgets that show them.
#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentUsage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace UsageTexts {

// "45m", "3h 12m", "2d 5h": whole minutes, never under 1m.
QString duration(qint64 seconds);
// The time from `from` to `to` as `duration` words it.
QString durationBetween(const QDateTime &from, const QDateTime &to);
// How many seconds pass, counting down from `seconds`, before `duration` words the rest otherwise:
// an hour's worth at most for a day or more, a minute's at most below that.
qint64 durationChangesIn(qint64 seconds);
// "Session" for five hours, "Weekly" for a week, "Limit" for any other window.
QString windowLabel(const AgentUsage::Window &window);
// "Updated just now" within a minute of `updated`, else "Updated 5m ago".
QString freshness(const QDateTime &updated, const QDateTime &now);
// "Claude Code: 42% used, resets in 3h 12m"
QString gaugeAccessibleName(AgentKind kind, const AgentUsage::Window &window, const QDateTime &now);

// "$0.0421" below a dollar, "$12.50" from one up.
QString cost(double dollars);
// "10,650 tokens in, 450 out, $0.0421": what a Claude Code result reported, tokens read from the
// prompt cache counted in; the cost only when it came.
QString spendSummary(const AgentUsage::Spend &spend);
// "Claude Code: last result 10,650 tokens in, 450 out, $0.0421"
QString spendAccessibleName(AgentKind kind, const AgentUsage::Spend &spend);

// The gauges of a status bar at `now`, in the kinds' order: each kind with a window that has not
// reset, with its fullest current window, and each kind without one that reported a spend (an
// agent signed in with an API key has no windows), with none.
QList<std::pair<AgentKind, std::optional<AgentUsage::Window>>> gauges(const QMap<AgentKind, AgentUsage> &usage,
                                                                      const QDateTime &now);
// How many seconds from `now` the gauges of `usage` next read otherwise; none while nothing counts down.
std::optional<qint64> gaugesChangeIn(const QMap<AgentKind, AgentUsage> &usage, const QDateTime &now);
// The windows a card lists at `now`: those that have not reset, in the usage's order.
QList<AgentUsage::Window> openWindows(const AgentUsage &usage, const QDateTime &now);

} // namespace UsageTexts
