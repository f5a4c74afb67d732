// The demo's side of this computer: the clone, worktrees and local runs the demo's build makes when
// it starts, so that the ticket page shows them as a developer's would, and a remote agent to connect to.
#pragma once

#include "agents/RemoteAgent.h"
#include "tickets/LocalRunPlan.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class AgentsStore;
class MireloApp;

// The ticket's two local runs: the web app serving its worktree on a loopback port that is free
// when they are planned, and the billing service, whose start fails.
QList<LocalRunPlan> demoLocalRunPlans(const QString &web, const QString &billing);

// The web app's instructions for agents, as its clone holds them: they name the branch from which
// each environment deploys, so that Commit & Push to Stage or Production has a branch to push to.
QByteArray demoWebAppInstructions();

// Makes the demo's handbook vault in the demo's data folder and lists it, unless it is listed;
// the add page keeps no outcome of it.
QCoro::Task<> addDemoVault(MireloApp &mirelo);

// The demo's remote agent: Codex on a build machine, which the demo's ssh stands in for.
RemoteAgent demoRemoteAgent();
// Adds the demo's remote agent to the agents store, unless an agent on its host is listed.
void addDemoRemoteAgent(AgentsStore &agents);

// Makes the demo's clone and worktrees and starts the local runs; once the stores exist.
void startDemoLocalRuns(MireloApp &mirelo);
