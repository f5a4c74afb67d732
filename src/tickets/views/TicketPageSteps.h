// The ticket page's steps: what the gates, the prompts and the advisor see of the ticket, its
// worktrees and its open tab, with the advisor's answer and the slots of the steps bar. The page
// keeps one advisor for its whole life, so a situation seen before shows its answer at once; the
// advisor is asked again whenever the situation changes, and only calls the service once that
// situation holds still.
#pragma once

#include "tickets/TicketSlot.h"
#include "tickets/TicketStepAdvisor.h"
#include "tickets/TicketStepGates.h"
#include "tickets/TicketWorktrees.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class TicketPageState;

class TicketPageSteps : public QObject
{
    Q_OBJECT
public:
    struct Steps {
        TicketStepInputs inputs;
        QString fingerprint;
        TicketSuggestion suggestion;
        QList<TicketSlot> stepSlots;

        bool operator==(const Steps &) const = default;
    };

    static constexpr auto oneWorktreeOnly =
        "Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement works when the ticket "
        "has one worktree.";

    TicketPageSteps(TicketPageState &page, AccountStore &account, TicketStepAdvisor::FactsReader readFacts,
                    TicketStepAdvisor::Sleep sleep = &sleepFor, QObject *parent = nullptr);

    // None before the ticket is read or while no agent is available.
    std::optional<Steps> steps() const;
    TicketStepAdvisor &advisor() { return *m_advisor; }

    // Reads the facts of the worktrees into the advisor; none while they are not known yet reads nothing.
    QCoro::Task<> readFacts(std::optional<QList<TicketWorktree>> worktrees);

Q_SIGNALS:
    // The steps may differ: something they are made of changed.
    void stepsChanged();

private:
    void follow();
    void followConversation();
    void watchSessions();

    TicketPageState &m_page;
    TicketStepAdvisor *m_advisor;
    std::optional<Steps> m_steps;
    bool m_followPending = false;
};
