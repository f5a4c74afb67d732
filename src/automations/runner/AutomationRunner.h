// The engine behind automations: it decides when an automation's list is due, reads it through the
// work store, records the reading, and works the queued runs with one task per automation. A run
// makes sure the ticket has a tab whose agent Mirelo can follow, starts the automation's saved chain
// there exactly as the ticket page starts a chain by hand, tells the user, and polls the chain every
// second until it ends. Its state lives on the automations store; the runner is a value that shares
// the stores, so each caller may build its own. Main thread only.
#pragma once

#include "automations/Automation.h"
#include "core/Async.h"
#include "mirelo/v1/tickets.pb.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketWorktrees.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AccountStore;
class AppStore;
class AutomationsStore;
class Notifications;
class TicketSession;
class TicketWorkflow;
class WorkStore;

// The runner's calendar and continuous clock; replaceable so tests need not wait.
struct AutomationClock
{
    std::function<QDateTime()> now = &QDateTime::currentDateTime;
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> sleep = &sleepFor;
    // Which days are working days.
    QLocale locale;
};

class AutomationRunner
{
public:
    // The least time between two readings of a list that is not due by the clock.
    static constexpr auto spacing = std::chrono::seconds(300);
    // A longer list makes the reading fail.
    static constexpr qint64 pageLimit = 20;
    static constexpr auto chainPoll = std::chrono::seconds(1);

    static inline const QString chainGoneText = QStringLiteral("The saved chain of the automation no longer exists.");
    static inline const QString noAgentText = QStringLiteral("Mirelo finds no agent on this computer for a ticket session.");
    static inline const QString stoppedText = QStringLiteral("The automation stopped before the chain started.");
    static inline const QString remoteGoneText = QStringLiteral("The remote agent of the automation was removed.");

    struct Stores
    {
        QPointer<AutomationsStore> automations;
        // The tabs, chains, saved chains and the work that runs on tickets; the agents through it.
        QPointer<TicketWorkflow> workflow;
        QPointer<WorkStore> work;
        QPointer<AppStore> store;
        QPointer<AccountStore> account;
        // None posts nothing.
        QPointer<Notifications> notifications;
    };

    // What a new tab's brief is made of.
    struct BriefInputs
    {
        mirelo::v1::TicketDetails details;
        std::optional<mirelo::v1::ListTicketRepositoriesResponse> tracked;
        QStringList folders;
        QList<TicketWorktree> worktrees;
        bool remote = false;
    };

    // What the ticket page does when the user starts a chain, so that an automation's chain runs its
    // steps with the same prompts, gates and agent launches as one started by hand.
    struct Hands
    {
        // The step action a ticket's chain starts with.
        std::function<TicketChain::SlotRun(const TicketRef &ticket)> chainSteps;
        // The first words of a new tab on the ticket.
        std::function<QString(const BriefInputs &inputs)> brief;
    };

    using Clock = AutomationClock;

    AutomationRunner(Stores stores, Hands hands, Clock clock = {});

    // Reads the list of every automation of the signed-in workspace that is on and due at `now`, one
    // after the other, then makes sure each such automation's runs are worked.
    QCoro::Task<> check(QDateTime now) const;
    // Reads the automation's list now, whatever its trigger and spacing, records the result and
    // makes sure its runs are worked. A second reading of the same automation meanwhile does nothing.
    QCoro::Task<> read(QUuid id, QDateTime now) const;

    // Whether the list of an automation that is on is due at `now`, in the zone of `now`.
    static bool isDue(const Automation &automation, const QDateTime &now, const QLocale &locale);
    // How a chain that ended went: the first failed step, else done when every step is, else stopped.
    static Automation::Run::Outcome outcome(const QList<TicketStep> &steps, const QList<TicketChain::Status> &statuses);
    // Why the ticket cannot take a chain now; none when it can.
    std::optional<QString> isBusy(const TicketRef &ticket) const;
    // The automation still exists, is on, and belongs to the signed-in workspace.
    bool isStillOn(const QUuid &id) const;

private:
    static QCoro::Task<> checkWith(AutomationRunner runner, QDateTime now);
    static QCoro::Task<> readWith(AutomationRunner runner, QUuid id, QDateTime now);
    void startTask(const QUuid &id) const;
    static QCoro::Task<> runWaiting(AutomationRunner runner, QUuid id, QUuid serial, CancellationToken cancellation);
    QCoro::Task<Automation::Run::Outcome> run(Automation::Run run, Automation automation,
                                              CancellationToken cancellation) const;
    // The tab the chain runs in, or why there is none.
    struct Tab
    {
        TicketSession *session = nullptr;
        QString failure;
    };
    QCoro::Task<Tab> session(TicketRef ticket, Automation automation, mirelo::v1::TicketDetails details,
                             CancellationToken cancellation) const;
    std::optional<QString> workspace() const;
    std::optional<Automation> current(const QUuid &id) const;
    bool alive() const;

    Stores m_stores;
    Hands m_hands;
    Clock m_clock;
};
