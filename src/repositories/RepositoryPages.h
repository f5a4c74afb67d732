// The repositories area's pages in the window: the local repositories, a tracked repository, and adding
// repositories.
#pragma once

class ConnectionsStore;
class PageRegistry;
class TicketWorkflow;
class WorkStore;

// The stores the repositories pages read; each may be null, and a page whose store is missing is not
// built. All outlive the pages.
struct RepositoryPageStores
{
    ConnectionsStore *connections = nullptr;
    // The tickets found for the worktrees' branches.
    WorkStore *work = nullptr;
    // The worktree setups, and the ticket tabs a worktree's deletion stops.
    TicketWorkflow *workflow = nullptr;
};

void registerRepositoryPages(PageRegistry &pages, RepositoryPageStores stores);
