/*
 * Joins the automation runner to the application's stores and supplies the two things it cannot do
 * alone: running a ticket's chain and writing the brief for a new tab. Each call of
 * automationRunner makes a separate runner over the same stores, one kept by the read function and
 * one for each upkeep. The closures refer to the MireloApp itself, so it must outlive them.
 */
#include "entry/AutomationWiring.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"
#include "automations/AutomationsStore.h"
#include "automations/runner/AutomationsUpkeep.h"
#include "connections/ConnectionsStore.h"
#include "entry/MireloApp.h"
#include "notifications/Notifications.h"
#include "tickets/views/TicketBrief.h"
#include "tickets/views/TicketChainRunning.h"
#include "tickets/workflow/TicketChainRunner.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "work/WorkStore.h"

#include <QPointer>

AutomationRunner automationRunner(MireloApp &mirelo)
{
    AutomationRunner::Hands hands{
        .chainSteps =
            [&mirelo](const TicketRef &ticket) {
                return ticketChainRunner(mirelo.workflow(), mirelo.work(), mirelo.store(), ticket).slotRun();
            },
        .brief =
            [connections = QPointer<ConnectionsStore>(&mirelo.connections())](const AutomationRunner::BriefInputs &inputs) {
                // With the connections store gone the brief is still written, only without
                // knowledge pages.
                QList<TicketBrief::Page> pages;
                if (connections)
                    pages = TicketBrief::pages(inputs.details, connections->knowledgeConnections());
                return TicketBrief::text({.details = inputs.details,
                                          .tracked = inputs.tracked,
                                          .localRepositories = inputs.folders,
                                          .worktrees = inputs.worktrees,
                                          .remote = inputs.remote,
                                          .pages = std::move(pages)});
            },
    };
    return AutomationRunner({.automations = &mirelo.automations(),
                             .workflow = &mirelo.workflow(),
                             .work = &mirelo.work(),
                             .store = &mirelo.store(),
                             .account = &mirelo.account(),
                             .notifications = &mirelo.notifications()},
                            std::move(hands));
}

std::function<void(const QUuid &)> automationReadNow(MireloApp &mirelo)
{
    // The closure owns its runner, so it stays usable for as long as a view keeps the function.
    // The time is taken at each call, not when the function is made.
    return [runner = automationRunner(mirelo)](const QUuid &id) { runner.read(id, QDateTime::currentDateTime()); };
}

std::function<QObject *(QObject *content)> automationsUpkeep(MireloApp &mirelo)
{
    // Nothing is built until this is called with a content. The clock and the sleep are passed as
    // functions, so the upkeep asks for the time whenever it needs it.
    return [&mirelo](QObject *content) -> QObject * {
        return new AutomationsUpkeep(automationRunner(mirelo), mirelo.account(), mirelo.agents(),
                                     &QDateTime::currentDateTime, &sleepOnTimetable, content);
    };
}
