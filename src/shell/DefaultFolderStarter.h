// A click on an agent program found on this computer: it starts the program in its default folder,
// or shows the session already running there or the agent's own page.
#pragma once

#include "agents/AgentKind.h"

class AgentsStore;
class AppStore;

// The application store keeps the click; only the latest one that is still current shows its page.
void clickInstalledAgent(AppStore &app, AgentsStore &agents, AgentKind kind);
