// The agents' sessions as the user's other devices see them: the ticket tabs that work or are about
// to, then every agent session, each with what those devices may do with it.
#pragma once

#include "agents/servers/DeviceSessions.h"
#include "tickets/TicketRef.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class AgentSession;
class AgentsStore;
class TicketChain;
class TicketSession;
class TicketTabs;

// What the ticket tabs do not know of their tickets: the areas above them answer, afresh for every
// record. Without an answer a ticket's title is empty and its chain has no name.
struct SharedTicketFacts {
    // The ticket's title, or the empty text.
    std::function<QString(const TicketRef &ticket)> title;
    // The name of the saved chain with that id, or none.
    std::function<std::optional<QString>(const QUuid &savedChain)> savedChainName;
};

class SharedAgentSessions final : public DeviceSessions
{
public:
    SharedAgentSessions(AgentsStore &agents, TicketTabs &tabs);

    void setTicketFacts(SharedTicketFacts facts) { m_facts = std::move(facts); }

    QList<SharedSession> sharedSessions() const override;

    // The chain as another device draws it: at most eight steps with their slot and state.
    static mirelo::v1::DeviceChain deviceChain(const TicketChain &chain, const QString &name);
    // The titles of the steps that run now, joined with " + "; empty when none runs.
    static QString runningStepsText(const TicketChain &chain);

private:
    SharedSession ticketSession(TicketSession *tab, TicketChain *chain) const;
    SharedSession agentSession(AgentSession *session) const;

    QPointer<AgentsStore> m_agents;
    QPointer<TicketTabs> m_tabs;
    SharedTicketFacts m_facts;
};
