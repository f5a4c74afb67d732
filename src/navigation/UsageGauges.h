// The status bar's usage gauges: one per agent with the share used of its fullest current
// window and the time until it resets; pressing one opens a card with every current window.
#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentUsage.h"
#include "core/Timetable.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ThemedLabel;

// What time it is; the views ask it on each refresh, so tests can hold time still.
using UsageClock = std::function<QDateTime()>;

inline constexpr std::chrono::seconds usageRefreshInterval{30};

// A bar filled to `value` out of `total`; a value over the total fills it.
class UsageMeter : public QWidget
{
    Q_OBJECT
public:
    UsageMeter(qint64 value, qint64 total, qreal width, QWidget *parent = nullptr);
    qint64 value() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_value;
    qint64 m_total;
    qreal m_width;
};

// Every window of one agent that has not reset, shortest first, under the agent's name and
// how fresh the report is, and what the agent's last result reported it spent.
class AgentUsageCard : public QFrame
{
    Q_OBJECT
public:
    AgentUsageCard(AgentKind kind, AgentUsage usage, UsageClock clock, QWidget *parent = nullptr);
    void setUsage(AgentUsage usage);
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentKind m_kind;
    AgentUsage m_usage;
    UsageClock m_clock;
    ThemedLabel *m_freshness = nullptr;
    QWidget *m_windows = nullptr;
    ThemedLabel *m_spend = nullptr;
    TimetableTimer m_timer{usageRefreshInterval};
};

// One gauge: the agent's mark, the percent used and the time to the reset.
class AgentUsageItem : public QAbstractButton
{
    Q_OBJECT
public:
    AgentUsageItem(AgentKind kind, UsageClock clock, QWidget *parent = nullptr);
    void showWindow(const AgentUsage &usage, const AgentUsage::Window &window, const QDateTime &now);
    // Without a window: the cost of the last result, or its tokens when it came without a cost.
    void showSpend(const AgentUsage &usage, const AgentUsage::Spend &spend);
    // The card while it is open.
    AgentUsageCard *card() const;
    void toggleCard();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentKind m_kind;
    UsageClock m_clock;
    AgentUsage m_usage;
    QLabel *m_percent = nullptr;
    QLabel *m_reset = nullptr;
    QPointer<QFrame> m_popover;
    // Guarded: the popover, and the card with it, may go while this gauge is being destroyed.
    QPointer<AgentUsageCard> m_card;
};

// The row of gauges, preceded by "Used"; empty when no agent has a current window or a spend.
class AgentUsageItems : public QWidget
{
    Q_OBJECT
public:
    // `timetable` is the one its refreshes go on; none, the main thread's.
    explicit AgentUsageItems(UsageClock clock = &QDateTime::currentDateTimeUtc, QWidget *parent = nullptr,
                             Timetable *timetable = nullptr);
    void setUsage(QMap<AgentKind, AgentUsage> usage);
    void refresh();
    // The gauges in their order on screen.
    QList<AgentUsageItem *> items() const;
    // Whether a gauge counts down to a reset. The row then refreshes once its words would change, or
    // up to 30 seconds later when nothing else wakes the window sooner.
    bool countsDown() const { return m_refresh.isSet(); }

private:
    UsageClock m_clock;
    QMap<AgentKind, AgentUsage> m_usage;
    QHBoxLayout *m_row = nullptr;
    QLabel *m_used = nullptr;
    QMap<AgentKind, AgentUsageItem *> m_items;
    TimetableAlarm m_refresh;
};
