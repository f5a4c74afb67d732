// Whether each step may run on a ticket now and, when it may not, the one sentence that says why;
// the same gates decide what the advisor may propose, what a chain may start and whether Commit &
// Push can begin. Everything here is a pure function of the situation.
#pragma once

#include "mirelo/v1/reviews.pb.h"
#include "tickets/TicketSlot.h"
#include "tickets/TicketStep.h"
#include "tickets/TicketWorktreeFacts.h"

#include <QList>
#include <QString>

#include <optional>

// The situation of a ticket and of the session that would run a step.
struct TicketStepInputs {
    QString key;
    // The ticket as agents read it.
    QString ticketText;
    // None while they are being read.
    std::optional<QList<TicketWorktreeFacts>> worktrees;
    // Some local repository folder of the workspace exists here.
    bool hasRepositories = false;
    // The steps that ran in the session, oldest first.
    QList<TicketStep> ran;
    QString lastMessage;
    // False for an agent on another machine.
    bool localAgent = true;
    // The agent can call Mirelo's tools.
    bool hasTools = false;
    // Why implementing and fixing cannot run with this agent, as the caller decides.
    std::optional<QString> implementBlocked;
    bool slackConnected = false;

    bool operator==(const TicketStepInputs &) const = default;
};

namespace TicketSteps {

struct Gate {
    TicketStep step = TicketStep::prepare;
    // None when the step may run.
    std::optional<QString> blocked;

    bool operator==(const Gate &) const = default;
};

// One gate per step, in catalogue order.
QList<Gate> gates(const TicketStepInputs &inputs);
// The steps whose gate lets them run, in catalogue order.
QList<TicketStep> allowedSteps(const TicketStepInputs &inputs);
// None when Commit & Push may start.
std::optional<QString> commitBlockReason(const TicketStepInputs &inputs);
// The facts of the worktrees that hold a change, in order; empty while they are being read.
QList<TicketWorktreeFacts> changedWorktrees(const TicketStepInputs &inputs);
// The reviews and overengineering checks that ran after the last implement or fix, in order.
QList<TicketStep> checksSinceLastChange(const TicketStepInputs &inputs);

// The steps bar: one slot per step in catalogue order. `shown` and `next` come from the suggestion;
// a blocked step is unavailable whatever the suggestion says.
QList<TicketSlot> stepSlots(const TicketStepInputs &inputs, const QList<TicketStep> &shown, std::optional<TicketStep> next,
                            mirelo::v1::TicketCommentKind commentKind, mirelo::v1::TicketNotifyKind notifyKind);
// The line under a step that may run.
QString reason(TicketStep step, const TicketStepInputs &inputs, mirelo::v1::TicketCommentKind commentKind,
               mirelo::v1::TicketNotifyKind notifyKind);
// "no worktrees", "one worktree", "12 files": words up to nine, digits beyond.
QString countPhrase(qint64 count, const QString &noun);

} // namespace TicketSteps
