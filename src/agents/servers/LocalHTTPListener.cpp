#include "agents/servers/LocalHTTPListener.h"

#include "agents/servers/LocalHTTPConnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#include <memory>

LocalHTTPListener::LocalHTTPListener(QString token, LocalHTTP::Limits limits, QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_limits(limits)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHTTPListener::acceptPending);
    // After an accept fails (the system had no descriptor left) the server stops accepting; it
    // tries again a moment later rather than never.
    connect(m_server, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(std::chrono::milliseconds(100), m_server, [server = m_server] { server->resumeAccepting(); });
    });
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

namespace {

// The strangers of every listener of the process, oldest first. Main thread only, as the
// listeners are.
QList<QPointer<LocalHTTPConnection>> &strangers()
{
    static QList<QPointer<LocalHTTPConnection>> all;
    return all;
}

bool dropOldestStranger()
{
    QList<QPointer<LocalHTTPConnection>> &all = strangers();
    while (!all.isEmpty()) {
        const QPointer<LocalHTTPConnection> oldest = all.takeFirst();
        if (oldest)
            oldest->readWithoutWaiting();
        if (oldest && oldest->isStranger()) {
            oldest->cancel();
            return true;
        }
    }
    return false;
}

} // namespace

void LocalHTTPListener::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QList<QPointer<LocalHTTPConnection>> &all = strangers();
        all.removeIf([](const QPointer<LocalHTTPConnection> &connection) {
            return connection.isNull() || !connection->isStranger();
        });
        // Turning the newcomer away instead would let a few silent peers that reconnect at once
        // hold every slot; the oldest stranger has had the longest to show the token.
        while (all.size() >= m_limits.waitingConnections && dropOldestStranger()) {
        }
        // Running out of descriptors ends the whole application (the event loop cannot make its
        // next wake-up), so a connection never takes the last ones: it takes a stranger's, or none.
        if (!LocalHTTP::descriptorsLeft(m_limits.descriptorReserve) && !dropOldestStranger()) {
            socket->abort();
            delete socket;
            continue;
        }
        auto *connection = new LocalHTTPConnection(socket, m_token, m_limits, this);
        all.append(connection);
        emit connectionAccepted(connection);
    }
}

#include "moc_LocalHTTPListener.cpp"
