/*
 * Registers a factory that builds a welcome view on request and connects its signals to the stores
 * that open the example, import a folder or connect a code host.
 */
#include "navigation/WelcomePage.h"

#include "account/views/WelcomeView.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "navigation/pages/PageRegistry.h"

#include <QPointer>

void registerWelcomePage(PageRegistry &pages, ConnectionsStore *connections)
{
    // The factory runs later than this call, so the guarded pointer tells it, at each page it
    // builds, whether the connections store still exists.
    pages.add(PageKind::welcome, [connections = QPointer(connections)](const PageRoute &, const PageContext &context) -> QWidget * {
        AppStore *store = context.store;
        if (!store)
            return nullptr;
        auto *welcome = new WelcomeView(context.account);
        QObject::connect(welcome, &WelcomeView::exampleRequested, &store->reviewStore(), &ReviewStore::openExample);
        QObject::connect(welcome, &WelcomeView::chooseFolderRequested, store, [store] { store->folderStore().chooseFolders(false); });
        QObject::connect(welcome, &WelcomeView::folderDropped, store,
                         [store](const QUrl &folder) { store->folderStore().startImport(folder, false); });
        if (ConnectionsStore *shown = connections) {
            QObject::connect(welcome, &WelcomeView::connectRequested, shown, &ConnectionsStore::beginConnect);
            // The provider card goes once a code host is connected.
            welcome->setConnections(shown->connections());
            // With the page as context the connection ends when the page is destroyed, so the
            // captured `welcome` is not used after that.
            QObject::connect(shown, &ConnectionsStore::connectionsChanged, welcome,
                             [welcome, shown] { welcome->setConnections(shown->connections()); });
        }
        return welcome;
    });
}
