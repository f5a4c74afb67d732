/*
 * Builds the services and pages that the main window runs on by passing one WindowServices value
 * from step to step. The pages are made before the knowledge step, which takes them as well, and
 * stopping the agents is extended after it, on top of what was already set. A second function then
 * swaps five loading steps for ones held until the first frame.
 */
#include "entry/WindowWiring.h"

#include "agents/sessions/RemoteAgentSession.h"
#include "automations/AutomationsStore.h"
#include "connections/views/ConnectionServices.h"
#include "entry/AfterFirstFrame.h"
#include "entry/ApplicationPages.h"
#include "entry/AutomationWiring.h"
#include "entry/MireloApp.h"
#include "knowledge/views/KnowledgeServices.h"
#include "members/MembersStore.h"
#include "navigation/StoreServices.h"
#include "shell/AppNavigation.h"

#include <QPointer>

#include <utility>
#include <vector>

WindowParts applicationWindowParts(MireloApp &mirelo, StoreNavigation &navigation, UserDefaults &defaults,
                                   MembersStore &members)
{
    // Read from the inside out: empty services go through the connections, then the store, the
    // agents and the workflow.
    WindowServices services =
        withTicketWork(mirelo.workflow(),
                       withAgents(mirelo.agents(), withStore(mirelo.store(), withConnections(mirelo.connections(), navigation, {}))));
    services.workPins = &mirelo.workPins();
    services.automations = &mirelo.automations();
    services.signedInUpkeep = automationsUpkeep(mirelo);
    services.account = &mirelo.account();
    services.inviteMembers = [store = QPointer<MembersStore>(&members)](QString text, WorkspaceRole role) {
        // With the store gone the caller still gets a task to await, which yields an empty list.
        // The coroutine lambda captures nothing, so the task does not depend on the temporary
        // closure.
        if (!store)
            return []() -> QCoro::Task<std::vector<InviteOutcome>> { co_return {}; }();
        return store->invite(std::move(text), role);
    };
    // Each area lists its pages with the stores they read; the window builds them from here.
    PageRegistry pages = applicationPages({&mirelo.connections(), &mirelo.work(), &mirelo.workPins(), &mirelo.agents(),
                                           &mirelo.workflow(), &defaults, &mirelo.remoteAgents(), &members, &mirelo.automations(),
                                           automationReadNow(mirelo)});
    services = withKnowledge(mirelo.account(), mirelo.connections(), mirelo.vaults(), mirelo.knowledgePins(), navigation,
                             pages, std::move(services), &members);
    // A sign-out ends the remote connections with every other agent.
    services.stopAllAgents = [stopLocal = services.stopAllAgents,
                              sessions = QPointer<RemoteAgentSessions>(&mirelo.remoteAgents())] {
        // This is the earlier stop, captured before the assignment replaced it, so the call does
        // not recurse. It runs untested: a step above must have set it.
        stopLocal();
        if (sessions)
            sessions->stopAll();
    };
    return {std::move(services), std::move(pages)};
}

WindowServices heldUntilFirstFrame(const AfterFirstFrame &firstFrame, WindowServices services)
{
    // Pointers let the loop replace each member in place; the step is moved into its held form,
    // which then takes its slot.
    for (WindowServices::Step *step : {&services.discoverAgents, &services.refreshVaults, &services.refreshConnections,
                                       &services.loadInProgress, &services.reopenReviews})
        *step = firstFrame.held(std::move(*step));
    return services;
}
