// The window's operations that the application store carries out: its review lists, the example
// review, and closing the reviews that the server holds; and those of the agents store.
#pragma once

#include "shell/WindowServices.h"

class AppStore;

// `services` with the operations of the application store filled in.
WindowServices withStore(AppStore &store, WindowServices services);

// `services` with the agents store and its operations filled in.
WindowServices withAgents(AgentsStore &agents, WindowServices services);
// The ticket tabs and the ticket pages' work; a sign-out stops the work, then the tabs, before the
// agents, and forgets the tabs.
WindowServices withTicketWork(TicketWorkflow &workflow, WindowServices services);
