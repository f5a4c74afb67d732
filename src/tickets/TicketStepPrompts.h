// The instruction each step sends to the agent, word for word: the agents act on these texts, so
// they are fixed English built from literal pieces, the ticket key and the list of worktrees.
#pragma once

#include "mirelo/v1/reviews.pb.h"
#include "tickets/TicketStep.h"
#include "tickets/TicketWorktreeFacts.h"
#include "tickets/TicketWorktrees.h"

#include <QList>
#include <QString>

namespace TicketSteps {

// "- <repository>: <path> (base <base>)", one line per worktree, no line feed after the last.
QString worktreeList(const QList<TicketWorktreeFacts> &facts);

// The prompt of a step; empty for prepare and implement, which send texts of their own. `facts` are
// those of all the ticket's worktrees, empty while they are being read.
QString prompt(TicketStep step, const QString &key, const QList<TicketWorktreeFacts> &facts,
               mirelo::v1::TicketCommentKind commentKind, mirelo::v1::TicketNotifyKind notifyKind);

// The first message of Implement in the ticket's worktrees. An agent that can call Mirelo's tools may
// make a worktree of another repository itself, and then has to stop, since it can write there only
// after a new start.
QString implementPrompt(const QString &key, const QList<TicketWorktree> &worktrees, bool createsWorktrees);

} // namespace TicketSteps
