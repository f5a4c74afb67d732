// What the automation pages read and call: the account, the automations with what the runner does
// now, the saved chains and agents, the connections, and the window's operations.
#pragma once

#include "app/SidebarItem.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class AccountStore;
class AutomationsStore;
class ConnectionsStore;
class TicketWorkflow;
struct SavedChain;

struct AutomationEnvironment
{
    AccountStore &account;
    AutomationsStore &automations;
    // The saved chains, the agents (through its agents store) and the tickets' tabs and chains.
    TicketWorkflow &workflow;
    // The work connections; none names every list's connection as removed.
    QPointer<ConnectionsStore> connections;
    // Reads an automation's list now, through the runner; none reads nothing.
    std::function<void(const QUuid &)> readNow;
    // Shows an item's page, as a click in the sidebar does.
    std::function<void(SidebarItem)> select;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The signed-in account's workspace; none when signed out or without one.
    std::optional<QString> workspace() const;
    std::optional<SavedChain> savedChain(const QUuid &id) const;
    // The agent a new ticket session starts on: the first installed agent that works tickets in the
    // agents store's order, else the first remote agent; none when there is neither.
    std::optional<QString> defaultAgentName() const;
    // The title of a work connection; none when it is gone.
    std::optional<QString> connectionTitle(const QString &id) const;
};
