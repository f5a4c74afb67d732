/*
 * Answers JSON-RPC messages that arrive as HTTP POSTs on a loopback port, one message per
 * connection. A request goes from accept to handle, which checks access, path, method and JSON in
 * that order, and then to reply; a tools/call with an id passes through answerAsEventStream, which
 * sends reply's answer as an event while beatProgress reports beside it. m_calls holds the
 * cancellation token of each request in progress, and m_generation tells connections accepted
 * before a cancelCalls from later ones. The coroutines may outlive the server and the connection,
 * so they take their arguments by value and test a guard or a QPointer after waiting.
 */
#include "agents/servers/MireloMCPServer.h"

#include "agents/servers/LocalHTTPConnection.h"
#include "agents/servers/LocalHTTPListener.h"
#include "process/RandomToken.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

// The protocol versions whose messages this server answers as they define them, newest last.
const QStringList protocolVersions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                   QStringLiteral("2025-06-18")};

// The client's version when it is one of ours; otherwise our newest, and a client that cannot
// speak that one says so and disconnects, as the protocol has it.
QString agreedProtocolVersion(const QJsonValue &requested)
{
    // A client that asks for "2025-03-26" gets it back; one that asks for an unknown version, or
    // sends none, is offered "2025-06-18".
    if (requested.isString() && protocolVersions.contains(requested.toString()))
        return requested.toString();
    return protocolVersions.last();
}

// "/mcp" itself, with or without a query; "/mcpfoo" or "/mcp/x" name something else.
bool isEndpointPath(QStringView path)
{
    // For "/mcp?a=1" the index is 4 and the first four characters are compared; without a "?" it
    // is -1 and the whole path is.
    const qsizetype query = path.indexOf(u'?');
    return (query < 0 ? path : path.first(query)) == QLatin1StringView("/mcp");
}

// Compact output holds no line break, which matters for events: in an event stream a line break
// ends the data line.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The id goes back just as it came, number or string, because the client matches replies to
// requests by it.
QJsonObject resultReply(const QJsonValue &id, const QJsonObject &result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

// Such a failure travels in the body of a "200 OK" or in an event; HTTP error statuses are kept
// for requests that never reach JSON-RPC.
QJsonObject errorReply(const QJsonValue &id, int code, const QString &message)
{
    return QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}},
    };
}

// Lets nested lookups run without checks: a missing or mistyped member becomes an empty object, in
// which every further key is undefined.
QJsonObject objectOrEmpty(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject{};
}

QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

} // namespace

// The token is made once and lasts as long as the server. Nothing listens until start.
MireloMCPServer::MireloMCPServer(QList<Tool> tools, QObject *parent)
    : QObject(parent)
    , m_token(makeRandomToken())
    , m_tools(std::move(tools))
{
}

// Tools still at work are told to end. Their coroutines may resume after the server is gone, which
// is why handle keeps a guard.
MireloMCPServer::~MireloMCPServer()
{
    cancelCalls();
}

// Empty before start and after stop, since m_url is set only in between.
std::optional<MireloToolsEndpoint> MireloMCPServer::endpoint() const
{
    if (!m_url)
        return std::nullopt;
    return MireloToolsEndpoint{.url = *m_url, .token = m_token};
}

std::expected<QUrl, QString> MireloMCPServer::start()
{
    // stop clears m_url, so a stopped server falls through to the refusal below instead of
    // returning an address nobody listens on.
    if (m_url)
        return *m_url;
    if (m_stopped)
        return std::unexpected(QStringLiteral("The tools for this agent were stopped."));

    // On failure no member has changed, so start may be tried again.
    const std::expected<LocalHTTPListener *, QString> listener = LocalHTTPListener::open(this, m_token);
    if (!listener)
        return std::unexpected(listener.error());
    m_listener = *listener;
    m_port = m_listener->port();
    // Connections are announced from the event loop, so none can slip by between opening the
    // listener and this line.
    connect(m_listener, &LocalHTTPListener::connectionAccepted, this, &MireloMCPServer::accept);
    m_url = QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port));
    return *m_url;
}

// May come before start as well: there is no listener to close then, and start fails from that
// point on.
void MireloMCPServer::stop()
{
    // Set before the calls are cancelled, so whatever runs in response already finds the server
    // stopped.
    m_stopped = true;
    cancelCalls();
    // The listener object stays: connections it already accepted are still answered, with 503.
    if (m_listener)
        m_listener->close();
    m_url.reset();
}

