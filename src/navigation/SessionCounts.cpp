#include "navigation/SessionCounts.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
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

std::vector<SessionActivity> sessionActivities(const AgentsStore &agents)
{
    std::vector<SessionActivity> activities;
    for (const AgentSession *session : agents.sessions())
        activities.push_back({.running = session->isRunning(), .hasRequests = !session->conversation().requests().isEmpty()});
    // A tab's own conversation holds its requests, not its runner's.
    for (const TicketSession *session : agents.allTicketSessions())
        activities.push_back({.running = session->isRunning(), .hasRequests = !session->conversation().requests().isEmpty()});
    return activities;
}
