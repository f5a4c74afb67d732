// The window's use of the connections store: the refresh that its upkeep runs, the code-host
// connections that the missing-review sheet names, and the connections page.
#pragma once

#include "shell/WindowServices.h"

class AppNavigation;
class ConnectionsStore;
class MembersStore;
class PageRegistry;
class WorkPinsStore;

// `services` with the connections store's operations filled in. The code-host view lives as long as
// `store`; a link that cannot start reports through `navigation`'s failure alert.
WindowServices withConnections(ConnectionsStore &store, AppNavigation &navigation, WindowServices services);

// Registers the connections page, whose cards pin work connections in `pins` when it is given, and whose
// code-host pages name who connected them from `members` when it is given.
void registerConnectionPages(PageRegistry &pages, ConnectionsStore &store, WorkPinsStore *pins,
                             MembersStore *members = nullptr);
