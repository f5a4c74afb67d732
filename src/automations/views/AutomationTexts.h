// What the automation pages say: the card's status, its lines and times, a run's status chip, the
// short form of a failure, the agents the sheet offers and the Jira connections a list can come
// from. Pure rules over the automation value and what the stores tell; no widget here.
#pragma once

#include "agents/AgentKind.h"
#include "automations/Automation.h"
#include "mirelo/v1/connections.pb.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketStep.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace AutomationTexts {

// The theme's chip style a status is drawn in.
enum class ChipLook { none, ok, business, mechanical, failed, action };

struct Status
{
    QString text;
    ChipLook tone = ChipLook::none;
    // The sentence that explains it; empty where the status needs none.
    QString detail;
    bool operator==(const Status &) const = default;
};

// The chip of a card while its automation is on. `checking`: its list is being read now.
Status cardStatus(const Automation &automation, bool checking, const QDateTime &now);

// "A ticket enters the list", or "Weekdays at 09:05, on each ticket of the list".
QString triggerText(const Automation::Trigger &trigger);
// The saved chain's name, or "A deleted chain".
QString chainName(const std::optional<SavedChain> &chain);
// The chosen agent's name, else "Default agent" with the default's name after " · " when there is one.
QString agentText(const std::optional<AgentKind> &agent, const std::optional<QString> &defaultAgent);
// The line a card shows while its automation is off: the trigger, the list's labels and the chain.
QString summary(const Automation &automation, const std::optional<SavedChain> &chain);
// The chain, its steps while it exists, and the agent.
QString runsLine(const std::optional<SavedChain> &chain, const QString &agent);
// "Not read yet" or "Read 5 minutes ago", then " · 2 tickets wait" while runs wait.
QString readText(const Automation &automation, const QDateTime &now);
// "today at 09:05", "tomorrow at 09:05", "Monday at 09:05", in `now`'s calendar.
QString nextRunText(const QDateTime &moment, const QDateTime &now);
// How many runs a card lists: all below seven or when asked, else the newest six.
qsizetype shownRuns(qsizetype runs, bool showsAll);
// "Show All 7 Runs" or "Show Fewer Runs".
QString showRunsTitle(qsizetype runs, bool showsAll);

// A failure as a chip shows it: whole up to 56 characters as a reader counts them, else the first
// 55 and "…".
QString shortened(const QString &message);

// What the stores tell of a ticket whose run is running.
struct LiveChain
{
    // The ticket has a chain with a running step: that step, its place among the chain's steps
    // (from 1) and how many steps the chain has.
    std::optional<TicketStep> step;
    int place = 0;
    int steps = 0;
    // The ticket's first tab holds a request for the user.
    bool waitsForUser = false;
};
// The chip of one run, with the whole message or reason as its detail.
Status runStatus(const Automation::Run::Outcome &outcome, const LiveChain &live);

// The agent kinds the sheet offers, in the agents store's order: those driven through a server.
QList<AgentKind> offeredAgents(const QList<AgentKind> &installed);
// The default agent's name, then the sentence every agent note ends with.
QString agentNote(const std::optional<QString> &defaultAgent);

// A Jira site whose tickets the signed-in user's own linked account can read; the three states
// are compared by their numbers, so an unknown value with the same number counts the same.
bool isReadableJira(const mirelo::v1::Connection &connection);
std::vector<mirelo::v1::Connection> readableJira(const std::vector<mirelo::v1::Connection> &work);

} // namespace AutomationTexts