void MireloMCPServer::cancelCalls()
{
    // A connection accepted at generation 3 keeps that number; once this makes it 4, its request
    // no longer matches and gets a 503.
    ++m_generation;
    for (const CancellationToken &call : std::as_const(m_calls))
        call.cancel();
    // The cancelled calls may still be running. When they finish, removing a key that is no longer
    // here does nothing.
    m_calls.clear();
}

void MireloMCPServer::accept(LocalHTTPConnection *connection)
{
    // Taken when the connection is accepted, not when its request arrives, so a cancelCalls in
    // between is noticed.
    const qint64 generation = m_generation;
    QPointer<LocalHTTPConnection> held(connection);
    connect(connection, &LocalHTTPConnection::requestReceived, this,
            [this, generation, held](const LocalHTTP::Request &request) {
                if (!held)
                    return;
                if (m_stopped || generation != m_generation) {
                    held->respond("503 Service Unavailable", {});
                    return;
                }
                const QUuid call = QUuid::createUuid();
                CancellationToken cancellation;
                // The entry must exist before handle starts, because handle may finish, and remove
                // it, before it returns.
                m_calls.insert(call, cancellation);
                // The task is not awaited: handle runs at once up to its first wait and goes on
                // from the event loop.
                handle(held, request, call, cancellation);
            });
}

// The connection must be alive on entry. Up to the first co_await nothing else runs, so the
// refusals below use it without a test. The request is taken by value because the signal's
// reference ends with the slot.
QCoro::Task<> MireloMCPServer::handle(QPointer<LocalHTTPConnection> connection, LocalHTTP::Request request,
                                      QUuid call, CancellationToken cancellation)
{
    const OwnerGuard guard(this);
    // Needed on each way out, or the call would stay in m_calls until the next cancelCalls. Once
    // the server is gone its hash is gone too, hence the guard.
    const auto finish = [&] {
        if (guard)
            m_calls.remove(call);
    };

    // Comes first because a head without the token is handed over before its body has arrived, so
    // nothing may be read into that body.
    switch (LocalHTTP::checkAccess(request, m_token, m_port)) {
    case LocalHTTP::Access::unauthorized:
        connection->respond("401 Unauthorized", {});
        finish();
        co_return;
    case LocalHTTP::Access::forbidden:
        connection->respond("403 Forbidden", {});
        finish();
        co_return;
    case LocalHTTP::Access::granted:
        break;
    }
    if (!isEndpointPath(request.path)) {
        connection->respond("404 Not Found", {});
        finish();
        co_return;
    }
    // This covers GET too, with which a client would ask for a stream of the server's own
    // messages; there is none here.
    if (request.method != QLatin1StringView("POST")) {
        connection->respond("405 Method Not Allowed", {});
        finish();
        co_return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The id is null because none could be read. A document that is not an object, such as an
        // array, leaves here as well.
        connection->respond("200 OK", compact(errorReply(QJsonValue::Null, -32700,
                                                         QStringLiteral("The request is not JSON."))));
        finish();
        co_return;
    }
    const QJsonObject message = document.object();

    // Without an id the message is a notification: it goes to reply below, which runs no tool, and
    // ends as a 202.
    if (message.value(QStringLiteral("method")) == QStringLiteral("tools/call") && message.contains(QStringLiteral("id"))) {
        // Nobody is left to read the answer, so the tool need not finish its work.
        connect(connection, &LocalHTTPConnection::peerClosed, this, [cancellation] { cancellation.cancel(); });
        co_await answerAsEventStream(connection, message, cancellation);
        finish();
        co_return;
    }
    const std::optional<QJsonObject> answer = co_await reply(message, cancellation);
    if (connection) {
        if (answer)
            connection->respond("200 OK", compact(*answer));
        else
            connection->respond("202 Accepted", {});
    }
    finish();
}

