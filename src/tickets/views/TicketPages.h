// The ticket page in the window: a ticket of a work connection that can show it.
#pragma once

class ConnectionsStore;
class PageRegistry;
class TicketWorkflow;
class UserDefaults;
class WorkPinsStore;
class WorkStore;

// The stores the ticket page reads; without any of them, or without the application store, no ticket
// page is built. All outlive the pages.
struct TicketPageStores
{
    WorkStore *work = nullptr;
    WorkPinsStore *pins = nullptr;
    ConnectionsStore *connections = nullptr;
    TicketWorkflow *workflow = nullptr;
    UserDefaults *defaults = nullptr;
};

void registerTicketPages(PageRegistry &pages, TicketPageStores stores);
