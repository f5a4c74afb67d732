/*
 * Starts a server on a local port and talks to it in raw HTTP bytes, checking status lines,
 * JSON-RPC answers and event streams. Each test first calls startWith, which sets the port and
 * makes the token available to the requests built afterwards. To act in the middle of a tool call,
 * a test registers a held tool, waits until its probe has recorded arguments, does its work, and
 * then releases the probe's latch. The probe is shared between test and tool, so it can still be
 * read after the server has stopped or been destroyed.
 */
#include "agents/servers/MireloMCPServer.h"

#include "RawHttpClient.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Tool = MireloMCPServer::Tool;
using ToolResult = MireloMCPServer::ToolResult;

// This stands outside the anonymous namespace, beside the global Qt type, so that GoogleTest's
// argument-dependent lookup finds it.
inline void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A JSON document holds an object or an array at its top, so a lone value is wrapped in an array
// to be printed: 3 appears as [3].
inline void PrintTo(const QJsonValue &value, std::ostream *out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Input that is not JSON, or whose top is not an object, gives an empty object. A comparison with
// a filled object then fails as an ordinary mismatch.
QJsonObject parsedObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// What one tool call saw, and the switch that lets it return.
struct ToolProbe {
    // One entry is added per call, so a non-empty list is the sign the tests wait for to know that
    // the tool has begun.
    QList<QJsonObject> arguments;
    CancellationToken cancellation;
    // A test may release this before any call is made; the tool then runs straight through instead
    // of waiting.
    std::shared_ptr<Latch> finish = std::make_shared<Latch>();
    // Set only after the wait is over, so it tells a tool that was resumed from one that was
    // merely cancelled.
    bool returned = false;
};

// Returns its arguments as text once the test releases it.
Tool heldTool(const QString &name, std::shared_ptr<ToolProbe> probe)
{
    return Tool{
        .name = name,
        .description = QStringLiteral("Waits for the test."),
        .input = QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}},
        .call = [probe](QJsonObject arguments, CancellationToken cancellation) -> QCoro::Task<ToolResult> {
            probe->arguments.append(arguments);
            // Both records are made before the first suspension, so a test that sees the arguments
            // from the same thread also finds the call's own cancellation token here.
            probe->cancellation = cancellation;
            // The wait takes no notice of the cancellation. A cancelled call therefore stays open
            // until the test releases it, which the cancelling tests below depend on.
            co_await probe->finish->wait();
            probe->returned = true;
            co_return ToolResult{.text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)),
                                 .isError = false};
        },
    };
}

// Finishes without ever suspending. The error flag travels inside the tool's result, so a true
// value stands for a tool that ran and failed, not for a call the server could not make.
Tool immediateTool(const QString &name, QString text, bool isError)
{
    return Tool{
        .name = name,
        .description = QStringLiteral("Answers at once."),
        .input = QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                             {QStringLiteral("properties"), QJsonObject{}}},
        .call = [text, isError](QJsonObject, CancellationToken) -> QCoro::Task<ToolResult> {
            co_return ToolResult{.text = text, .isError = isError};
        },
    };
}

// GoogleTest builds a new fixture for each test, so neither the server nor its port carries over
// from one test to the next.
class McpServerTest : public testing::Test {
protected:
    // The return type must stay void, because ASSERT_TRUE leaves the function with a plain return.
    // It leaves only this function, so after a failed start the port is still 0.
    void startWith(QList<Tool> tools)
    {
        server = std::make_unique<MireloMCPServer>(std::move(tools));
        const std::expected<QUrl, QString> url = server->start();
        ASSERT_TRUE(url.has_value());
        port = static_cast<quint16>(url->port());
    }

    // Reads the port and the server's token, so it can be called only after startWith and while
    // the server object exists. The bytes it returns stand alone: tests build a request, stop the
    // server or cancel its calls, and send the rest of it later.
    QByteArray authorised(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                          QList<QByteArray> extra = {})
    {
        extra.prepend(bearer(server->token()));
        return httpRequest(method, path, port, body, extra);
    }

