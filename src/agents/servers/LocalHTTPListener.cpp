#include "agents/servers/LocalHTTPListener.h"

#include "agents/servers/LocalHTTPConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

LocalHTTPListener::LocalHTTPListener(LocalHTTP::Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHTTPListener::acceptPending);
}

std::expected<LocalHTTPListener *, QString> LocalHTTPListener::open(QObject *owner, LocalHTTP::Limits limits)
{
    auto listener = std::make_unique<LocalHTTPListener>(limits, owner);
    if (const std::expected<quint16, QString> port = listener->listen(); !port)
        return std::unexpected(port.error());
    return listener.release();
}

std::expected<quint16, QString> LocalHTTPListener::listen()
{
    if (m_server->isListening())
        return m_server->serverPort();
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        return std::unexpected(m_server->errorString());
    return m_server->serverPort();
}

quint16 LocalHTTPListener::port() const
{
    return m_server->serverPort();
}

void LocalHTTPListener::close()
{
    m_server->close();
}

void LocalHTTPListener::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Past the bound a newcomer is dropped at once rather than queued behind silent peers.
        if (waitingCount() >= m_limits.waitingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new LocalHTTPConnection(socket, m_limits, this);
        m_waiting.append(connection);
        emit connectionAccepted(connection);
    }
}

int LocalHTTPListener::waitingCount()
{
    m_waiting.removeIf([](const QPointer<LocalHTTPConnection> &connection) {
        return connection.isNull() || !connection->isWaiting();
    });
    return static_cast<int>(m_waiting.size());
}

#include "moc_LocalHTTPListener.cpp"
