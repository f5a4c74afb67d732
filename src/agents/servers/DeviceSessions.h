// The sessions this computer shows on the user's other devices, what those devices may do with
// them, and the automations and local runs shown beside them. The agents store supplies the list; the device relay only reads it and calls the
// actions, so the relay knows nothing of ticket tabs, chains or drivers.
#pragma once

#include "agents/AgentConversation.h"
#include "mirelo/v1/devices.pb.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

struct SharedSession {
    enum class Kind {
        ticket,
        agent,
    };

    // The identifier the other devices name the session by: see DeviceSessionIDs.
    QString id;
    Kind kind = Kind::agent;
    // What only the store knows: title, agent, folder, activity, step, chain, terminal_only and, for a
    // ticket tab, connection_id and ticket_key. The relay sets the id, the kind, the request cards, the
    // error and the transcript version from the conversation, and keeps every text within its limit.
    mirelo::v1::DeviceSession record;
    // The session's transcript and request cards. A session whose conversation is gone is not shared.
    QPointer<AgentConversation> conversation;

    // Delivers a message to the agent, starting a ticket tab's agent first; false when nothing arrived.
    std::function<QCoro::Task<bool>(QString text)> send;
    // Accepts or refuses the card; false when the answer did not reach the agent.
    std::function<QCoro::Task<bool>(AgentConversation::Request card, bool accept)> answer;
    // Ends the session; ending one that already ended is fine.
    std::function<void()> end;
    // Lets the ticket's chain end after the slot that runs now; false when no chain runs in this tab.
    // Unset for agent sessions.
    std::function<bool()> stopChainAfterCurrent;
};

class DeviceSessions
{
public:
    virtual ~DeviceSessions() = default;
    // Ticket tabs first, then the agent sessions, each in the order the user sees them. Called afresh
    // for every sync and every command, so it reflects the moment.
    virtual QList<SharedSession> sharedSessions() const = 0;
};

// The automations and local runs this computer shows on the user's other devices. Whoever holds
// them fills the records; the relay only keeps each list and text within its limit.
class DeviceWork
{
public:
    virtual ~DeviceWork() = default;
    // The automations of `workspace`, in their stored order.
    virtual QList<mirelo::v1::DeviceAutomation> automations(const QString &workspace) const = 0;
    // The local runs of every ticket.
    virtual QList<mirelo::v1::DeviceLocalRun> localRuns() const = 0;
};

namespace DeviceSessionIDs {

// "t-" and 24 hexadecimal digits of a digest over the ticket and the tab, so that the server never
// sees the tab's own identifier.
QString ticketSession(const QString &connection, const QString &key, const QUuid &tab);
// "a-" and the session's id in lower case.
QString agentSession(const QUuid &session);

} // namespace DeviceSessionIDs