    // Sends the request and gathers the whole answer.
    QByteArray exchange(const QByteArray &request)
    {
        // Every exchange has a connection of its own, and the answer counts as complete when the
        // server closes it. An answer that left the connection open would fail the wait below.
        RawHttpClient client(port);
        client.send(request);
        EXPECT_TRUE(client.waitClosed());
        return client.received();
    }

    // An answer that cannot be parsed becomes a default response, so the caller's own expectations
    // report the failure and no empty optional is read.
    RawResponse post(const QByteArray &body)
    {
        return RawResponse::parse(exchange(authorised("POST", "/mcp", body))).value_or(RawResponse{});
    }

    // The data of every event in a stream, in order.
    static QList<QJsonObject> events(const QByteArray &stream)
    {
        QList<QJsonObject> found;
        // Callers pass the whole answer, HTTP head included; head lines are skipped because they
        // do not begin with the data prefix. That prefix is six bytes long, hence the slice. An
        // event must keep its JSON on one line to be read whole here.
        for (const QByteArray &block : stream.split('\n')) {
            if (block.startsWith("data: "))
                found.append(parsedObject(block.sliced(6)));
        }
        return found;
    }

    // Held by pointer so that a test can destroy the server while its clients and tools are still
    // alive.
    std::unique_ptr<MireloMCPServer> server;
    quint16 port = 0;
};

TEST_F(McpServerTest, ChecksTokenThenWhoAsksThenPathThenMethodThenJson)
{
    startWith({});
    const QByteArray rightToken = bearer(server->token());
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray statusLine;
        QByteArray body;
    };
    // The id is null because no id can be read from such a message. The HTTP status stays 200 in
    // these rows, as the failure is reported inside the JSON-RPC answer.
    const QByteArray notJson = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"The request is not JSON."}})";
    // Several rows are wrong in more than one way, and the status shows which check came first.
    // The first row has no token, a wrong method and a wrong path, and must get 401; the browser
    // page brings the right token, so its origin gives 403 before its method or path matters.
    const Case cases[] = {
        {"no token, wrong method and path", httpRequest("GET", "/other", port, {}), "HTTP/1.1 401 Unauthorized", {}},
        {"another token", httpRequest("POST", "/mcp", port, "{}", {"Authorization: Bearer " + QByteArray(64, 'f')}),
         "HTTP/1.1 401 Unauthorized", {}},
        {"a bad length drops the token with the other headers",
         "GET /other HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + rightToken
             + "\r\nContent-Length: x\r\n\r\n",
         "HTTP/1.1 401 Unauthorized", {}},
        {"a browser page", httpRequest("GET", "/other", port, {}, {rightToken, "Origin: https://evil.example"}),
         "HTTP/1.1 403 Forbidden", {}},
        {"another host name", "POST /mcp HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(port) + "\r\n" + rightToken
                                  + "\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 403 Forbidden", {}},
        {"GET on /mcp", httpRequest("GET", "/mcp", port, {}, {rightToken}), "HTTP/1.1 405 Method Not Allowed", {}},
        {"POST elsewhere", httpRequest("POST", "/other/mcp", port, "{}", {rightToken}), "HTTP/1.1 404 Not Found", {}},
        {"a longer name", httpRequest("POST", "/mcpfoo", port, "{}", {rightToken}), "HTTP/1.1 404 Not Found", {}},
        {"a path below", httpRequest("POST", "/mcp/v1", port, "{}", {rightToken}), "HTTP/1.1 404 Not Found", {}},
        {"a batch", httpRequest("POST", "/mcp", port, "[{}]", {rightToken}), "HTTP/1.1 200 OK", notJson},
        {"plain text", httpRequest("POST", "/mcp", port, "hello", {rightToken}), "HTTP/1.1 200 OK", notJson},
        {"an empty body", httpRequest("POST", "/mcp", port, {}, {rightToken}), "HTTP/1.1 200 OK", notJson},
        {"a query is no part of the path",
         httpRequest("POST", "/mcp?session=1", port, R"({"jsonrpc":"2.0","id":"a","method":"ping"})", {rightToken}),
         "HTTP/1.1 200 OK", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const std::optional<RawResponse> response = RawResponse::parse(exchange(each.request));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->statusLine, each.statusLine);
        EXPECT_EQ(response->headers.value("content-type"), "application/json");
        // A row without a body demands an empty answer. Other bodies are compared as parsed
        // objects, so the order of keys in the expected text does not matter.
        if (each.body.isEmpty())
            EXPECT_TRUE(response->body.isEmpty());
        else
            EXPECT_EQ(parsedObject(response->body), parsedObject(each.body));
    }
}

