#pragma once

#include "tickets/TicketRef.h"

class AppStore;
class TicketChainRunner;
class TicketWorkflow;
class WorkStore;

// What a ticket's chain runs its slots with: a runner that reads the ticket through the work store
// for every slot, so a run goes on when the page goes.
TicketChainRunner ticketChainRunner(TicketWorkflow &workflow, WorkStore &work, AppStore &store, TicketRef ref);
