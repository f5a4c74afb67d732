// The receiving end of Claude Code's hooks for one agent session: it listens on loopback,
// writes the settings document that points Claude Code's hooks at it, and turns each event into
// changes of the session's conversation. A permission request is held open until the user
// decides, and the decision is written as the answer to that very request.
#pragma once

#include "agents/servers/LocalHTTP.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <functional>

class AgentConversation;
class LocalHTTPConnection;
class LocalHTTPListener;

class ClaudeHooks : public QObject {
    Q_OBJECT

public:
    // With `approvalsOnly` the settings register the permission hook alone, for a driver that
    // reads prompts and turns from Claude Code's own stream.
    ClaudeHooks(AgentConversation *conversation, bool approvalsOnly, QObject *parent = nullptr);

    // Claude Code reads it from MIRELO_HOOK_TOKEN in its environment, never from its command line.
    const QString &token() const { return m_token; }

    // Listens and returns the value of Claude Code's "--settings", or the system's sentence.
    std::expected<QString, QString> start();
    // Removes the card and, while the request is still held, sends the decision.
    void answer(const QString &requestId, bool allow);
    // Closes the listener and drops every held request without an answer; their cards stay.
    void stop();

    // The settings document for a receiver on `port`: compact JSON with sorted keys, naming the
    // token's variable and never the token.
    static QString hookSettings(quint16 port, bool approvalsOnly);
    // Equal tool calls give equal keys, which is how a report that a tool ran finds its request.
    static QString toolKey(const QJsonObject &event);

private:
    struct Held {
        QPointer<LocalHTTPConnection> connection;
        QString toolKey;
    };

    void accept(LocalHTTPConnection *connection);
    void handle(LocalHTTPConnection *connection, const LocalHTTP::Request &request, quint16 port);
    void hold(LocalHTTPConnection *connection, const QJsonObject &event);
    void dropClosed(const QString &requestId, LocalHTTPConnection *connection);
    // Answers the held requests that `matches` picks with an empty "{}", leaving the decision to Claude Code.
    void release(const std::function<bool(const Held &)> &matches);

    AgentConversation *m_conversation;
    QString m_token;
    LocalHTTPListener *m_listener = nullptr;
    quint16 m_port = 0;
    QHash<QString, Held> m_waiting;
    bool m_approvalsOnly;
};
