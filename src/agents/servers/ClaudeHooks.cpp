/*
 * Turns Claude Code's hook calls into changes of the conversation and keeps permission requests
 * open until they are settled. start() opens the listener and returns the settings; from then on a
 * connection passes through accept() to handle(), which checks its access, parses the body and
 * either answers at once or parks it with hold(). m_waiting maps a request id to the parked
 * connection, and the same id names the card in the conversation. An entry leaves that map through
 * answer(), release(), dropClosed() or stop(), and each takes it out before touching its
 * connection, so a request is settled once.
 */
#include "agents/servers/ClaudeHooks.h"
#include "agents/servers/NewIdentifier.h"

#include "agents/AgentConversation.h"
#include "agents/servers/LocalHTTPConnection.h"
#include "agents/servers/LocalHTTPListener.h"
#include "process/RandomToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

constexpr int permissionTimeoutSeconds = 86'400;
// This must stay the name under which the driver puts the token into the agent's environment, or
// the hooks arrive without a valid token and get a 401.
const QString tokenVariable = QStringLiteral("MIRELO_HOOK_TOKEN");

// The fallback stands in for a missing value or one of another type; an empty string counts as
// given.
QString textOr(const QJsonValue &value, const QString &fallback)
{
    return value.isString() ? value.toString() : fallback;
}

QJsonObject hookEntry(quint16 port, const QString &event)
{
    // The header holds "$" and the variable's name, which Claude Code replaces from its
    // environment; "allowedEnvVars" has to list the variable for that to happen.
    QJsonObject entry{
        {QStringLiteral("type"), QStringLiteral("http")},
        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(event)},
        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Authorization"), QStringLiteral("Bearer $") + tokenVariable}}},
        {QStringLiteral("allowedEnvVars"), QJsonArray{tokenVariable}},
    };
    // Claude Code waits for the person's decision on a permission request, for as long as a day.
    if (event == QLatin1StringView("PermissionRequest"))
        entry.insert(QStringLiteral("timeout"), permissionTimeoutSeconds);
    return entry;
}

// What the person sees under the card's title: the command, the file, or the tool's own words.
QString permissionDetail(const QJsonObject &event)
{
    const QJsonObject input = event.value(QStringLiteral("tool_input")).toObject();
    // The order decides: a shell call with both a command and a description shows the command.
    // Without a string under one of these keys the detail is empty.
    for (const char *key : {"command", "file_path", "description"}) {
        const QJsonValue value = input.value(QLatin1StringView(key));
        if (value.isString())
            return value.toString();
    }
    return {};
}

// A refusal is told in the body, not the status: answer() sends both outcomes with "200 OK".
// Allowing gives
// {"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}}.
QByteArray decisionBody(bool allow)
{
    QJsonObject decision{{QStringLiteral("behavior"), allow ? QStringLiteral("allow") : QStringLiteral("deny")}};
    if (!allow)
        decision.insert(QStringLiteral("message"), QStringLiteral("The person declined this in Mirelo."));
    const QJsonObject output{
        {QStringLiteral("hookSpecificOutput"),
         QJsonObject{{QStringLiteral("hookEventName"), QStringLiteral("PermissionRequest")},
                     {QStringLiteral("decision"), decision}}},
    };
    return QJsonDocument(output).toJson(QJsonDocument::Compact);
}

} // namespace

