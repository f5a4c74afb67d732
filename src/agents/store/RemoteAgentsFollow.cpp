/*
 * Connects the store's change signal to the remote sessions, which then keep only the agents still
 * listed.
 */
#include "agents/store/RemoteAgentsFollow.h"

#include "agents/sessions/RemoteAgentSession.h"
#include "agents/store/AgentsStore.h"

void followRemoteAgents(const AgentsStore &agents, RemoteAgentSessions &sessions)
{
    // `sessions` is the context object, so Qt drops the connection when either side goes, before a
    // captured pointer could be used too late.
    QObject::connect(&agents, &AgentsStore::remotesChanged, &sessions,
                     [agents = &agents, sessions = &sessions] { sessions->keepOnly(agents->remotes()); });
}