TEST_F(McpServerTest, AnswersTheProtocolsOwnMethods)
{
    startWith({immediateTool(QStringLiteral("first"), {}, false), immediateTool(QStringLiteral("second"), {}, false)});
    struct Case {
        const char *name;
        QByteArray message;
        QJsonObject want;
    };
    const QJsonObject serverInfo{{"name", "mirelo"}, {"title", "Mirelo"}, {"version", "0"}};
    const QJsonObject capabilities{{"tools", QJsonObject{}}};
    const QJsonObject schema{{"type", "object"}, {"properties", QJsonObject{}}};
    // The id is taken as a JSON value because it must come back with its type unchanged: the
    // number 1 in most rows, the text "i" in another.
    const auto initialized = [&](const QJsonValue &id, const char *version) {
        return QJsonObject{
            {"jsonrpc", "2.0"},
            {"id", id},
            {"result", QJsonObject{{"protocolVersion", version}, {"capabilities", capabilities}, {"serverInfo", serverInfo}}}};
    };
    // A message whose id is null still has an id, so the last row expects an error in reply. Only
    // leaving the id out makes a message a notification, which a later test expects to be
    // acknowledged with 202 and no body.
    const Case cases[] = {
        {"initialize answers an older protocol it speaks with itself",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         initialized(1, "2024-11-05")},
        {"initialize answers its newest protocol with itself",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         initialized(1, "2025-06-18")},
        {"initialize answers a later protocol with its newest",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})",
         initialized(1, "2025-06-18")},
        {"initialize answers a protocol that never was with its newest",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
         initialized(1, "2025-06-18")},
        {"initialize answers a version that is not text with its newest",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
         initialized(1, "2025-06-18")},
        {"initialize without params", R"({"jsonrpc":"2.0","id":"i","method":"initialize"})", initialized("i", "2025-06-18")},
        {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", {{"jsonrpc", "2.0"}, {"id", 7}, {"result", QJsonObject{}}}},
        {"tools in their order",
         R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
         {{"jsonrpc", "2.0"},
          {"id", 2},
          {"result", QJsonObject{{"tools", QJsonArray{
                                                QJsonObject{{"name", "first"}, {"description", "Answers at once."}, {"inputSchema", schema}},
                                                QJsonObject{{"name", "second"}, {"description", "Answers at once."}, {"inputSchema", schema}},
                                            }}}}}},
        {"an unknown method", R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
         {{"jsonrpc", "2.0"}, {"id", 3}, {"error", QJsonObject{{"code", -32601}, {"message", "Mirelo does not know this method."}}}}},
        {"no method, null id", R"({"jsonrpc":"2.0","id":null})",
         {{"jsonrpc", "2.0"}, {"id", QJsonValue::Null}, {"error", QJsonObject{{"code", -32601}, {"message", "Mirelo does not know this method."}}}}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const RawResponse response = post(each.message);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(parsedObject(response.body), each.want) << response.body.toStdString();
        // Parsing would forgive spaces, line breaks and another key order. Writing the parsed
        // object out again and comparing bytes pins the body to Qt's compact form.
        EXPECT_EQ(response.body, QJsonDocument(parsedObject(response.body)).toJson(QJsonDocument::Compact));
    }
}

