// The remote agents' connections follow the agents store's list of remote agents.
#pragma once

class AgentsStore;
class RemoteAgentSessions;

// From now on, while both live, a remote agent removed from the store's list hangs its connection up.
void followRemoteAgents(const AgentsStore &agents, RemoteAgentSessions &sessions);
