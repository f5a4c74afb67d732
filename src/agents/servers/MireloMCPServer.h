// The loopback MCP server through which an agent reaches Mirelo's tools: JSON-RPC 2.0 over
// HTTP POST on "/mcp", guarded by a bearer token, with tool calls answered as server-sent events.
// It knows nothing of what the tools mean; it lists them and calls the one asked for.
#pragma once

#include "agents/servers/LocalHTTP.h"
#include "core/Async.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class LocalHTTPConnection;
class LocalHTTPListener;

// A session's MCP server as the agent drivers hand it to their agent.
struct MireloToolsEndpoint {
    QUrl url;
    QString token;

    bool operator==(const MireloToolsEndpoint &) const = default;
};

class MireloMCPServer : public QObject {
    Q_OBJECT

public:
    struct ToolResult {
        QString text;
        bool isError = false;
    };

    // One tool. A subsystem offers a tool by adding one such value to the list a session's
    // server is made with. `call` never fails: a failure is a text with `isError` set. The token
    // is cancelled when the server abandons its calls or the agent closes the call's connection;
    // noticing it is up to the tool.
    struct Tool {
        QString name;
        QString description;
        QJsonObject input;
        std::function<QCoro::Task<ToolResult>(QJsonObject arguments, CancellationToken cancellation)> call;
    };

    explicit MireloMCPServer(QList<Tool> tools, QObject *parent = nullptr);
    ~MireloMCPServer() override;

    const QString &token() const { return m_token; }
    // "http://127.0.0.1:<port>/mcp" while listening.
    const std::optional<QUrl> &url() const { return m_url; }
    std::optional<MireloToolsEndpoint> endpoint() const;
    const QList<Tool> &tools() const { return m_tools; }

    // How often a long tool call reports progress to an agent that asked for it.
    void setBeat(std::chrono::milliseconds beat) { m_beat = beat; }

    // Listens and returns the url; a second call returns the same url. Fails with the system's
    // sentence, or once the server has been stopped.
    std::expected<QUrl, QString> start();
    // Ends the server for good.
    void stop();
    // Abandons every request in progress; the server goes on listening, and requests on
    // connections accepted before now are refused when they arrive.
    void cancelCalls();

private:
    void accept(LocalHTTPConnection *connection);
    QCoro::Task<> handle(QPointer<LocalHTTPConnection> connection, LocalHTTP::Request request, QUuid call,
                         CancellationToken cancellation);
    QCoro::Task<std::optional<QJsonObject>> reply(QJsonObject message, CancellationToken cancellation);
    QCoro::Task<> answerAsEventStream(QPointer<LocalHTTPConnection> connection, QJsonObject message,
                                      CancellationToken cancellation);
    QCoro::Task<> beatProgress(QPointer<LocalHTTPConnection> connection, QJsonValue progressToken,
                               CancellationToken stop);

    QString m_token;
    std::optional<QUrl> m_url;
    std::chrono::milliseconds m_beat = std::chrono::seconds(20);
    QList<Tool> m_tools;
    LocalHTTPListener *m_listener = nullptr;
    quint16 m_port = 0;
    bool m_stopped = false;
    QHash<QUuid, CancellationToken> m_calls;
    qint64 m_generation = 0;
};
