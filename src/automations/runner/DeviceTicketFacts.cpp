/*
 * Answers two questions about a ticket from the stores on this computer: its title and the name of
 * a saved chain. The lookup of titles is a plain function over lists, and the closures made here
 * feed it the stores' present contents at each call.
 */
#include "automations/runner/DeviceTicketFacts.h"

#include "automations/AutomationsStore.h"
#include "tickets/SavedChain.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "work/WorkPins.h"

#include <QPointer>

#include <algorithm>

namespace DeviceTicketFacts {

QString ticketTitle(const QList<WorkPin> &pins, const std::vector<Automation> &automations, const TicketRef &ticket)
{
    const auto pin = std::find_if(pins.cbegin(), pins.cend(), [&](const WorkPin &each) {
        // A key alone is not enough, since two connections can hold tickets with the same key.
        return each.connection == ticket.connection && each.key == ticket.key;
    });
    if (pin != pins.cend())
        return pin->title;
    // A ticket an automation took keeps the title it had when its run was queued.
    for (const Automation &automation : automations) {
        // A run carries only the ticket's key, so the connection is compared on the automation's
        // list before its runs are searched.
        if (automation.list.connection != ticket.connection)
            continue;
        const auto run = std::find_if(automation.runs.cbegin(), automation.runs.cend(),
                                      [&](const Automation::Run &each) { return each.key == ticket.key; });
        if (run != automation.runs.cend())
            return run->title;
    }
    return {};
}

SharedTicketFacts of(WorkPinsStore &pins, AutomationsStore &automations, TicketWorkflow &workflow)
{
    // The closures can outlive the stores, so they hold guarded pointers and test them at each
    // call. With the pins gone, a title can still come from an automation's runs.
    const QPointer<WorkPinsStore> guardedPins = &pins;
    const QPointer<AutomationsStore> guardedAutomations = &automations;
    const QPointer<TicketWorkflow> guardedWorkflow = &workflow;
    return SharedTicketFacts{
        .title = [guardedPins, guardedAutomations](const TicketRef &ticket) {
            return ticketTitle(guardedPins ? guardedPins->pins() : QList<WorkPin>(),
                               guardedAutomations ? guardedAutomations->automations() : std::vector<Automation>(), ticket);
        },
        .savedChainName = [guardedWorkflow](const QUuid &id) -> std::optional<QString> {
            if (!guardedWorkflow)
                return std::nullopt;
            for (const SavedChain &chain : guardedWorkflow->savedChains()) {
                if (chain.id == id)
                    return chain.name;
            }
            // An unknown id and a workflow that is gone give the same answer.
            return std::nullopt;
        },
    };
}

} // namespace DeviceTicketFacts
