/*
 * Answers the automation pages' questions from the stores that the struct points to, afresh on
 * each call and with nothing cached. Each lookup returns a value of its own or none, so the views
 * decide what to show for a missing account, chain, agent or connection.
 */
#include "automations/views/AutomationEnvironment.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "tickets/SavedChain.h"
#include "tickets/workflow/TicketWorkflow.h"

std::optional<QString> AutomationEnvironment::workspace() const
{
    if (const Account *signedIn = account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

std::optional<SavedChain> AutomationEnvironment::savedChain(const QUuid &id) const
{
    for (const SavedChain &chain : workflow.savedChains()) {
        if (chain.id == id)
            return chain;
    }
    return std::nullopt;
}

std::optional<QString> AutomationEnvironment::defaultAgentName() const
{
    const AgentsStore &agents = workflow.agents();
    for (const AgentKind kind : agents.installedKinds()) {
        if (kind != AgentKind::hermes && kind != AgentKind::droid)
            return agentKindDisplayName(kind);
    }
    if (!agents.remotes().isEmpty())
        return agents.remotes().first().name;
    return std::nullopt;
}

std::optional<QString> AutomationEnvironment::connectionTitle(const QString &id) const
{
    if (!connections)
        return std::nullopt;
    // The leading :: picks the free function; inside this member the plain name would find the
    // member itself, which takes an id and not a connection.
    if (const std::optional<mirelo::v1::Connection> connection = connections->workConnection(id))
        return ::connectionTitle(*connection);
    return std::nullopt;
}
