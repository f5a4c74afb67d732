#include "agents/servers/LocalHTTPListener.h"

#include "agents/servers/LocalHTTPConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

LocalHTTPListener::LocalHTTPListener(QString token, LocalHTTP::Limits limits, QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_limits(limits)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHTTPListener::acceptPending);
}

std::expected<LocalHTTPListener *, QString> LocalHTTPListener::open(QObject *owner, QString token,
                                                                    LocalHTTP::Limits limits)
{
    auto listener = std::make_unique<LocalHTTPListener>(std::move(token), limits, owner);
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
        m_strangers.removeIf([](const QPointer<LocalHTTPConnection> &connection) {
            return connection.isNull() || !connection->isStranger();
        });
        // Turning the newcomer away instead would let a few silent peers that reconnect at once
        // hold every slot; the oldest stranger has had the longest to show the token.
        while (!m_strangers.isEmpty() && m_strangers.size() >= m_limits.waitingConnections) {
            const QPointer<LocalHTTPConnection> oldest = m_strangers.takeFirst();
            oldest->cancel();
        }
        auto *connection = new LocalHTTPConnection(socket, m_token, m_limits, this);
        m_strangers.append(connection);
        emit connectionAccepted(connection);
    }
}

#include "moc_LocalHTTPListener.cpp"
