// Closing the reviews that the server holds when the account or workspace changes.
#pragma once

#include <QString>

#include <optional>

class AppStore;

// Closes each open review that the server holds and that does not belong to `workspaceID`; local
// reviews stay open, and so does every review of that workspace.
void closeReviewsOfOtherWorkspaces(AppStore &store, const std::optional<QString> &workspaceID);
// Closes each open review that the server holds, keeping the local ones.
void closeServerReviews(AppStore &store);
