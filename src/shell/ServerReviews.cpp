/*
 * Closes open server-held reviews through one shared walk, with each public function supplying the
 * test that picks them.
 */
#include "shell/ServerReviews.h"

#include "app/AppStore.h"
#include "review/ReviewSession.h"

#include <QList>

namespace {

template<typename Predicate>
void closeWhere(AppStore &store, Predicate closes)
{
    // Closing changes the list under us, so walk a copy.
    const QList<ReviewSession *> open = store.reviewStore().sessions();
    for (ReviewSession *session : open) {
        if (closes(session->review()))
            store.reviewStore().close(session);
    }
}

} // namespace

void closeReviewsOfOtherWorkspaces(AppStore &store, const std::optional<QString> &workspaceID)
{
    closeWhere(store, [&workspaceID](const Review &review) {
        // With workspace "a" current, a server review of "b" closes, and so does one that names no
        // workspace. With no current workspace, every server review closes.
        return review.remoteID && (!workspaceID || !review.workspaceID || *review.workspaceID != *workspaceID);
    });
}

void closeServerReviews(AppStore &store)
{
    closeWhere(store, [](const Review &review) { return review.remoteID.has_value(); });
}
