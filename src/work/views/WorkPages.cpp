/*
 * Registers one builder function for each of four page kinds: the list of connections, a single
 * connection, a pinned Linear issue and a connection's settings. A builder checks the stores and
 * route fields it needs, returns null when one is absent, and otherwise makes the page and
 * connects its signals. Requests to navigate become a SidebarItem handed to the context's select
 * function, or go to the window's selection store. The builders share nothing but their own copies
 * of Stores, so they do not depend on one another or on an order of calls.
 */
#include "work/views/WorkPages.h"

#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "navigation/pages/PageRegistry.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"
#include "work/views/JiraTicketsView.h"
#include "work/views/PinnedLinearTicketView.h"
#include "work/views/WorkConnectionView.h"
#include "work/views/WorkConnectionsView.h"
#include "work/views/WorkSettingsView.h"

#include <QPointer>

#include <algorithm>

namespace {

// QPointers, so that a builder called after a store was destroyed finds null instead of a dangling
// pointer. Each builder must therefore test them at the time of the call.
struct Stores
{
    QPointer<ConnectionsStore> connections;
    QPointer<WorkStore> work;
    QPointer<WorkPinsStore> pins;
    QPointer<UserDefaults> defaults;
    std::function<void(const ListToAutomate &, const PageContext &, QWidget *)> automate;
};

QWidget *workConnectionsPage(const Stores &stores, const PageContext &context)
{
    if (!stores.connections)
        return nullptr;
    // `pins` goes in unchecked, because this view accepts null for it.
    auto *page = new WorkConnectionsView(context.account, *stores.connections, stores.pins);
    // The page is the context object, so the connection ends with it. `select` is copied because
    // `context` is only borrowed for the length of this call.
    QObject::connect(page, &WorkConnectionsView::connectionRequested, page,
                     [select = context.select](const QString &id) { select(SidebarItem{SidebarItem::WorkConnection{id}}); });
    return page;
}

// A connection's own page, or the page that stands in for a ticket its connection cannot show.
QWidget *workConnectionPage(const Stores &stores, const PageRoute &route, const PageContext &context)
{
    // All four stores are passed on as references, so a single null one means no page.
    if (!route.item || !stores.connections || !stores.pins || !stores.work || !stores.defaults)
        return nullptr;
    QString id;
    // An item that is itself a connection names the id; for any other item the route has to carry
    // the connection's id beside it.
    if (const auto *connection = route.item->as<SidebarItem::WorkConnection>())
        id = connection->id;
    else if (route.connectionID)
        id = *route.connectionID;
    else
        return nullptr;
    auto *page = new WorkConnectionView(context.account, *stores.connections, *stores.work, *stores.pins,
                                        *stores.defaults, id);
    QObject::connect(page, &WorkConnectionView::openTicketRequested, page,
                     [select = context.select](const QString &connection, const QString &key) {
                         select(SidebarItem{SidebarItem::Ticket{connection, key}});
                     });
    if (AppStore *store = context.store)
        QObject::connect(page, &WorkConnectionView::workSettingsRequested, &store->selectionStore(), &SelectionStore::showWorkSettings);
    // The lambda keeps a copy of the whole context, since the request can come long after this
    // function has returned.
    if (stores.automate)
        QObject::connect(page, &WorkConnectionView::automateRequested, page,
                         [automate = stores.automate, context, page](const ListToAutomate &list) { automate(list, context, page); });
    return page;
}

QWidget *pinnedLinearPage(const Stores &stores, const PageRoute &route, const PageContext &context)
{
    if (!route.key.pinID || !stores.pins || !stores.connections)
        return nullptr;
    // The list is held in a local, so that the iterator found in it stays valid until the page is
    // constructed.
    const QList<WorkPin> pins = stores.pins->pins();
    const auto pin = std::ranges::find_if(pins, [&route](const WorkPin &candidate) { return candidate.id() == *route.key.pinID; });
    // A route can name a pin that is no longer in the list.
    if (pin == pins.end())
        return nullptr;
    auto *page = new PinnedLinearTicketView(context.account, *stores.connections, *stores.pins, *pin);
    QObject::connect(page, &PinnedLinearTicketView::connectionRequested, page,
                     [select = context.select](const QString &connection) {
                         select(SidebarItem{SidebarItem::WorkConnection{connection}});
                     });
    return page;
}

QWidget *workSettingsPage(const Stores &stores, const PageRoute &route, const PageContext &context)
{
    // The id is read from the route's key here, not from route.connectionID as in
    // workConnectionPage.
    if (!route.key.connectionID || !stores.work || !stores.connections)
        return nullptr;
    auto *page = new WorkSettingsView(*stores.work, *stores.connections, *route.key.connectionID);
    if (AppStore *store = context.store)
        QObject::connect(page, &WorkSettingsView::doneRequested, &store->selectionStore(), &SelectionStore::closeWorkSettings);
    QObject::connect(page, &WorkSettingsView::workConnectionsRequested, page,
                     [select = context.select] { select(SidebarItem{SidebarItem::WorkConnections{}}); });
    return page;
}

} // namespace

void registerWorkPages(PageRegistry &pages, WorkPageStores given)
{
    // Each lambda below copies this value, so nothing refers to `given` after the return.
    const Stores stores{given.connections, given.work, given.pins, given.defaults, std::move(given.automate)};
    pages.add(PageKind::workConnections,
              [stores](const PageRoute &, const PageContext &context) { return workConnectionsPage(stores, context); });
    pages.add(PageKind::workConnection, [stores](const PageRoute &route, const PageContext &context) {
        return workConnectionPage(stores, route, context);
    });
    pages.add(PageKind::pinnedLinearTicket, [stores](const PageRoute &route, const PageContext &context) {
        return pinnedLinearPage(stores, route, context);
    });
    pages.add(PageKind::workSettings, [stores](const PageRoute &route, const PageContext &context) {
        return workSettingsPage(stores, route, context);
    });
}
