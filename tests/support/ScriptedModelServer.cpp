/*
 * Plays a language model for a client under test, with answers taken from a script instead of a
 * model. Each HTTP request falls through to answer, which tells the interface from the method and
 * path, records the request, and builds a reply in that interface's own format. If the script has
 * a tool call, the model first asks for it and gives its text once a request carries a tool
 * result. The recorded requests are what the query methods at the end work from, so they reflect
 * the requests received so far.
 */
#include "support/ScriptedModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Interface = ScriptedModelServer::Interface;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The arguments as JSON text, for the formats that carry them as a string inside the JSON rather
// than as an object.
QByteArray arguments(const ModelToolCall &call)
{
    return compact(call.arguments);
}

// One server-sent event. The blank line ends it, and the JSON must be compact, since a line break
// within it would cut the data line short. An empty name leaves out the event line: {"a":1} then
// becomes "data: {"a":1}" and a blank line.
QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    QByteArray out;
    if (!name.isEmpty())
        out += "event: " + name + "\n";
    return out + "data: " + compact(data) + "\n\n";
}

// The body already holds the complete stream, so the client gets its events in one answer and not
// spread over time.
HttpResponse eventStream(const QByteArray &body)
{
    HttpResponse response;
    response.addHeader("Content-Type", "text/event-stream");
    response.addHeader("Cache-Control", "no-cache");
    response.body = body;
    return response;
}

// The names of the tools a request offers, in each interface's own shape.
QStringList offeredTools(Interface interface, const QJsonObject &body)
{
    QStringList names;
    const QJsonArray tools = body.value(QStringLiteral("tools")).toArray();
    for (const QJsonValue &tool : tools) {
        const QJsonObject object = tool.toObject();
        // Anthropic and OpenAI Responses put the name on the tool itself, OpenAI chat puts it one
        // level down under "function", and in Gemini one entry can declare several functions.
        switch (interface) {
        case Interface::anthropicMessages:
        case Interface::openaiResponses:
            names.append(object.value(QStringLiteral("name")).toString());
            break;
        case Interface::openaiChat:
            names.append(object.value(QStringLiteral("function")).toObject().value(QStringLiteral("name")).toString());
            break;
        case Interface::gemini: {
            const QJsonArray declarations = object.value(QStringLiteral("functionDeclarations")).toArray();
            for (const QJsonValue &declaration : declarations)
                names.append(declaration.toObject().value(QStringLiteral("name")).toString());
            break;
        }
        case Interface::other:
            break;
        }
    }
    return names;
}

// A result's text: Anthropic's content is a string or a list of text blocks; the others carry a string,
// or an object the program made of its output.
QString resultText(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    if (content.isObject())
        return QString::fromUtf8(compact(content.toObject()));
    // A missing or null content also ends up here; it gives an empty array and so an empty text,
    // which still counts as a result.
    QStringList texts;
    const QJsonArray blocks = content.toArray();
    for (const QJsonValue &block : blocks)
        texts.append(block.toObject().value(QStringLiteral("text")).toString());
    return texts.join(QLatin1Char('\n'));
}

// Collects the results in the order in which the request lists them, which toolResults relies on
// when it compares by position.
QStringList toolResultTexts(Interface interface, const QJsonObject &body)
{
    QStringList texts;
    switch (interface) {
    case Interface::anthropicMessages: {
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &message : messages) {
            // Content may also be a plain string; toArray() then gives an empty array and the
            // message is passed over.
            const QJsonArray content = message.toObject().value(QStringLiteral("content")).toArray();
            for (const QJsonValue &block : content) {
                if (block.toObject().value(QStringLiteral("type")) == QStringLiteral("tool_result"))
                    texts.append(resultText(block.toObject().value(QStringLiteral("content"))));
            }
        }
        break;
    }
    case Interface::openaiResponses: {
        const QJsonArray input = body.value(QStringLiteral("input")).toArray();
        for (const QJsonValue &item : input) {
            // Matching the ending takes in function_call_output as well as the outputs of other
            // kinds of call, such as custom_tool_call_output.
            if (item.toObject().value(QStringLiteral("type")).toString().endsWith(QStringLiteral("_call_output")))
                texts.append(resultText(item.toObject().value(QStringLiteral("output"))));
        }
        break;
    }
    case Interface::openaiChat: {
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &message : messages) {
            if (message.toObject().value(QStringLiteral("role")) == QStringLiteral("tool"))
                texts.append(resultText(message.toObject().value(QStringLiteral("content"))));
        }
        break;
    }
    case Interface::gemini: {
        const QJsonArray contents = body.value(QStringLiteral("contents")).toArray();
        for (const QJsonValue &content : contents) {
            const QJsonArray parts = content.toObject().value(QStringLiteral("parts")).toArray();
            for (const QJsonValue &part : parts) {
                // A part without a functionResponse, such as plain text, gives an empty object
                // here and is skipped.
                const QJsonObject response = part.toObject().value(QStringLiteral("functionResponse")).toObject();
                if (!response.isEmpty())
                    texts.append(resultText(response.value(QStringLiteral("response"))));
            }
        }
        break;
    }
    case Interface::other:
        break;
    }
    return texts;
}

