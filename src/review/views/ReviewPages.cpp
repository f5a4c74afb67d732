/*
 * Registers one builder per page kind; a builder runs with the route and context it is given and
 * returns a new view, or null when something it needs is absent. The review page takes the store's
 * currently selected session, while the folder page takes its folder from the route.
 */
#include "review/views/ReviewPages.h"

#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "navigation/pages/PageRegistry.h"
#include "review/ReviewSession.h"
#include "review/views/FolderView.h"
#include "review/views/ReviewListView.h"
#include "review/views/ReviewView.h"

#include <QPointer>

void registerReviewPages(PageRegistry &pages, ConnectionsStore *connections, UserDefaults *defaults)
{
    // The builders are kept after this call returns and copy these guarded pointers, which read as
    // null once the object is destroyed, where a raw pointer would dangle.
    const QPointer<ConnectionsStore> codeHosts(connections);
    const QPointer<UserDefaults> settings(defaults);
    pages.add(PageKind::review, [settings](const PageRoute &, const PageContext &context) -> QWidget * {
        ReviewSession *session = context.store ? context.store->reviewStore().selectedSession() : nullptr;
        if (!session)
            return nullptr;
        auto *page = new ReviewView(context.store, &context.account, settings, *session);
        QObject::connect(page, &ReviewView::shortcutsRequested, page, context.showShortcuts);
        QObject::connect(page, &ReviewView::revealFolderRequested, page, context.reveal);
        return page;
    });
    pages.add(PageKind::allReviews, [codeHosts](const PageRoute &, const PageContext &context) -> QWidget * {
        if (!context.store)
            return nullptr;
        return new ReviewListView(context.store, &context.account, codeHosts);
    });
    pages.add(PageKind::folder, [](const PageRoute &route, const PageContext &context) -> QWidget * {
        if (!context.store || !route.key.folder)
            return nullptr;
        return new FolderView(*context.store, LocalFolder{*route.key.folder});
    });
}
