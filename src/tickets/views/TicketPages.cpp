/*
 * Registers the builder that turns a ticket route into a TicketView, provided the route names a
 * connection and a ticket and the stores are there.
 */
#include "tickets/views/TicketPages.h"

#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "navigation/pages/PageRegistry.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/views/TicketView.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QPointer>

void registerTicketPages(PageRegistry &pages, TicketPageStores given)
{
    // The builder can run after this function has returned, so it holds the stores weakly: one
    // deleted in the meantime reads as null and ends in the check below instead of being
    // dereferenced.
    pages.add(PageKind::ticket, [work = QPointer(given.work), pins = QPointer(given.pins),
                                 connections = QPointer(given.connections), workflow = QPointer(given.workflow),
                                 defaults = QPointer(given.defaults)](const PageRoute &route,
                                                                      const PageContext &context) -> QWidget * {
        if (!route.key.connectionID || !route.key.ticketKey || !context.store || !work || !pins || !connections
            || !workflow || !defaults)
            return nullptr;
        return new TicketView(TicketView::Stores{*work, *pins, *connections, *context.store, *workflow, context.account,
                                                 *defaults},
                              *route.key.connectionID, *route.key.ticketKey);
    });
}
