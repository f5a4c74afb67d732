// What opencode's events mean for one session's conversation: messages and their parts, the
// session's activity and errors, and the permission and question cards waiting for the user.
// Events of other sessions, and every event before the session is known, change nothing.
//
// opencode's events are untyped JSON: a member that is missing or of another type counts as absent.
#pragma once

#include "agents/AgentConversation.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

class OpencodeEvents
{
public:
    enum class RequestKind {
        permission,
        question,
    };

    void setSessionID(std::optional<QString> sessionID) { m_sessionID = std::move(sessionID); }
    const std::optional<QString> &sessionID() const { return m_sessionID; }

    // Applies one event (the JSON object of a "data" field) to `conversation`.
    void handle(const QJsonObject &event, AgentConversation &conversation);

    // Forgets the request and removes its cards; its kind, or none when no card of it is up.
    std::optional<RequestKind> takeRequest(const QString &id, AgentConversation &conversation);

private:
    void handlePart(const QJsonObject &part, AgentConversation &conversation);
    void applyDelta(const QJsonObject &properties, AgentConversation &conversation) const;
    void askPermission(const QJsonObject &properties, AgentConversation &conversation);
    void askQuestion(const QJsonObject &properties, AgentConversation &conversation);

    std::optional<QString> m_sessionID;
    QHash<QString, AgentConversation::Message::Role> m_roles;
    // The text parts announced so far, with the role their text is shown in. Reasoning streams
    // its text in deltas too, so only these parts take deltas.
    QHash<QString, AgentConversation::Message::Role> m_textParts;
    QHash<QString, RequestKind> m_requests;
};
