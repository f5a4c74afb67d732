// How many agent sessions run, and how many of them wait for the user. A ticket session counts through
// its runner: without one, or with an ended one, it counts as neither.
#pragma once

#include <vector>

class AgentsStore;
class TicketTabs;

struct SessionActivity
{
    bool running = false;
    // The conversation holds a pending approval or question.
    bool hasRequests = false;
    // The agent starts or works on a turn; an agent that waits for a message is idle.
    bool working = false;
};

int waitingCount(const std::vector<SessionActivity> &sessions);
int runningCount(const std::vector<SessionActivity> &sessions);
// The running sessions whose agent starts or works now.
int workingCount(const std::vector<SessionActivity> &sessions);

// The agent sessions, then the ticket tabs, of the store.
std::vector<SessionActivity> sessionActivities(const AgentsStore &agents, const TicketTabs *tabs);
