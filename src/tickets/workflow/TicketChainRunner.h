// Runs the steps of one chain slot on a ticket. `run` is the slot operation a ticket's chain is
// started with: it finds the ticket's tab, waits until no tab of the ticket is busy and no
// preparation of its worktrees runs, reads what the steps need to know, refuses a slot with a
// blocked step, and then either hands a lone step to the tab's agent and watches the tab until
// the agent has done it, or runs the slot's steps read-only in agents of their own, side by side.
// Every outcome goes through the report: none when the step is done, else the sentence of why it
// failed. The runner is a value that shares its stores; it keeps nothing between calls.
#pragma once

#include "tickets/workflow/WorktreePreparations.h"
#include "core/Async.h"
#include "core/Error.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketWorktreeFacts.h"
#include "tickets/TicketWorktrees.h"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class TicketWorkflow;

// The continuous clock a chain's waits measure, and their sleep; replaceable so tests need not wait.
struct ChainRunnerClock {
    std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> sleep = &sleepFor;
};

class TicketChainRunner
{
public:
    // How often a wait looks again, and how long an agent may stay quiet before it begins a step.
    static constexpr auto poll = std::chrono::milliseconds(300);
    static constexpr auto startLimit = std::chrono::seconds(30);
    // The most of the worktrees' changes that goes into a prompt, in UTF-8 bytes.
    static constexpr qsizetype changesBudget = 65536;

    static inline const QString sessionEndedText = QStringLiteral("The ticket session ended.");
    static inline const QString otherStepText = QStringLiteral("Another step of the slot cannot run.");
    static inline const QString notStartedText = QStringLiteral("The agent did not start the step.");
    static inline const QString endedText = QStringLiteral("The agent ended.");
    static inline const QString endedDuringText = QStringLiteral("The agent ended during the step.");
    static inline const QString remoteText = QStringLiteral("A step that runs in its own agent needs a local agent.");
    static inline const QString prepareText = QStringLiteral("Prepare Worktrees cannot start now.");

    // What the steps of one slot need to know, read afresh for every slot.
    struct Context {
        QString key;
        // The ticket as plain text, as the tracker wrote it.
        QString ticketText;
        // The workspace's local repositories that exist, in its order.
        QStringList folders;
        QList<TicketWorktree> worktrees;
        // What each worktree changed, in the order of `worktrees`.
        QList<TicketWorktreeFacts> facts;
    };

    // A step that cannot run now, and why.
    struct Gate {
        TicketStep step = TicketStep::prepare;
        QString blocked;
    };

    // What the steps catalogue and the ticket page give the runner.
    struct Steps {
        // Reads the ticket and its worktrees for a slot; fails with the sentence to show.
        std::function<QCoro::Task<std::expected<Context, QString>>(TicketSession *session)> context;
        // The steps that cannot run in this situation.
        std::function<QList<Gate>(const Context &context, const TicketSession &session)> gates;
        // The text a step sends its agent; none when the step sends nothing.
        std::function<std::optional<QString>(TicketStep step, const Context &context, const TicketSession &session)> prompt;
    };

    using Clock = ChainRunnerClock;

    TicketChainRunner(TicketRef ref, TicketWorkflow &workflow, Steps steps, Clock clock = {});

    // The tab the steps run in; without one, the ticket's first tab.
    void setTab(TicketSession *tab) { m_tab = tab; }

    // The slot operation of a chain.
    QCoro::Task<> run(QList<TicketStep> steps, TicketChain::Report report, CancellationToken cancellation) const;
    // One step outside any chain: a failure becomes the error of the tab's conversation.
    QCoro::Task<> runOne(TicketStep step, CancellationToken cancellation) const;
    // Binds the runner for `TicketChain::start`.
    TicketChain::SlotRun slotRun() const;

    QCoro::Task<std::expected<void, Error>> runInSession(TicketStep step, TicketSession *session, Context context,
                                                         CancellationToken cancellation) const;
    QCoro::Task<> runInOwnAgents(QList<TicketStep> steps, TicketSession *session, Context context,
                                 TicketChain::Report report, CancellationToken cancellation) const;
    // Watches the tab until its agent has begun and ended the step, or the wait was cancelled; fails
    // with why the step did not end.
    QCoro::Task<std::expected<void, Error>> waitForStepEnd(TicketSession *session, std::optional<QString> errorBefore,
                                                           std::optional<WorktreePreparation> preparationBefore,
                                                           CancellationToken cancellation) const;

    // The prompt of a step in an agent of its own: the ticket framed as data, the step's prompt,
    // and as much of the worktrees' changes as the budget holds, cut at a character.
    static QString ownAgentPrompt(const QString &ticketText, const QString &stepPrompt,
                                  const QList<TicketWorktreeFacts> &facts);

private:
    TicketSession *session() const;
    bool mustWait() const;
    std::optional<WorktreePreparation> preparation() const;

    TicketRef m_ref;
    QPointer<TicketWorkflow> m_workflow;
    Steps m_steps;
    Clock m_clock;
    QPointer<TicketSession> m_tab;
};
