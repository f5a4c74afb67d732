/*
 * Reduces live agent sessions and ticket tabs to plain records, then counts those records by
 * predicate. The records are a snapshot, so counts taken from one returned vector agree with one
 * another. All three counts require a running session, so an ended one adds nothing.
 */
#include "navigation/SessionCounts.h"

#include "agents/AgentConversation.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"

#include <algorithm>

int waitingCount(const std::vector<SessionActivity> &sessions)
{
    return int(std::ranges::count_if(sessions, [](const SessionActivity &s) { return s.running && s.hasRequests; }));
}

int runningCount(const std::vector<SessionActivity> &sessions)
{
    return int(std::ranges::count_if(sessions, [](const SessionActivity &s) { return s.running; }));
}

int workingCount(const std::vector<SessionActivity> &sessions)
{
    // Working and waiting do not exclude each other: a running session that works with a request
    // open counts in both, so the two need not add up to the running count.
    return int(std::ranges::count_if(sessions, [](const SessionActivity &s) { return s.running && s.working; }));
}

std::vector<SessionActivity> sessionActivities(const AgentsStore &agents, const TicketTabs *tabs)
{
    std::vector<SessionActivity> activities;
    // One mapping serves both kinds of session, so they are counted alike.
    const auto of = [](bool running, const AgentConversation &conversation) {
        const AgentConversation::Activity activity = conversation.activity();
        return SessionActivity{.running = running,
                               .hasRequests = !conversation.requests().isEmpty(),
                               .working = activity == AgentConversation::Activity::working
                                          || activity == AgentConversation::Activity::starting};
    };
    for (const AgentSession *session : agents.sessions())
        activities.push_back(of(session->isRunning(), session->conversation()));
    // A tab's own conversation holds its requests, not its runner's.
    if (tabs) {
        for (const TicketSession *session : tabs->allTicketSessions())
            activities.push_back(of(session->isRunning(), session->conversation()));
    }
    return activities;
}
