// The agents store's sessions as the user's other devices see them: the ticket tabs whose agent
// runs, then every agent session, each with what those devices may do with it.
#pragma once

#include "agents/servers/DeviceSessions.h"

#include <QPointer>

class AgentsStore;

class SharedAgentSessions final : public DeviceSessions
{
public:
    explicit SharedAgentSessions(AgentsStore &store);

    QList<SharedSession> sharedSessions() const override;

private:
    QPointer<AgentsStore> m_store;
};
