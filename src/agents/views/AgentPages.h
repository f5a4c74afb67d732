// The agents area's pages in the window: an agent session, an agent program without one, a remote
// agent, and the agent settings with the sheet that connects a remote agent.
#pragma once

class AgentsStore;
class PageRegistry;
class RemoteAgentSessions;

// `remoteAgents` holds the SSH connections of the remote agents, which outlive the pages that show
// them. Either may be null, and a page whose store is missing is not built; both outlive the pages.
void registerAgentPages(PageRegistry &pages, AgentsStore *agents, RemoteAgentSessions *remoteAgents);
