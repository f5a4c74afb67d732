// The window's use of the connections store: the refresh that its upkeep runs, and the code-host
// connections that the missing-review sheet names.
#pragma once

#include "navigation/WindowServices.h"

class AppNavigation;
class ConnectionsStore;

// Shown when the user asks to link another provider account: the connect and link flows are not part
// of this build yet.
inline constexpr auto linkingUnavailableText = "Linking another account is not available yet.";

// `services` with the connections store's operations filled in. The code-host view lives as long as
// `store`; its link requests report through `navigation`'s failure alert.
WindowServices withConnections(ConnectionsStore &store, AppNavigation &navigation, WindowServices services);
