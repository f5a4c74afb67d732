// The window's knowledge pages and sidebar section, handed to the window as factories so that the
// navigation knows none of them.
#pragma once

#include "navigation/WindowServices.h"

class KnowledgePinsStore;
class VaultStore;

// `services` with the knowledge pages, the sidebar's knowledge section and the vault refresh filled
// in. The pins upkeep starts here and lives as long as `navigation`.
WindowServices withKnowledge(AccountStore &account, ConnectionsStore &connections, VaultStore &vaults,
                             KnowledgePinsStore &pins, AppNavigation &navigation, WindowServices services);
