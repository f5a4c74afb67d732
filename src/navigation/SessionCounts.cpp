#include "navigation/SessionCounts.h"

#include <algorithm>

int waitingCount(const std::vector<SessionActivity> &sessions)
{
    return int(std::ranges::count_if(sessions, [](const SessionActivity &s) { return s.running && s.hasRequests; }));
}

int runningCount(const std::vector<SessionActivity> &sessions)
{
    return int(std::ranges::count_if(sessions, [](const SessionActivity &s) { return s.running; }));
}
