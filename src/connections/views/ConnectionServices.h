// The window's use of the connections store: the refresh that its upkeep runs, the code-host
// connections that the missing-review sheet names, and the connections page.
#pragma once

#include "navigation/WindowServices.h"

class AppNavigation;
class ConnectionsStore;

// `services` with the connections store's operations filled in. The code-host view lives as long as
// `store`; a link that cannot start reports through `navigation`'s failure alert. `navigation` outlives
// the pages it builds.
WindowServices withConnections(ConnectionsStore &store, AppNavigation &navigation, WindowServices services);
