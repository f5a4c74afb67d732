// The pages of every area with the stores they read: the one list of them that the program and the
// window's tests share, so that a page an area offers is never missing from either.
#pragma once

#include "navigation/pages/PageRegistry.h"

#include <QUuid>

#include <functional>

class AgentsStore;
class AutomationsStore;
class ConnectionsStore;
class MembersStore;
class RemoteAgentSessions;
class TicketWorkflow;
class UserDefaults;
class WorkPinsStore;
class WorkStore;

// Each may be null; a page whose store is missing is not built.
struct ApplicationPageStores
{
    ConnectionsStore *connections = nullptr;
    WorkStore *work = nullptr;
    WorkPinsStore *workPins = nullptr;
    AgentsStore *agents = nullptr;
    TicketWorkflow *workflow = nullptr;
    UserDefaults *defaults = nullptr;
    RemoteAgentSessions *remoteAgents = nullptr;
    MembersStore *members = nullptr;
    AutomationsStore *automations = nullptr;
    // Has the runner read an automation's list now.
    std::function<void(const QUuid &)> readAutomation;
};

PageRegistry applicationPages(const ApplicationPageStores &stores);
