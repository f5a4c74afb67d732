// Posts any bytes as the body of an authorised request to a running MCP server over loopback and
// checks that every answer is JSON-RPC: a result or an error with a code and a sentence, or the
// bare acceptance of a notification.
#include "FuzzCheck.h"
#include "agents/servers/MireloMCPServer.h"
#include "agents/servers/RawHttpClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Both are set once in LLVMFuzzerInitialize and then shared by every input, so one server answers
// the whole run and whatever state it keeps carries over from one input to the next.
MireloMCPServer *server = nullptr;
quint16 port = 0;

// The arguments are taken by value, so the coroutine owns them, and they come back as text. Bytes
// of the input therefore travel through a tool call and into the reply that checkReply parses.
QCoro::Task<MireloMCPServer::ToolResult> echo(QJsonObject arguments, CancellationToken)
{
    co_return MireloMCPServer::ToolResult{.text = QString::fromUtf8(QJsonDocument(arguments).toJson()), .isError = false};
}

// Serves both the plain and the event stream answers. The caller passes a null document when the
// body was not a JSON object, so request.isObject() also tells which set of rules the reply must
// meet.
void checkReply(QByteArrayView bytes, const QJsonDocument &request)
{
    const bool requestIsObject = request.isObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    require(error.error == QJsonParseError::NoError && document.isObject(), "every answer is a JSON object");
    const QJsonObject reply = document.object();
    require(reply.value(QStringLiteral("jsonrpc")) == QStringLiteral("2.0"), "every answer is JSON-RPC 2.0");
    require(reply.contains(QStringLiteral("id")), "every answer names its request");
    // QJsonValue compares the type as well as the value, so an id of 7 answered as "7" fails.
    if (requestIsObject)
        require(reply.value(QStringLiteral("id")) == request.object().value(QStringLiteral("id")),
                "an answer carries its request's id as received");
    // On two bools != is an exclusive or: a reply with both members fails, and so does one with
    // neither.
    require(reply.contains(QStringLiteral("result")) != reply.contains(QStringLiteral("error")),
            "an answer is a result or an error");
    if (!reply.contains(QStringLiteral("error"))) {
        require(requestIsObject, "only an object gets a result");
        require(reply.value(QStringLiteral("result")).isObject(), "a result is an object");
        return;
    }
    const QJsonObject failure = reply.value(QStringLiteral("error")).toObject();
    const QJsonValue code = failure.value(QStringLiteral("code"));
    require(code.isDouble() && code.toDouble() == code.toInt() && code.toInt() < 0, "an error has a negative code");
    require(!failure.value(QStringLiteral("message")).toString().isEmpty(), "an error has a sentence");
    // An array such as [] parses well but counts here too. isNull() is false for a missing member,
    // so the id has to be there as an explicit null.
    if (!requestIsObject)
        require(code.toInt() == -32700 && reply.value(QStringLiteral("id")).isNull(),
                "what is not a JSON object is a parse error without an id");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The application has to exist before the server starts, since Qt's sockets and event loop
    // depend on it. Neither object is deleted, so both last until the process ends.
    new QCoreApplication(*argc, *argv);
    server = new MireloMCPServer({MireloMCPServer::Tool{.name = QStringLiteral("echo"),
                                                         .description = QStringLiteral("Echoes its arguments."),
                                                         .input = {},
                                                         .call = echo}});
    const std::expected<QUrl, QString> url = server->start();
    require(url.has_value(), "the server listens");
    port = static_cast<quint16>(url->port());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzBytes(data, size).toByteArray();
    RawHttpClient client(port);
    // The token is the server's own, so only the body varies from input to input and the checks
    // below can insist on 200 or 202.
    client.send(httpRequest("POST", "/mcp", port, body, {bearer(server->token())}));
    // The answer is parsed only once the connection has closed, so that received() holds all of it
    // rather than a first part.
    require(turnEventLoopUntil([&client] { return client.isClosed(); }), "every request is answered and closed");
    const std::optional<RawResponse> response = RawResponse::parse(client.received());
    require(response.has_value(), "every answer has a head");

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    // Broken JSON, arrays and bare values all become the same null document, the sign checkReply
    // reads as "not an object".
    const QJsonDocument request = isObject ? document : QJsonDocument();
    if (response->statusLine == "HTTP/1.1 202 Accepted") {
        // contains() looks at the member and not its value, so a request with "id": null is no
        // notification and must get a full reply.
        require(isObject && !document.object().contains(QStringLiteral("id")), "only a notification is accepted bare");
        require(response->body.isEmpty(), "an acceptance has no body");
        return 0;
    }
    require(response->statusLine == "HTTP/1.1 200 OK", "an authorised post is answered 200 or 202");
    if (response->headers.value("content-type") == "text/event-stream") {
        // The prefix is 21 bytes and ends in a space, so it cannot overlap the two closing
        // newlines and both cuts below stay in range. What is left must parse as one JSON object,
        // so a second event in the body would fail in checkReply.
        const QByteArray prefix = "event: message\ndata: ";
        require(isObject && response->body.startsWith(prefix) && response->body.endsWith("\n\n"),
                "a tool call is answered with one event");
        checkReply(QByteArrayView(response->body).sliced(prefix.size()).chopped(2), request);
        return 0;
    }
    checkReply(response->body, request);
    return 0;
}
