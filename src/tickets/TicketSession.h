// One agent tab working a ticket: which agent, where it runs, its own transcript, and the agent
// session that drives it once the agent has started.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentSession.h"
#include "agents/AgentKind.h"
#include "agents/RemoteAgent.h"
#include "tickets/TicketRef.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class TicketSession : public QObject
{
    Q_OBJECT
public:
    // `remote` is set when the agent runs on another machine.
    TicketSession(TicketRef ref, AgentKind kind, std::optional<RemoteAgent> remote, QUuid id = QUuid::createUuid(),
                  QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    const TicketRef &ref() const { return m_ref; }
    AgentKind kind() const { return m_kind; }
    const std::optional<RemoteAgent> &remote() const { return m_remote; }
    AgentConversation &conversation() { return *m_conversation; }
    const AgentConversation &conversation() const { return *m_conversation; }

    // None until the agent started.
    AgentSession *runner() const { return m_runner; }
    // Takes the session that drives this tab's agent; it belongs to the tab from now on.
    void setRunner(AgentSession *runner);
    // The runner is present and has not ended.
    bool isRunning() const;

signals:
    // The runner was set, or its state changed.
    void runnerChanged();

private:
    QUuid m_id;
    TicketRef m_ref;
    AgentKind m_kind;
    std::optional<RemoteAgent> m_remote;
    AgentConversation *m_conversation;
    QPointer<AgentSession> m_runner;
};
