// The pages of every area, registered as the application registers them, over the stores a test gave
// the window and the few that only the pages read.
#pragma once

#include "agents/views/AgentPages.h"
#include "navigation/WelcomePage.h"
#include "navigation/WindowServices.h"
#include "navigation/pages/PageRegistry.h"
#include "repositories/RepositoryPages.h"
#include "review/views/ReviewPages.h"
#include "tickets/views/TicketPages.h"
#include "work/views/WorkPages.h"

class RemoteAgentSessions;
class UserDefaults;
class WorkStore;

// The stores that only pages read; the window itself holds none of them.
struct PageStores
{
    WorkStore *work = nullptr;
    UserDefaults *defaults = nullptr;
    RemoteAgentSessions *remoteAgents = nullptr;
};

inline PageRegistry applicationPages(const WindowServices &services, const PageStores &stores)
{
    PageRegistry pages;
    registerWelcomePage(pages, services.connections);
    registerReviewPages(pages, services.connections, stores.defaults);
    registerRepositoryPages(pages, {services.connections, stores.work, services.agents});
    registerWorkPages(pages, {services.connections, stores.work, services.workPins, stores.defaults});
    registerTicketPages(pages, {stores.work, services.workPins, services.connections, services.agents, stores.defaults});
    registerAgentPages(pages, services.agents, stores.remoteAgents);
    return pages;
}
