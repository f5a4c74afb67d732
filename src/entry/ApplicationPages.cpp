/*
 * Assembles one PageRegistry by having each area add its pages to it in turn. Each area gets just
 * the stores named in its call, most of them as pointers that may be null, and the finished
 * registry is returned by value.
 */
#include "entry/ApplicationPages.h"

#include "agents/views/AgentPages.h"
#include "automations/views/AutomationPages.h"
#include "connections/views/ConnectionServices.h"
#include "members/views/MembersPages.h"
#include "navigation/WelcomePage.h"
#include "repositories/RepositoryPages.h"
#include "review/views/ReviewPages.h"
#include "tickets/views/TicketPages.h"
#include "work/views/JiraTicketsView.h"
#include "work/views/WorkPages.h"

PageRegistry applicationPages(const ApplicationPageStores &stores)
{
    PageRegistry pages;
    registerWelcomePage(pages, stores.connections);
    registerReviewPages(pages, stores.connections, stores.defaults);
    // These pages take their store by reference, so the null test must come before the
    // dereference; the members pages below follow the same rule.
    if (stores.connections)
        registerConnectionPages(pages, *stores.connections, stores.workPins, stores.members);
    registerRepositoryPages(pages, {stores.connections, stores.work, stores.workflow});
    const AutomationPageStores automations{stores.automations, stores.workflow, stores.connections, stores.readAutomation};
    registerAutomationPages(pages, automations);
    // The closure holds its own copy of `automations`, because a work page calls it after this
    // function has returned and the local is gone.
    registerWorkPages(pages, {stores.connections, stores.work, stores.workPins, stores.defaults,
                              [automations](const ListToAutomate &list, const PageContext &context, QWidget *page) {
                                  openNewAutomation(automations, context, {list.connection, list.settings, list.labels},
                                                    list.matches, page);
                              }});
    registerTicketPages(pages, {stores.work, stores.workPins, stores.connections, stores.workflow, stores.defaults});
    registerAgentPages(pages, stores.agents, stores.remoteAgents);
    if (stores.members)
        registerMembersPages(pages, *stores.members, stores.connections);
    return pages;
}
