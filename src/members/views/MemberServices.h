// What the window needs of the members area: the members page and the repository access page.
#pragma once

#include "navigation/WindowServices.h"

class MembersStore;

WindowServices withMembers(MembersStore &members, ConnectionsStore &connections, AppNavigation &navigation,
                           WindowServices services);
