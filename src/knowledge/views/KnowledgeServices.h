// The window's knowledge pages and sidebar section, handed to the window as factories so that the
// navigation knows none of them.
#pragma once

#include "shell/WindowServices.h"

class KnowledgePinsStore;
class MembersStore;
class PageRegistry;
class VaultStore;

// `services` with the sidebar's knowledge section and the vault refresh filled in, and the knowledge
// pages registered. The pins upkeep starts here and lives as long as `navigation`. `members` names the
// workspace's managers to those who may not manage; none names nobody.
WindowServices withKnowledge(AccountStore &account, ConnectionsStore &connections, VaultStore &vaults,
                             KnowledgePinsStore &pins, AppNavigation &navigation, PageRegistry &pages,
                             WindowServices services, MembersStore *members = nullptr);
