// The window's use of the connections store: the refresh that its upkeep runs, and the code-host
// connections that the missing-review sheet names.
#pragma once

#include "navigation/WindowServices.h"

class AppNavigation;
class ConnectionsStore;

// `services` with the connections store's operations filled in. The code-host view lives as long as
// `store`; a link that cannot start reports through `navigation`'s failure alert.
WindowServices withConnections(ConnectionsStore &store, AppNavigation &navigation, WindowServices services);