// Looks in the same places as toolResultTexts but stops at the first hit and does not read the
// text. A change to where an interface keeps its results has to be made in both.
bool carriesToolResult(Interface interface, const QJsonObject &body)
{
    switch (interface) {
    case Interface::anthropicMessages: {
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &message : messages) {
            const QJsonArray content = message.toObject().value(QStringLiteral("content")).toArray();
            for (const QJsonValue &block : content) {
                if (block.toObject().value(QStringLiteral("type")) == QStringLiteral("tool_result"))
                    return true;
            }
        }
        return false;
    }
    case Interface::openaiResponses: {
        const QJsonArray input = body.value(QStringLiteral("input")).toArray();
        for (const QJsonValue &item : input) {
            if (item.toObject().value(QStringLiteral("type")).toString().endsWith(QStringLiteral("_call_output")))
                return true;
        }
        return false;
    }
    case Interface::openaiChat: {
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &message : messages) {
            if (message.toObject().value(QStringLiteral("role")) == QStringLiteral("tool"))
                return true;
        }
        return false;
    }
    case Interface::gemini: {
        const QJsonArray contents = body.value(QStringLiteral("contents")).toArray();
        for (const QJsonValue &content : contents) {
            const QJsonArray parts = content.toObject().value(QStringLiteral("parts")).toArray();
            for (const QJsonValue &part : parts) {
                // The key alone decides here, whatever the response contains.
                if (part.toObject().contains(QStringLiteral("functionResponse")))
                    return true;
            }
        }
        return false;
    }
    case Interface::other:
        break;
    }
    return false;
}

// Fixed numbers, so that a test can expect exact token counts. The other interfaces report the
// same 12 and 3 under their own names.
const QJsonObject anthropicUsage{{QStringLiteral("input_tokens"), 12}, {QStringLiteral("output_tokens"), 3}};