// An empty result means that the message was a notification and must not be answered. After the
// wait for a tool nothing here touches the server, which may be gone by then.
QCoro::Task<std::optional<QJsonObject>> MireloMCPServer::reply(QJsonObject message, CancellationToken cancellation)
{
    if (!message.contains(QStringLiteral("id")))
        co_return std::nullopt;
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonObject params = objectOrEmpty(message.value(QStringLiteral("params")));
    const QJsonValue method = message.value(QStringLiteral("method"));

    // Nothing is remembered of this exchange; the other methods answer the same whether or not it
    // came before.
    if (method == QStringLiteral("initialize")) {
        co_return resultReply(
            id, QJsonObject{
                    {QStringLiteral("protocolVersion"), agreedProtocolVersion(params.value(QStringLiteral("protocolVersion")))},
                    {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
                    {QStringLiteral("serverInfo"),
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("mirelo")},
                                 {QStringLiteral("title"), QStringLiteral("Mirelo")},
                                 {QStringLiteral("version"), applicationVersion()}}},
                });
    }
    if (method == QStringLiteral("ping"))
        co_return resultReply(id, QJsonObject{});
    if (method == QStringLiteral("tools/list")) {
        QJsonArray listed;
        for (const Tool &tool : std::as_const(m_tools))
            listed.append(QJsonObject{{QStringLiteral("name"), tool.name},
                                      {QStringLiteral("description"), tool.description},
                                      {QStringLiteral("inputSchema"), tool.input}});
        co_return resultReply(id, QJsonObject{{QStringLiteral("tools"), listed}});
    }
    if (method == QStringLiteral("tools/call")) {
        const QJsonValue name = params.value(QStringLiteral("name"));
        // Without the string test a missing name would read as an empty one. If two tools share a
        // name, the first in the list is called.
        const auto tool = std::ranges::find_if(m_tools, [&name](const Tool &each) {
            return name.isString() && each.name == name.toString();
        });
        if (tool == m_tools.cend())
            co_return errorReply(id, -32602, QStringLiteral("Mirelo has no such tool."));
        // The frame keeps its own copy: the server, and its list, may go while the tool works.
        const auto call = tool->call;
        // A tool written as a coroutine lambda reads its captures from the function object, so
        // that copy has to live until the wait is over.
        const ToolResult result = co_await call(objectOrEmpty(params.value(QStringLiteral("arguments"))), cancellation);
        const QJsonArray content{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), result.text}}};
        // A tool that failed still gives a result, with isError set, so its text reaches the
        // agent; error replies are for calls that reached no tool.
        co_return resultReply(id, QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("isError"), result.isError}});
    }
    co_return errorReply(id, -32601, QStringLiteral("Mirelo does not know this method."));
}

QCoro::Task<> MireloMCPServer::answerAsEventStream(QPointer<LocalHTTPConnection> connection, QJsonObject message,
                                                   CancellationToken cancellation)
{
    // The stream opens before the tool is looked up, so an unknown tool is reported as an event
    // too.
    connection->beginEventStream();
    const QJsonObject meta = objectOrEmpty(objectOrEmpty(message.value(QStringLiteral("params"))).value(QStringLiteral("_meta")));
    const CancellationToken beatStop;
    // Not awaited, so it beats beside the tool. It has a token of its own because a cancelled tool
    // may take a while to return, and the beat lasts until it does.
    if (meta.contains(QStringLiteral("progressToken")))
        beatProgress(connection, meta.value(QStringLiteral("progressToken")), beatStop);

    const std::optional<QJsonObject> answer = co_await reply(message, cancellation);
    // Stopped before the final event, which closes the connection and must be the last one.
    beatStop.cancel();
    if (connection)
        connection->sendEvent(compact(answer.value_or(QJsonObject{})), true);
}

QCoro::Task<> MireloMCPServer::beatProgress(QPointer<LocalHTTPConnection> connection, QJsonValue progressToken,
                                            CancellationToken stop)
{
    // Copied because the server may be gone at a later beat; setBeat therefore affects only calls
    // that start after it.
    const std::chrono::milliseconds beat = m_beat;
    int progress = 0;
    // The wait comes first: at the default of 20 seconds, progress 1 is sent after 20 seconds and
    // 2 after 40, while a call of 15 seconds sends none.
    while (co_await sleepFor(beat, stop)) {
        if (!connection)
            co_return;
        ++progress;
        const QJsonObject notification{
            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), QStringLiteral("notifications/progress")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("progressToken"), progressToken}, {QStringLiteral("progress"), progress}}},
        };
        connection->sendEvent(compact(notification), false);
    }
}

#include "moc_MireloMCPServer.cpp"
