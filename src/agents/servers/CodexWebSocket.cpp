/*
 * Carries text messages to and from a Codex app-server over one WebSocket and reports the end of
 * the connection once. Connecting starts in the constructor; senders wait on a latch that opens
 * when the handshake succeeds or the pipe ends. Errors, a disconnect, the timeout and close() all
 * go through finish(), where the first reason wins.
 */
#include "agents/servers/CodexWebSocket.h"

#include "core/Async.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

CodexWebSocket::CodexWebSocket(const QUrl &url, const QString &token, QObject *parent)
    : CodexConnection(parent)
    // An empty origin keeps the Origin header out of the handshake.
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    , m_connectTimer(new QTimer(this))
    , m_settled(new Latch)
{
    m_settled->setParent(this);
    m_socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    // A message sent as a single frame has to pass both limits, so they are raised together.
    m_socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);

    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_connectTimer->stop();
        m_settled->release();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        if (!m_ended)
            Q_EMIT messageReceived(text.toUtf8());
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        if (!m_ended)
            Q_EMIT messageReceived(bytes);
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                finish(AgentServerError{QStringLiteral("Mirelo cannot reach Codex: %1.").arg(m_socket->errorString())});
            });
    connect(m_socket, &QWebSocket::disconnected, this,
            [this] { finish(AgentServerError{QStringLiteral("Codex closed the connection.")}); });

    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(connectLimit);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        // The reason is reported before abort(), whose own disconnect would otherwise be taken as
        // Codex closing the connection.
        finish(AgentServerError{QStringLiteral("Codex did not accept the connection within 60 seconds.")});
        m_socket->abort();
    });
    m_connectTimer->start();

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    m_socket->open(request);
}

CodexWebSocket::~CodexWebSocket()
{
    // Nothing is reported while the object goes.
    m_ended = true;
    // The socket is a child and dies later, in the QObject destructor, when the members these
    // handlers use are gone.
    m_socket->disconnect(this);
}

QCoro::Task<std::expected<void, AgentServerError>> CodexWebSocket::send(QString text)
{
    // The object can be deleted during the wait, so self is tested before m_ended is read.
    QPointer<CodexWebSocket> self(this);
    co_await m_settled->wait();
    if (!self || m_ended)
        co_return std::unexpected(AgentServerError{QStringLiteral("The connection to Codex has ended.")});
    m_socket->sendTextMessage(text);
    co_return {};
}

void CodexWebSocket::close()
{
    // Ending without an error first marks the close as wanted; the disconnect that follows finds
    // m_ended set.
    finish(std::nullopt);
    m_socket->close();
}

void CodexWebSocket::finish(std::optional<AgentServerError> error)
{
    if (m_ended)
        return;
    // Set before the latch opens and the signal goes out, so a resumed sender sees the end and a
    // nested call returns.
    m_ended = true;
    m_connectTimer->stop();
    m_settled->release();
    Q_EMIT ended(error);
}

#include "moc_CodexWebSocket.cpp"
