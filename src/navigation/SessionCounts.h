// How many agent sessions run, and how many of them wait for the user. A ticket session counts through
// its runner: without one, or with an ended one, it counts as neither.
#pragma once

#include <vector>

class AgentsStore;

struct SessionActivity
{
    bool running = false;
    // The conversation holds a pending approval or question.
    bool hasRequests = false;
};

int waitingCount(const std::vector<SessionActivity> &sessions);
int runningCount(const std::vector<SessionActivity> &sessions);

// The agent sessions, then the ticket tabs, of the store.
std::vector<SessionActivity> sessionActivities(const AgentsStore &agents);
