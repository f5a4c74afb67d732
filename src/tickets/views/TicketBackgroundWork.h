// What keeps an open ticket page current without the user's help: it continues a restored tab when
// it is shown, follows the ticket's open tab, re-reads the worktree facts every 15 seconds and after
// each ended turn, and refreshes the pull requests every 30 seconds. The loops restart when the
// worktrees change and all of it stops when the page goes.
//
// Reads of the facts can overlap (the loop and an ended turn); each carries a generation, and only
// the newest started read may write, so a slow older read never leaves stale facts behind.
#pragma once

#include "agents/AgentConversation.h"
#include "core/Async.h"
#include "core/Timetable.h"
#include "tickets/TicketWorktrees.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class TicketPageState;

// Hands out generations and tells whether one is still the newest.
class NewestOnly
{
public:
    quint64 begin() { return ++m_started; }
    bool isNewest(quint64 generation) const { return generation == m_started; }

private:
    quint64 m_started = 0;
};

class TicketBackgroundWork : public QObject
{
    Q_OBJECT
public:
    // Waits the time unless the token is cancelled first; false then. Tests hand in their own clock.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;
    // Reads the facts of the worktrees (none while they are not known yet) and yields the write that
    // stores them; the write runs only while no newer read has started.
    using FactsRead = std::function<QCoro::Task<std::function<void()>>(std::optional<QList<TicketWorktree>>)>;
    using PullRequestsRefresh = std::function<QCoro::Task<>(QList<TicketWorktree>)>;

    static constexpr std::chrono::milliseconds factsInterval{15'000};
    static constexpr std::chrono::milliseconds pullRequestsInterval{30'000};

    struct Operations {
        Sleep sleep = &sleepOnTimetable;
        // Without one the loop does not run.
        FactsRead readFacts;
        PullRequestsRefresh refreshPullRequests;
    };

    TicketBackgroundWork(TicketPageState &page, Operations operations, QObject *parent = nullptr);
    ~TicketBackgroundWork() override;

    // The page came on screen: the tasks start and the handlers watch.
    void start();
    // The page went: every task is cancelled and the handlers stop.
    void stop();
    bool running() const { return m_running; }

    // Starts one read of the facts now; its write lands only while it is the newest read.
    QCoro::Task<> readFacts();

private:
    void restartLoops();
    void followSession();
    void followOpenTab();
    void followActivities();
    void watchConversations();
    QCoro::Task<> factsLoop(CancellationToken token);
    QCoro::Task<> pullRequestsLoop(CancellationToken token);

    TicketPageState &m_page;
    Operations m_operations;
    bool m_running = false;
    NewestOnly m_facts;
    CancellationToken m_loops;
    std::optional<QUuid> m_session;
    std::optional<QUuid> m_openTab;
    QList<AgentConversation::Activity> m_activities;
    QList<QMetaObject::Connection> m_watching;
};
