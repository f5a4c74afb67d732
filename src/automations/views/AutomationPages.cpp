/*
 * Registers the automations page and opens the sheet for a new automation. Both entry points copy
 * the caller's pointers into guarded ones and build the environment through one function, which
 * gives none when the automations store or the workflow is gone. No view is made then, and the
 * result is null.
 */
#include "automations/views/AutomationPages.h"

#include "automations/AutomationsStore.h"
#include "automations/views/AutomationEnvironment.h"
#include "automations/views/AutomationSheet.h"
#include "automations/views/AutomationsView.h"
#include "connections/ConnectionsStore.h"
#include "navigation/pages/PageRegistry.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <QPointer>

namespace {

// The registered builder keeps a copy of this after the caller's struct has gone; a QPointer turns
// null when its store is deleted.
struct Stores
{
    QPointer<AutomationsStore> automations;
    QPointer<TicketWorkflow> workflow;
    QPointer<ConnectionsStore> connections;
    std::function<void(const QUuid &)> readNow;
};

std::optional<AutomationEnvironment> environmentOf(const Stores &stores, const PageContext &context)
{
    if (!stores.automations || !stores.workflow)
        return std::nullopt;
    // The connections may be null here. `now` is not given, so it keeps its default, the system
    // clock.
    return AutomationEnvironment{context.account, *stores.automations, *stores.workflow, stores.connections, stores.readNow,
                                 context.select};
}

} // namespace

void registerAutomationPages(PageRegistry &pages, AutomationPageStores given)
{
    const Stores stores{given.automations, given.workflow, given.connections, std::move(given.readNow)};
    pages.add(
        PageKind::automations,
        [stores](const PageRoute &, const PageContext &context) -> QWidget * {
            const std::optional<AutomationEnvironment> environment = environmentOf(stores, context);
            return environment ? new AutomationsView(*environment) : nullptr;
        },
        QStringLiteral("Automations"));
}

// `page` is read only when the context has no window, so it must not be null then.
AutomationSheet *openNewAutomation(const AutomationPageStores &given, const PageContext &context, Automation::TicketList list,
                                   QString matches, QWidget *page)
{
    const Stores stores{given.automations, given.workflow, given.connections, given.readNow};
    const std::optional<AutomationEnvironment> environment = environmentOf(stores, context);
    if (!environment)
        return nullptr;
    return openAutomationSheet(*environment, AutomationSheet::NewAutomation{std::move(list), std::move(matches)},
                               context.window ? context.window : page->window());
}
