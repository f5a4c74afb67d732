// The agents' sessions as the user's other devices see them: the ticket tabs whose agent
// runs, then every agent session, each with what those devices may do with it.
#pragma once

#include "agents/servers/DeviceSessions.h"

#include <QPointer>

class AgentsStore;
class TicketTabs;

class SharedAgentSessions final : public DeviceSessions
{
public:
    SharedAgentSessions(AgentsStore &agents, TicketTabs &tabs);

    QList<SharedSession> sharedSessions() const override;

private:
    QPointer<AgentsStore> m_agents;
    QPointer<TicketTabs> m_tabs;
};
