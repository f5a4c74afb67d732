// When the work of agent sessions, ticket sessions and chains becomes a notice, and its words.
// The agents store calls these from the handlers it installs, holding its sessions and chains
// weakly; without a Notifications object nothing is posted.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentKind.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class Notifications;

namespace AgentNotices {

// The text of the newest agent message, or an empty text. Ticket sessions skip side notes.
enum class Asides { count, skip };
QString lastAgentText(const QList<AgentConversation::Message> &messages, Asides asides);

// The body of a turn-ended notice, or none when no notice is due (a request is pending, the
// agent still works, or it ended without an error).
std::optional<QString> turnEndBody(const AgentConversation &conversation, const QString &agentName,
                                   const QString &lastAgentText);

struct AgentSession {
    QUuid id;
    AgentKind kind = AgentKind::claude;
    QString folder;
};
// A request means the agent waits for the user's approval; none means a turn ended.
void announceAgentNotice(Notifications *notifications, const AgentSession &session,
                         const AgentConversation &conversation,
                         const std::optional<AgentConversation::Request> &request);

struct TicketSession {
    QString connection;
    QString key;
    // The session's tab title among its ticket's tabs, for example "Claude Code 2".
    QString title;
    // The remote agent's name, or the display name of the session's kind.
    QString agentName;
    // A running chain announces its own end, so its turns stay quiet.
    bool chainRunning = false;
};
void announceTicketNotice(Notifications *notifications, const TicketSession &session,
                          const AgentConversation &conversation,
                          const std::optional<AgentConversation::Request> &request);

struct StepStatus {
    enum class State { waiting, running, done, stopped, skipped, failed, interrupted };
    State state = State::waiting;
    // Why a failed step failed.
    QString reason;
};
// The body of a chain-ended notice from the step titles and statuses in slot order, or none when
// the chain ended without every step done and without a failure (the user stopped it).
std::optional<QString> chainEndBody(const QStringList &stepTitles, const QList<StepStatus> &statuses);
void announceChainEnd(Notifications *notifications, const QString &connection, const QString &key,
                      const QStringList &stepTitles, const QList<StepStatus> &statuses);

} // namespace AgentNotices
