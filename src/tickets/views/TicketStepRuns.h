// How the ticket page starts its steps: why every step waits now, why the chain cannot start, which
// step runs, and the start of one step (by the bar, a digit key or the start panel) or of the chain
// in the ticket's tab. A refused start does nothing and says nothing: the reasons are on show
// before. The work itself runs in the agents store and goes on when the page goes. Main thread only.
#pragma once

#include "tickets/workflow/TicketChainRunner.h"
#include "tickets/views/TicketPageSteps.h"

#include <QObject>
#include <QPointer>

#include <optional>

class AppStore;
class QKeyEvent;
class TicketChain;
class TicketPageState;
class TicketSession;
struct TicketWorktree;
class WorktreePreparations;

class TicketStepRuns : public QObject
{
    Q_OBJECT
public:
    TicketStepRuns(TicketPageState &page, TicketPageSteps &steps, AppStore &store, QObject *parent = nullptr);

    // Why no single step may start now; none when one may.
    std::optional<QString> waitReason() const;
    // Why the chain cannot start now; none when it can.
    std::optional<QString> chainBlockReason(const TicketChain &chain, const TicketStepInputs &inputs) const;
    // Why Fix cannot run for the pull requests now: the Fix slot's own reason, else why every step waits.
    std::optional<QString> fixBlockReason() const;
    // The step the page runs now: a preparation, or the step turn of the shown tab.
    std::optional<TicketStep> runningStep() const;

    // Runs one step with the steps the caller was built with.
    void run(TicketStep step, const TicketPageSteps::Steps &steps);
    // The tab a step runs in: the open one, else a new tab of the page's agent; none without an agent.
    TicketSession *stepSession();
    // Runs the setup of one of the ticket's worktrees, reporting into the step tab.
    void runSetup(const TicketWorktree &worktree);
    // Runs the ticket's chain in its first tab.
    void startChain(TicketChain &chain, const TicketStepInputs &inputs);
    // What the ticket's chain and the steps in agents of their own run with.
    TicketChainRunner chainRunner() const;

    // A digit key 1 to 9 without modifiers while the sessions show; whether the page took it. The
    // steps that change files ask first, through `confirmsWrite`.
    bool pressKey(const QKeyEvent &event);
    const std::optional<TicketStep> &confirmsWrite() const { return m_confirmsWrite; }
    void setConfirmsWrite(std::optional<TicketStep> step);
    // "<agent> changes files in the worktrees of <KEY>. It does not commit."
    QString writeMessage() const;

Q_SIGNALS:
    // The wait reason or the running step may differ.
    void changed();
    void confirmsWriteChanged();

private:
    std::optional<QString> sessionReason(const TicketSession &session) const;
    void watch();

    TicketPageState &m_page;
    TicketPageSteps &m_steps;
    QPointer<AppStore> m_store;
    std::optional<TicketStep> m_confirmsWrite;
};