TEST_F(McpServerTest, ListsNoToolsWhenItHasNone)
{
    startWith({});
    // With no tools the key must still be there and hold an empty array; a missing key or a null
    // would not compare equal.
    EXPECT_EQ(parsedObject(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").body).value("result"),
              QJsonObject({{"tools", QJsonArray{}}}));
}

TEST_F(McpServerTest, AcknowledgesNotificationsWithoutRunningAnything)
{
    auto probe = std::make_shared<ToolProbe>();
    startWith({heldTool(QStringLiteral("held"), probe)});
    // Neither message has an id, so both are notifications. The second names a tool that does
    // exist, which shows that the missing id alone is enough to keep it from running.
    for (const QByteArray &message : {QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
                                     QByteArray(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"held"}})")}) {
        const RawResponse response = post(message);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 202 Accepted");
        EXPECT_TRUE(response.body.isEmpty());
    }
    // Checked after both answers have arrived. Had the tool started, it would have recorded its
    // arguments even though its latch is never released.
    EXPECT_TRUE(probe->arguments.isEmpty());
}

TEST_F(McpServerTest, AnswersAToolCallAsAnEventStream)
{
    auto probe = std::make_shared<ToolProbe>();
    // Released ahead of the calls, because exchange waits for the whole answer and nothing could
    // open the latch meanwhile. The one release has to serve both calls to this tool.
    probe->finish->release();
    startWith({immediateTool(QStringLiteral("fails"), QStringLiteral("No such ticket."), true),
               heldTool(QStringLiteral("echo"), probe)});
    struct Case {
        const char *name;
        QByteArray message;
        QJsonObject want;
    };
    const auto text = [](const char *value, bool isError) {
        return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", value}}}}, {"isError", isError}};
    };
    // Two kinds of failure are kept apart: a tool that ran and failed gives a result with isError
    // true, while a name that matches no tool gives a JSON-RPC error with code -32602. Arguments
    // that are not an object reach the tool as an empty one, so [1] is echoed as {}.
    const Case cases[] = {
        {"the tool's arguments", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"key":"A-1"}}})",
         {{"jsonrpc", "2.0"}, {"id", 1}, {"result", text(R"({"key":"A-1"})", false)}}},
        {"arguments that are not an object", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
         {{"jsonrpc", "2.0"}, {"id", 2}, {"result", text("{}", false)}}},
        {"a tool's failure is a result", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"fails"}})",
         {{"jsonrpc", "2.0"}, {"id", 3}, {"result", text("No such ticket.", true)}}},
        {"an unknown tool", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"missing"}})",
         {{"jsonrpc", "2.0"}, {"id", 4}, {"error", QJsonObject{{"code", -32602}, {"message", "Mirelo has no such tool."}}}}},
        {"a name that is not text", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":1}})",
         {{"jsonrpc", "2.0"}, {"id", 5}, {"error", QJsonObject{{"code", -32602}, {"message", "Mirelo has no such tool."}}}}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QByteArray stream = exchange(authorised("POST", "/mcp", each.message));
        const std::optional<RawResponse> response = RawResponse::parse(stream);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response->headers.value("content-type"), "text/event-stream");
        // Without a length the client learns the end of the stream from the closing of the
        // connection, which exchange waits for.
        EXPECT_FALSE(response->headers.contains("content-length"));
        EXPECT_TRUE(response->body.startsWith("event: message\ndata: "));
        // Comparing the whole list also proves that there is one event only, with no progress
        // report before the answer.
        EXPECT_EQ(events(stream), QList<QJsonObject>{each.want});
    }
}

