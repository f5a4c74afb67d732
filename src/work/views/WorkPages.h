// The work area's pages in the window: the work connections, a connection's ticket list or issues, a
// pinned Linear issue, and a connection's ticket list settings.
#pragma once

class ConnectionsStore;
class PageRegistry;
class UserDefaults;
class WorkPinsStore;
class WorkStore;

// The stores the work pages read; each may be null, and a page whose store is missing is not built. All
// outlive the pages.
struct WorkPageStores
{
    ConnectionsStore *connections = nullptr;
    WorkStore *work = nullptr;
    WorkPinsStore *pins = nullptr;
    UserDefaults *defaults = nullptr;
};

void registerWorkPages(PageRegistry &pages, WorkPageStores stores);