ClaudeHooks::ClaudeHooks(AgentConversation *conversation, bool approvalsOnly, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_token(makeRandomToken())
    , m_approvalsOnly(approvalsOnly)
{
}

QString ClaudeHooks::hookSettings(quint16 port, bool approvalsOnly)
{
    // With approvalsOnly none of the registered events leads to release(), so a held request then
    // ends by an answer, by its peer closing or by stop().
    QStringList events{QStringLiteral("PermissionRequest")};
    if (!approvalsOnly)
        events << QStringLiteral("UserPromptSubmit") << QStringLiteral("PostToolUse") << QStringLiteral("Notification")
               << QStringLiteral("Stop");
    QJsonObject hooks;
    // Each event maps to a list with one group, and that group to a list with one hook. The group
    // names no matcher, so the hook runs for every tool.
    for (const QString &event : std::as_const(events))
        hooks.insert(event, QJsonArray{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hookEntry(port, event)}}}});
    // QJsonObject keeps its keys sorted, so the compact form is already the sorted one.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("hooks"), hooks}}).toJson(QJsonDocument::Compact));
}

// The key is the compact JSON of name and input, such as {"input":{"command":"ls"},"name":"Bash"}.
// Sorted object keys make the order in which the inputs arrived irrelevant, and a missing input
// counts as an empty object.
QString ClaudeHooks::toolKey(const QJsonObject &event)
{
    const QJsonValue input = event.value(QStringLiteral("tool_input"));
    const QJsonObject key{
        {QStringLiteral("input"), input.isUndefined() ? QJsonValue(QJsonObject{}) : input},
        {QStringLiteral("name"), textOr(event.value(QStringLiteral("tool_name")), {})},
    };
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

std::expected<QString, QString> ClaudeHooks::start()
{
    // A second call while listening keeps the listener and returns the same settings. After stop()
    // a new listener opens, perhaps on another port, but with the same token, which is made once
    // in the constructor.
    if (!m_listener) {
        const std::expected<LocalHTTPListener *, QString> listener = LocalHTTPListener::open(this, m_token);
        if (!listener)
            return std::unexpected(listener.error());
        // Set only on success, so a failed open can be tried again.
        m_listener = *listener;
        m_port = m_listener->port();
        connect(m_listener, &LocalHTTPListener::connectionAccepted, this, &ClaudeHooks::accept);
    }
    return hookSettings(m_port, m_approvalsOnly);
}

void ClaudeHooks::stop()
{
    // A connection accepted before now is still handled when its request arrives, so the closed
    // listener object, which owns it, stays until this receiver goes.
    if (m_listener)
        m_listener->close();
    m_listener = nullptr;
    // The map is emptied before the first cancel(): should that raise peerClosed, dropClosed()
    // finds no entry and leaves the card in place.
    const QHash<QString, Held> dropped = std::exchange(m_waiting, {});
    for (const Held &held : dropped) {
        if (held.connection)
            held.connection->cancel();
    }
}

void ClaudeHooks::answer(const QString &requestId, bool allow)
{
    m_conversation->removeRequest(requestId);
    // An id that is no longer held yields an empty Held with a null connection, so a late or
    // repeated answer only removes the card.
    const Held held = m_waiting.take(requestId);
    if (held.connection)
        held.connection->respond("200 OK", decisionBody(allow));
}

void ClaudeHooks::accept(LocalHTTPConnection *connection)
{
    QPointer<LocalHTTPConnection> guarded(connection);
    // The port the agent reached, even when its request completes after a stop and a new start.
    const quint16 port = m_port;
    connect(connection, &LocalHTTPConnection::requestReceived, this,
            [this, guarded, port](const LocalHTTP::Request &request) {
                if (guarded)
                    handle(guarded, request, port);
            });
}

void ClaudeHooks::handle(LocalHTTPConnection *connection, const LocalHTTP::Request &request, quint16 port)
{
    // Access is settled before the body is parsed, so a caller without the right token learns
    // nothing about how its body was read.
    switch (LocalHTTP::checkAccess(request, m_token, port)) {
    case LocalHTTP::Access::unauthorized:
        connection->respond("401 Unauthorized", {});
        return;
    case LocalHTTP::Access::forbidden:
        connection->respond("403 Forbidden", {});
        return;
    case LocalHTTP::Access::granted:
        break;
    }
    // The agent proved who it is; what it sent is malformed, which another token would not mend.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject()) {
        connection->respond("400 Bad Request", {});
        return;
    }
    const QJsonObject event = document.object();
    const QJsonValue name = event.value(QStringLiteral("hook_event_name"));

    // The one granted event that gets no response here: its connection stays open in m_waiting.
    if (name == QStringLiteral("PermissionRequest")) {
        hold(connection, event);
        return;
    }
    if (name == QStringLiteral("UserPromptSubmit")) {
        // A new prompt leaves no earlier call to decide on, so every held request is let go,
        // whatever its tool; "Stop" below does the same.
        release([](const Held &) { return true; });
        m_conversation->setActivity(AgentConversation::Activity::working);
        // The prompt's own id keeps a repeated report on the same message; without one, each
        // report gets a fresh id.
        m_conversation->upsert({.id = textOr(event.value(QStringLiteral("prompt_id")), newIdentifier()),
                                .role = AgentConversation::Message::Role::person,
                                .text = textOr(event.value(QStringLiteral("prompt")), {}),
                                .aside = false});
    } else if (name == QStringLiteral("Stop")) {
        release([](const Held &) { return true; });
        m_conversation->setActivity(AgentConversation::Activity::idle);
        m_conversation->upsert({.id = newIdentifier(),
                                .role = AgentConversation::Message::Role::agent,
                                .text = textOr(event.value(QStringLiteral("last_assistant_message")), {}),
                                .aside = false});
    } else if (name == QStringLiteral("PostToolUse")) {
        // The tool ran, so Claude Code no longer waits on the request that asked for it.
        const QString key = toolKey(event);
        // Matching goes by tool and input alone, so two held requests for the same call are both
        // let go.
        release([&key](const Held &held) { return held.toolKey == key; });
        m_conversation->setActivity(AgentConversation::Activity::working);
    }
    // Events without a case above, such as "Notification" or one with no name, also end here and
    // change nothing.
    connection->respond("200 OK", "{}");
}