TEST_F(McpServerTest, ReportsProgressWhileALongToolWorksOnlyWhenAsked)
{
    auto quiet = std::make_shared<ToolProbe>();
    auto reported = std::make_shared<ToolProbe>();
    startWith({heldTool(QStringLiteral("quiet"), quiet), heldTool(QStringLiteral("reported"), reported)});
    // A short beat lets two reports arrive quickly. It is set before either call is sent, so both
    // calls run under it.
    server->setBeat(20ms);

    // The names of the two clients refer to the progress token in the message's _meta. Both
    // requests carry the bearer token and are authorised.
    RawHttpClient withoutToken(port);
    withoutToken.send(authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"quiet"}})"));
    // The second call is sent only once the first tool is known to be running; the comparison of
    // their beats below rests on this order.
    ASSERT_TRUE(eventually([&] { return !quiet->arguments.isEmpty(); }));
    RawHttpClient withToken(port);
    withToken.send(authorised(
        "POST", "/mcp",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"reported","_meta":{"progressToken":"p-9"}}})"));

    // The quiet call began first, so any beat of its own would have come before these two.
    ASSERT_TRUE(withToken.waitForBytes("notifications/progress", 2));
    // Both tools are held until two reports have been seen; released sooner, the reported call
    // could end with fewer.
    reported->finish->release();
    quiet->finish->release();
    ASSERT_TRUE(withToken.waitClosed());
    ASSERT_TRUE(withoutToken.waitClosed());

    const QList<QJsonObject> stream = events(withToken.received());
    // Two reports and the final answer make three. More beats may fall between the second report
    // and the release, so the count has only a lower bound.
    ASSERT_GE(stream.size(), 3);
    // Progress counts from 1, so the event at index 0 carries 1 and the one at index 1 carries 2.
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(stream.at(index), QJsonObject({{"jsonrpc", "2.0"},
                                                 {"method", "notifications/progress"},
                                                 {"params", QJsonObject{{"progressToken", "p-9"}, {"progress", index + 1}}}}));
    EXPECT_EQ(stream.last().value("id"), 2);
    // The quiet call was open for at least as many beats, yet its stream may hold nothing but its
    // answer.
    EXPECT_EQ(events(withoutToken.received()).size(), 1);
}

TEST_F(McpServerTest, RefusesRequestsFromBeforeCancellingAndServesNewOnes)
{
    auto probe = std::make_shared<ToolProbe>();
    startWith({heldTool(QStringLiteral("held"), probe)});

    RawHttpClient running(port);
    running.send(authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"held"}})"));
    // The tool must have started before the calls are cancelled, or the probe would hold no token
    // from a call to look at.
    ASSERT_TRUE(eventually([&] { return !probe->arguments.isEmpty(); }));
    RawHttpClient unfinished(port);
    const QByteArray ping = authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    // The first ten bytes are "POST /mcp " with its trailing space, so the server is left with an
    // unfinished request line.
    unfinished.send(ping.first(10));
    // Answered on a later connection, so the unfinished one has been accepted by then.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":0,"method":"ping"})").statusLine, "HTTP/1.1 200 OK");

    server->cancelCalls();
    // Read directly after the call, without waiting: cancelCalls must have cancelled the running
    // tool by the time it returns.
    EXPECT_TRUE(probe->cancellation.isCancelled());
    // The request becomes whole only now, but its connection dates from before the cancelling, so
    // it is refused with 503. The ping that follows is the same kind of request on a new
    // connection and gets its answer.
    unfinished.send(ping.sliced(10));
    ASSERT_TRUE(unfinished.waitClosed());
    EXPECT_EQ(RawResponse::parse(unfinished.received())->statusLine, "HTTP/1.1 503 Service Unavailable");

    EXPECT_EQ(parsedObject(post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})").body).value("id"), 3);

    // A tool that does not heed the cancellation still has its answer written.
    probe->finish->release();
    ASSERT_TRUE(running.waitClosed());
    EXPECT_EQ(events(running.received()).last().value("id"), 1);
}

