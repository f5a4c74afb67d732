// Posts any bytes as a hook event to a running hook receiver over loopback and checks that it
// refuses what is not a JSON object, acknowledges every other event, and holds a permission
// request until the person's decision, which is then its answer.
#include "FuzzCheck.h"
#include "agents/AgentConversation.h"
#include "agents/servers/ClaudeHooks.h"
#include "agents/servers/RawHttpClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Set up once in LLVMFuzzerInitialize and shared by all inputs, since the receiver keeps running
// from one to the next.
AgentConversation *conversation = nullptr;
ClaudeHooks *hooks = nullptr;
quint16 port = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Comes first, because Qt's event loop and sockets need an application object. It is never
    // deleted, so it lasts as long as the process.
    new QCoreApplication(*argc, *argv);
    conversation = new AgentConversation;
    hooks = new ClaudeHooks(conversation, false);
    const std::expected<QString, QString> settings = hooks->start();
    require(settings.has_value(), "the receiver listens");
    // The port is taken from the settings that start() returns: the address of the first hook in
    // the first "PermissionRequest" entry.
    const QJsonObject hook = QJsonDocument::fromJson(settings->toUtf8())
                                 .object().value(QStringLiteral("hooks")).toObject()
                                 .value(QStringLiteral("PermissionRequest")).toArray().first().toObject()
                                 .value(QStringLiteral("hooks")).toArray().first().toObject();
    port = static_cast<quint16>(QUrl(hook.value(QStringLiteral("url")).toString()).port());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The conversation outlives each input, so the messages of the previous one are cleared first.
    conversation->setMessages({});
    const QByteArray body = fuzzBytes(data, size).toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // The body's own event name decides what is expected, not the path, which is
    // "/PermissionRequest" for every input. An object naming another event must therefore be
    // acknowledged at once, without a card.
    const bool permission = document.isObject()
        && document.object().value(QStringLiteral("hook_event_name")) == QStringLiteral("PermissionRequest");

    RawHttpClient client(port);
    client.send(httpRequest("POST", "/PermissionRequest", port, body, {bearer(hooks->token())}));
    if (permission) {
        // Waiting has to turn the event loop, as the card appears once the posted request has been
        // received and handled.
        require(turnEventLoopUntil([] { return !conversation->requests().isEmpty(); }),
                "a permission request becomes a card");
        // Checked before the decision is given: a connection already closed here would mean the
        // request was answered without one.
        require(!client.isClosed(), "a permission request is held until the decision");
        // The parity of the size picks the decision, so both are reached without spending an input
        // byte on it. A 60-byte body is allowed; the same JSON with one space added is 61 bytes
        // and denied. The final check repeats this test.
        const bool allow = size % 2 == 0;
        hooks->answer(conversation->requests().first().id, allow);
        require(conversation->requests().isEmpty(), "the decision takes the card away");
    }
    // The close marks the end of the answer, so the bytes received are parsed after it.
    require(turnEventLoopUntil([&client] { return client.isClosed(); }), "every event is answered and closed");
    const std::optional<RawResponse> response = RawResponse::parse(client.received());
    require(response.has_value(), "every answer has a head");
    // Arrays, malformed JSON and an empty input all end here. Their answer has no body, so this
    // returns before the body is read as JSON.
    if (!document.isObject()) {
        require(response->statusLine == "HTTP/1.1 400 Bad Request" && response->body.isEmpty(),
                "what is not a JSON object is refused");
        return 0;
    }
    require(response->statusLine == "HTTP/1.1 200 OK", "an event is acknowledged");
    const QJsonDocument answer = QJsonDocument::fromJson(response->body);
    require(answer.isObject(), "an acknowledgement is a JSON object");
    if (permission)
        require(answer.object().value(QStringLiteral("hookSpecificOutput")).toObject()
                        .value(QStringLiteral("decision")).toObject().value(QStringLiteral("behavior"))
                    == (size % 2 == 0 ? QStringLiteral("allow") : QStringLiteral("deny")),
                "the decision is the answer");
    else
        require(answer.object().isEmpty(), "any other event is acknowledged with {}");
    return 0;
}