void ClaudeHooks::hold(LocalHTTPConnection *connection, const QJsonObject &event)
{
    const QString requestId = newIdentifier();
    // The entry goes in before the card is shown, so an answer given as soon as the card appears
    // already finds its connection.
    m_waiting.insert(requestId, Held{.connection = connection, .toolKey = toolKey(event)});
    m_conversation->addRequest({.id = requestId,
                                .title = QStringLiteral("Allow ") + textOr(event.value(QStringLiteral("tool_name")),
                                                                           QStringLiteral("a tool")),
                                .detail = permissionDetail(event),
                                .canAccept = true,
                                .showsAll = false});
    connect(connection, &LocalHTTPConnection::peerClosed, this,
            [this, requestId, connection] { dropClosed(requestId, connection); });
}

void ClaudeHooks::dropClosed(const QString &requestId, LocalHTTPConnection *connection)
{
    const auto held = m_waiting.constFind(requestId);
    // The entry is gone when the request was answered or released first; the closing of its
    // connection then changes nothing.
    if (held == m_waiting.cend() || held->connection != connection)
        return;
    m_waiting.erase(held);
    m_conversation->removeRequest(requestId);
    connection->cancel();
}

void ClaudeHooks::release(const std::function<bool(const Held &)> &matches)
{
    // The ids are collected first because taking entries out of a QHash while iterating over it
    // would invalidate the iterator.
    QStringList released;
    for (auto held = m_waiting.cbegin(); held != m_waiting.cend(); ++held) {
        if (matches(*held))
            released.append(held.key());
    }
    for (const QString &requestId : std::as_const(released)) {
        // If removing an earlier card has already settled this request, take() returns an empty
        // Held and nothing is sent twice.
        const Held held = m_waiting.take(requestId);
        m_conversation->removeRequest(requestId);
        if (held.connection)
            held.connection->respond("200 OK", "{}");
    }
}

#include "moc_ClaudeHooks.cpp"
