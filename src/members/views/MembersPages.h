// The members area's pages in the window: the members page and the repository access page.
#pragma once

class ConnectionsStore;
class MembersStore;
class PageRegistry;

// `connections` may be null; both stores outlive the pages. The access page shows the page for adding
// repositories that `pages` already holds, when it holds one.
void registerMembersPages(PageRegistry &pages, MembersStore &members, ConnectionsStore *connections);