TEST_F(McpServerTest, CancelsAToolCallWhoseAgentHungUp)
{
    auto abandoned = std::make_shared<ToolProbe>();
    auto awaited = std::make_shared<ToolProbe>();
    startWith({heldTool(QStringLiteral("abandoned"), abandoned), heldTool(QStringLiteral("awaited"), awaited)});
    RawHttpClient leaving(port);
    leaving.send(authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"abandoned"}})"));
    RawHttpClient staying(port);
    staying.send(authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"awaited"}})"));
    // Both tools have to be running, so that closing one connection can be seen to cancel its own
    // call and leave the other alone.
    ASSERT_TRUE(eventually([&] { return !abandoned->arguments.isEmpty() && !awaited->arguments.isEmpty(); }));
    // Makes sure the stream's head has reached the client, so the hang-up below falls in the
    // middle of an answer and not before it.
    ASSERT_TRUE(leaving.waitForBytes("text/event-stream"));

    leaving.close();
    ASSERT_TRUE(eventually([&] { return abandoned->cancellation.isCancelled(); }));
    // Checked once the first cancellation has been seen, when one that wrongly spread to every
    // call would be visible too.
    EXPECT_FALSE(awaited->cancellation.isCancelled());
    abandoned->finish->release();
    // Losing the client does not drop the tool: once released it must still run to its end, though
    // nobody is left to read the answer.
    EXPECT_TRUE(eventually([&] { return abandoned->returned; }));

    awaited->finish->release();
    ASSERT_TRUE(staying.waitClosed());
    EXPECT_EQ(events(staying.received()).last().value("id"), 2);
}

TEST_F(McpServerTest, StartsOnceAndNeverAgainAfterStopping)
{
    startWith({});
    const std::optional<QUrl> url = server->url();
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
    // Starting a running server again changes nothing and gives back the same URL.
    EXPECT_EQ(server->start(), *url);
    EXPECT_EQ(server->endpoint(), (MireloToolsEndpoint{.url = *url, .token = server->token()}));
    EXPECT_EQ(server->token().size(), 64);

    RawHttpClient early(port);
    const QByteArray ping = authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    // Opens a connection with half a request. The complete ping on a later connection then shows
    // that this one was accepted before the server stops.
    early.send(ping.first(10));
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":0,"method":"ping"})").statusLine, "HTTP/1.1 200 OK");

    server->stop();
    EXPECT_FALSE(server->url().has_value());
    // Stopping is final: a new start returns an error, and the check after it makes sure that the
    // failed attempt left no URL behind.
    EXPECT_FALSE(server->start().has_value());
    EXPECT_FALSE(server->url().has_value());
    EXPECT_FALSE(server->endpoint().has_value());

    // A connection accepted before the stop still gets an answer, a 503, once its request is
    // complete. The server object has to live on for this, so the test stops it without destroying
    // it.
    early.send(ping.sliced(10));
    ASSERT_TRUE(early.waitClosed());
    EXPECT_EQ(RawResponse::parse(early.received())->statusLine, "HTTP/1.1 503 Service Unavailable");
}

TEST_F(McpServerTest, AToolOutlivingItsServerIsNeverResumedIntoIt)
{
    auto probe = std::make_shared<ToolProbe>();
    startWith({heldTool(QStringLiteral("held"), probe)});
    RawHttpClient client(port);
    client.send(authorised("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"held"}})"));
    ASSERT_TRUE(eventually([&] { return !probe->arguments.isEmpty(); }));

    // Destroys the server while the tool is suspended on its latch. The tool must be cancelled and
    // the client's connection closed by this alone, as the latch is still shut.
    server.reset();
    EXPECT_TRUE(probe->cancellation.isCancelled());
    ASSERT_TRUE(client.waitClosed());
    // The tool wakes only after its server is gone. It must still reach its end, which the probe
    // can show because test and tool share it.
    probe->finish->release();
    EXPECT_TRUE(eventually([&] { return probe->returned; }));
    // The call's own task ends after the tool, with nothing of the server left to touch.
    QCoreApplication::processEvents();
}

} // namespace