// Builds one content block, either a tool call or text, and sends it whole as JSON or as a stream
// of events, depending on the request's "stream" field.
HttpResponse anthropicAnswer(const QJsonObject &request, const QString &text, const std::optional<ModelToolCall> &call)
{
    const QString id = QStringLiteral("msg_loopback");
    // The block starts out empty because in a stream its content comes in the delta. The whole
    // answer fills it in below.
    const QJsonObject block = call ? QJsonObject{{"type", "tool_use"}, {"id", "toolu_loopback"}, {"name", call->name},
                                                 {"input", QJsonObject{}}}
                                   : QJsonObject{{"type", "text"}, {"text", ""}};
    // The arguments travel as a piece of JSON text that the client joins and parses at the end of
    // the block; here one piece holds them all.
    const QJsonObject delta = call ? QJsonObject{{"type", "input_json_delta"}, {"partial_json", QString::fromUtf8(arguments(*call))}}
                                   : QJsonObject{{"type", "text_delta"}, {"text", text}};
    // The stop reason tells the client whether to run a tool and come back, or to take the turn as
    // finished.
    const QString stop = call ? QStringLiteral("tool_use") : QStringLiteral("end_turn");
    // A missing field reads as false, so only a request that asks for a stream gets one.
    if (!request.value(QStringLiteral("stream")).toBool()) {
        QJsonObject whole = block;
        if (call)
            whole.insert(QStringLiteral("input"), call->arguments);
        else
            whole.insert(QStringLiteral("text"), text);
        return HttpResponse::json(compact({{"id", id}, {"type", "message"}, {"role", "assistant"},
                                           {"model", request.value("model")}, {"content", QJsonArray{whole}},
                                           {"stop_reason", stop}, {"stop_sequence", QJsonValue::Null},
                                           {"usage", anthropicUsage}}));
    }
    // The message as it stands when the stream opens: no content and no stop reason yet, since the
    // events after it supply both.
    const QJsonObject message{{"id", id},
                              {"type", "message"},
                              {"role", "assistant"},
                              {"model", request.value("model")},
                              {"content", QJsonArray{}},
                              {"stop_reason", QJsonValue::Null},
                              {"stop_sequence", QJsonValue::Null},
                              {"usage", anthropicUsage}};
    // The order matters to a client that builds the message step by step: the message opens, its
    // block opens, is filled and closes, then the stop reason arrives and the message ends. Index
    // 0 ties the three block events together.
    return eventStream(
        event("message_start", {{"type", "message_start"}, {"message", message}})
        + event("content_block_start", {{"type", "content_block_start"}, {"index", 0}, {"content_block", block}})
        + event("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}})
        + event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}})
        + event("message_delta", {{"type", "message_delta"},
                                  {"delta", QJsonObject{{"stop_reason", stop}, {"stop_sequence", QJsonValue::Null}}},
                                  {"usage", QJsonObject{{"output_tokens", 3}}}})
        + event("message_stop", {{"type", "message_stop"}}));
}

// Answers with an event stream whatever the request says, which is why it does not take the
// request as the Anthropic and chat versions do.
HttpResponse responsesAnswer(const QString &text, const std::optional<ModelToolCall> &call)
{
    // The one output item, already complete. It is used again in the added, done and completed
    // events, so the three agree.
    const QJsonObject item = call ? QJsonObject{{"type", "function_call"}, {"id", "fc_loopback"}, {"call_id", "call_loopback"},
                                                {"name", call->name}, {"arguments", QString::fromUtf8(arguments(*call))},
                                                {"status", "completed"}}
                                  : QJsonObject{{"type", "message"}, {"id", "msg_loopback"}, {"role", "assistant"},
                                                {"status", "completed"},
                                                {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", text},
                                                                                   {"annotations", QJsonArray{}}}}}};
    // The total has to stay the sum of the two counts: 12 + 3 = 15.
    const QJsonObject usage{{"input_tokens", 12},
                            {"input_tokens_details", QJsonObject{{"cached_tokens", 0}}},
                            {"output_tokens", 3},
                            {"output_tokens_details", QJsonObject{{"reasoning_tokens", 0}}},
                            {"total_tokens", 15}};
    const QJsonObject created{{"id", "resp_loopback"}, {"object", "response"}, {"status", "in_progress"}, {"output", QJsonArray{}}};
    QByteArray body = event("response.created", {{"type", "response.created"}, {"response", created}})
                      + event("response.output_item.added",
                              {{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}});
    // Only text has a delta. A tool call is read from the item events, which carry its full
    // arguments. The item_id must equal the id of the message item above.
    if (!call) {
        body += event("response.output_text.delta", {{"type", "response.output_text.delta"}, {"item_id", "msg_loopback"},
                                                     {"output_index", 0}, {"content_index", 0}, {"delta", text}});
    }
    // Copied from the opening response so that both events carry the same id; only the status,
    // output and usage differ.
    QJsonObject completed = created;
    completed.insert(QStringLiteral("status"), QStringLiteral("completed"));
    completed.insert(QStringLiteral("output"), QJsonArray{item});
    completed.insert(QStringLiteral("usage"), usage);
    body += event("response.output_item.done", {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}})
            + event("response.completed", {{"type", "response.completed"}, {"response", completed}});
    return eventStream(body);
}

