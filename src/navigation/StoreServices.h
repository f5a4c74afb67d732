// The window's operations that the application store carries out: its review lists, the example
// review, and closing the reviews that the server holds when the account or workspace changes; and
// those of the agents store.
#pragma once

#include "navigation/WindowServices.h"

#include <QString>

#include <optional>

class AppStore;

// Closes each open review that the server holds and that does not belong to `workspaceID`; local
// reviews stay open, and so does every review of that workspace.
void closeReviewsOfOtherWorkspaces(AppStore &store, const std::optional<QString> &workspaceID);
// Closes each open review that the server holds, keeping the local ones.
void closeServerReviews(AppStore &store);

// `services` with the operations of the application store filled in.
WindowServices withStore(AppStore &store, WindowServices services);

// `services` with the agents store and its operations filled in.
WindowServices withAgents(AgentsStore &agents, WindowServices services);
// The ticket tabs and the ticket pages' work; a sign-out stops the work, then the tabs, before the
// agents, and forgets the tabs.
WindowServices withTicketWork(TicketWorkflow &workflow, WindowServices services);
