// The pages of every area, registered as the application registers them, over the stores a test gave
// the window and the few that only the pages read.
#pragma once

#include "automations/AutomationsStore.h"
#include "entry/ApplicationPages.h"
#include "shell/WindowServices.h"
#include "tickets/workflow/TicketWorkflow.h"

// The stores that only pages read; the window itself holds none of them.
struct PageStores
{
    WorkStore *work = nullptr;
    UserDefaults *defaults = nullptr;
    RemoteAgentSessions *remoteAgents = nullptr;
};

inline PageRegistry applicationPages(const WindowServices &services, const PageStores &stores)
{
    return applicationPages({services.connections, stores.work, services.workPins, services.agents, services.workflow,
                             stores.defaults, stores.remoteAgents, nullptr, services.automations.data(), {}});
}