HttpResponse chatAnswer(const QJsonObject &request, const QString &text, const std::optional<ModelToolCall> &call)
{
    // The same object serves as the message of a whole answer and as the delta of the first chunk.
    const QJsonObject delta =
        call ? QJsonObject{{"role", "assistant"},
                           {"tool_calls", QJsonArray{QJsonObject{
                                              {"index", 0}, {"id", "call_loopback"}, {"type", "function"},
                                              {"function", QJsonObject{{"name", call->name},
                                                                       {"arguments", QString::fromUtf8(arguments(*call))}}}}}}}
             : QJsonObject{{"role", "assistant"}, {"content", text}};
    // "tool_calls" makes the client run the tool and send its result in another request; "stop"
    // ends the turn.
    const QString finish = call ? QStringLiteral("tool_calls") : QStringLiteral("stop");
    const QJsonObject usage{{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}};
    if (!request.value(QStringLiteral("stream")).toBool()) {
        return HttpResponse::json(compact({{"id", "chatcmpl-loopback"},
                                           {"object", "chat.completion"},
                                           {"created", 0},
                                           {"model", request.value("model")},
                                           {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", delta},
                                                                              {"finish_reason", finish}}}},
                                           {"usage", usage}}));
    }
    // Builds one chunk around a choice. A null usage leaves the field out, so only the chunk that
    // finishes the answer reports tokens.
    const auto chunk = [&request](const QJsonObject &choice, const QJsonValue &usageValue) {
        QJsonObject object{{"id", "chatcmpl-loopback"}, {"object", "chat.completion.chunk"}, {"created", 0},
                           {"model", request.value("model")}, {"choices", QJsonArray{choice}}};
        if (!usageValue.isNull())
            object.insert(QStringLiteral("usage"), usageValue);
        // The stream of this interface has data lines only, hence the empty event name.
        return event({}, object);
    };
    // The content comes first, then an empty delta with the finish reason and the usage. The
    // closing [DONE] is not JSON, so it is written by hand instead of through event().
    return eventStream(chunk({{"index", 0}, {"delta", delta}, {"finish_reason", QJsonValue::Null}}, QJsonValue::Null)
                       + chunk({{"index", 0}, {"delta", QJsonObject{}}, {"finish_reason", finish}}, usage)
                       + "data: [DONE]\n\n");
}

// Whether to stream comes in as a flag, because Gemini says so in the path and not in the body.
// The stream is a single event with the same object that a plain answer has as its body.
HttpResponse geminiAnswer(bool streamed, const QString &text, const std::optional<ModelToolCall> &call)
{
    // Here the arguments stay a JSON object; the other interfaces send them as text when they
    // stream.
    const QJsonObject part = call ? QJsonObject{{"functionCall", QJsonObject{{"name", call->name}, {"args", call->arguments}}}}
                                  : QJsonObject{{"text", text}};
    const QJsonObject answer{
        {"candidates", QJsonArray{QJsonObject{{"content", QJsonObject{{"role", "model"}, {"parts", QJsonArray{part}}}},
                                              {"finishReason", "STOP"},
                                              {"index", 0}}}},
        {"usageMetadata", QJsonObject{{"promptTokenCount", 12}, {"candidatesTokenCount", 3}, {"totalTokenCount", 15}}},
        {"modelVersion", "loopback"},
    };
    return streamed ? eventStream(event({}, answer)) : HttpResponse::json(compact(answer));
}

} // namespace

ScriptedModelServer::ScriptedModelServer(QObject *parent)
    : QObject(parent)
{
    QString error;
    if (!m_http.listenOn(0, &error))
        ADD_FAILURE() << "The model server cannot listen: " << error.toStdString();
    // A fallback takes requests for any path, so that unknown ones are recorded too and Gemini
    // paths, which contain the model's name, need no handler of their own.
    m_http.setFallback([this](const HttpRequest &request) { return answer(request); });
}

// Goes by the end of the path, so a base address with a prefix works as well. POST
// /proxy/v1/messages?beta=true is anthropicMessages, while a GET for the same path is other.
ScriptedModelServer::Interface ScriptedModelServer::interfaceOf(QByteArrayView method, QByteArrayView path)
{
    if (method != "POST")
        return Interface::other;
    QByteArrayView bare = path;
    if (const qsizetype query = bare.indexOf('?'); query >= 0)
        bare = bare.first(query);
    if (bare.endsWith("/v1/messages"))
        return Interface::anthropicMessages;
    if (bare.endsWith("/responses"))
        return Interface::openaiResponses;
    if (bare.endsWith("/chat/completions"))
        return Interface::openaiChat;
    // The model's name stands between /models/ and the method, as in
    // /v1beta/models/some-model:generateContent, so both ends are checked and the name is left
    // open.
    if (bare.contains("/models/") && (bare.endsWith(":generateContent") || bare.endsWith(":streamGenerateContent")))
        return Interface::gemini;
    return Interface::other;
}

