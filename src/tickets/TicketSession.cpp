#include "tickets/TicketSession.h"

#include "agents/AgentSession.h"

TicketSession::TicketSession(TicketRef ref, AgentKind kind, std::optional<RemoteAgent> remote, QUuid id,
                             QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_ref(std::move(ref))
    , m_kind(kind)
    , m_remote(std::move(remote))
    , m_conversation(new AgentConversation(this))
{
}

void TicketSession::setRunner(AgentSession *runner)
{
    if (runner == m_runner)
        return;
    if (m_runner)
        m_runner->deleteLater();
    m_runner = runner;
    if (runner) {
        runner->setParent(this);
        connect(runner, &AgentSession::stateChanged, this, &TicketSession::runnerChanged);
    }
    emit runnerChanged();
}

bool TicketSession::isRunning() const
{
    return m_runner && m_runner->isRunning();
}

#include "moc_TicketSession.cpp"
