// A language model on 127.0.0.1 for running the real coding agents in tests. It speaks the four
// interfaces they ask: Anthropic's Messages (Claude Code), OpenAI's Responses (Codex) and Chat
// Completions (opencode), and Google's Generative Language API (Gemini CLI), each streamed as
// server-sent events when asked. It answers every request from one script and records them all.
//
// The script is read against each request on its own, so that the side requests the programs make
// (a title, a check of who speaks next) get sensible answers too:
// - a request that carries a tool's result gets the script's text, the answer to that result;
// - otherwise a request that offers the scripted tool gets a call of it with the given arguments;
// - anything else gets the text.
#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct ModelToolCall {
    QString name;
    QJsonObject arguments;
};

struct ModelScript {
    QString text = QStringLiteral("Done.");
    std::optional<ModelToolCall> toolCall;
    // Answers every model request with this status and an error body instead, as a server that
    // refuses the key would.
    std::optional<int> failure;
};

class ScriptedModelServer : public QObject
{
    Q_OBJECT
public:
    enum class Interface { anthropicMessages, openaiResponses, openaiChat, gemini, other };

    struct Request {
        Interface interface = Interface::other;
        QByteArray path;
        QJsonObject body;
        // The tool this request offered under the script's name, and whether it carries a result.
        bool offeredTool = false;
        bool carriedToolResult = false;
    };

    explicit ScriptedModelServer(QObject *parent = nullptr);

    void setScript(ModelScript script) { m_script = std::move(script); }
    // A script of a text answer alone.
    void setAnswer(QString text)
    {
        m_script = ModelScript{};
        m_script.text = std::move(text);
    }
    // http://127.0.0.1:<port>, without a path: each program adds its own.
    QUrl url() const { return m_http.url(); }

    QList<Request> requests() const { return m_requests; }
    // Requests to paths that none of the four interfaces has, for a test to show.
    QList<QByteArray> unknownPaths() const;
    // Whether any request carried the scripted tool's result back.
    bool toolResultSeen() const;
    // The text of every tool result that came back, in the order the requests carried them.
    QStringList toolResults() const;

    // Which interface a request path belongs to.
    static Interface interfaceOf(QByteArrayView method, QByteArrayView path);

Q_SIGNALS:
    void requestAnswered();

private:
    HttpResponse answer(const HttpRequest &request);

    LoopbackHttpServer m_http;
    ModelScript m_script;
    QList<Request> m_requests;
};