HttpResponse ScriptedModelServer::answer(const HttpRequest &http)
{
    Request request;
    request.interface = interfaceOf(http.method, http.path);
    request.path = http.path;
    // A body that is not a JSON object becomes an empty one, which offers no tools and carries no
    // results.
    request.body = QJsonDocument::fromJson(http.body).object();
    // The name is compared only when the script has a tool call, as there is nothing to look for
    // otherwise.
    if (request.interface != Interface::other && m_script.toolCall)
        request.offeredTool = offeredTools(request.interface, request.body).contains(m_script.toolCall->name);
    request.carriedToolResult = carriesToolResult(request.interface, request.body);
    // Stored before the signal goes out, so that a slot finds this request in the list. Unknown
    // endpoints and scripted failures are stored as well.
    m_requests.append(request);
    // Despite its name, the signal comes before the answer is built, so a slot connected directly
    // runs before the client can have received anything.
    emit requestAnswered();

    if (request.interface == Interface::other) {
        HttpResponse refused = HttpResponse::json(R"({"error":{"type":"not_found_error","message":"No such endpoint."}})", 404);
        return refused;
    }
    // Checked after the endpoint, so an unknown path gets 404 even while a failure is scripted.
    // One body serves the four interfaces, with the scripted number as the HTTP status.
    if (m_script.failure) {
        return HttpResponse::json(
            R"({"type":"error","error":{"type":"authentication_error","code":"invalid_api_key","message":"The key is not valid.","status":"UNAUTHENTICATED"}})",
            *m_script.failure);
    }
    // The tool is called only if the client offers it and has not sent a result yet. The first
    // request offering it gets the call, the next one carries the result and gets the text;
    // without the second condition the exchange would go round for ever.
    const std::optional<ModelToolCall> call =
        request.offeredTool && !request.carriedToolResult ? m_script.toolCall : std::nullopt;
    switch (request.interface) {
    case Interface::anthropicMessages:
        return anthropicAnswer(request.body, m_script.text, call);
    case Interface::openaiResponses:
        return responsesAnswer(m_script.text, call);
    case Interface::openaiChat:
        return chatAnswer(request.body, m_script.text, call);
    case Interface::gemini:
        // Looked for anywhere in the path, because a query such as ?alt=sse may follow the method.
        return geminiAnswer(http.path.contains(":streamGenerateContent"), m_script.text, call);
    case Interface::other:
        break;
    }
    return HttpResponse::json("{}", 404);
}

// Paths keep their query and appear once per request, so repeats stay visible. A known path asked
// for with a method other than POST is listed too.
QList<QByteArray> ScriptedModelServer::unknownPaths() const
{
    QList<QByteArray> paths;
    for (const Request &request : m_requests) {
        if (request.interface == Interface::other)
            paths.append(request.path);
    }
    return paths;
}

QStringList ScriptedModelServer::toolResults() const
{
    // Each request repeats the conversation so far: a result counts once, from the first that carried it.
    QStringList results;
    for (const Request &request : m_requests) {
        const QStringList texts = toolResultTexts(request.interface, request.body);
        // Skips as many results as are already known. If the first request carried [a] and the
        // next [a, b], the loop starts at 1 and adds only b. Position decides and not the text, so
        // two results with equal text in one conversation both count.
        for (qsizetype i = results.size(); i < texts.size(); ++i)
            results.append(texts.at(i));
    }
    return results;
}

bool ScriptedModelServer::toolResultSeen() const
{
    // Uses the flag stored when each request came in, so no body is searched again; with no
    // requests yet it is false.
    return std::ranges::any_of(m_requests, &Request::carriedToolResult);
}

#include "support/moc_ScriptedModelServer.cpp"
