#include "agents/servers/LocalHTTPConnection.h"

#include <QTcpSocket>

#include <algorithm>

#include <sys/ioctl.h>

namespace {

// The socket keeps at most this much unread.
constexpr qint64 readChunkBytes = 1'048'576;

} // namespace

LocalHTTPConnection::LocalHTTPConnection(QTcpSocket *socket, QString token, LocalHTTP::Limits limits,
                                         QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_token(std::move(token))
    , m_limits(limits)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readChunkBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &LocalHTTPConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &LocalHTTPConnection::onDisconnected);

    m_age.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &LocalHTTPConnection::cancel);
    waitUntil(std::min({m_limits.firstByteTime, m_limits.headTime, m_limits.requestTime}));
}

LocalHTTPConnection::~LocalHTTPConnection()
{
    // The socket, a child, is destroyed after this part of the object; a still open socket then
    // reports its close, which must not reach this connection any more.
    m_socket->disconnect(this);
}

void LocalHTTPConnection::waitUntil(std::chrono::milliseconds limit)
{
    const std::chrono::milliseconds age(m_age.elapsed());
    m_deadline.start(std::max(limit - age, std::chrono::milliseconds(0)));
}

void LocalHTTPConnection::readAvailable()
{
    if (!m_waiting) {
        // Bytes after the request mean nothing; reading them on is how a close is noticed.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    const bool firstBytes = m_buffer.isEmpty();
    m_buffer += m_socket->readAll();
    // Checked before parsing, so an oversized head that arrives whole is refused too. With the
    // head bounded, the buffer holds at most the head, its announced body and one more read.
    if (LocalHTTP::headTooLarge(m_buffer, m_limits)) {
        cancel();
        return;
    }
    if (!m_authorised) {
        const std::optional<LocalHTTP::Request> head = LocalHTTP::parseHead(m_buffer);
        if (!head) {
            if (firstBytes && !m_buffer.isEmpty())
                waitUntil(std::min(m_limits.headTime, m_limits.requestTime));
            return;
        }
        if (!LocalHTTP::carriesToken(*head, m_token)) {
            deliver(*head);
            return;
        }
        m_authorised = true;
        waitUntil(m_limits.requestTime);
    }
    if (std::optional<LocalHTTP::Request> request = LocalHTTP::parseRequest(m_buffer))
        deliver(*request);
}

void LocalHTTPConnection::deliver(const LocalHTTP::Request &request)
{
    m_waiting = false;
    m_deadline.stop();
    m_buffer = {};
    emit requestReceived(request);
}

void LocalHTTPConnection::respond(QByteArrayView status, QByteArrayView body)
{
    if (m_finished)
        return;
    write(LocalHTTP::responseBytes(status, body));
    closeAfterWriting();
}

void LocalHTTPConnection::beginEventStream()
{
    if (!m_finished)
        write(LocalHTTP::eventStreamHead());
}

void LocalHTTPConnection::sendEvent(QByteArrayView data, bool close)
{
    if (m_finished)
        return;
    write(LocalHTTP::eventBytes(data));
    if (close)
        closeAfterWriting();
}

void LocalHTTPConnection::cancel()
{
    if (m_finished && m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_finished = true;
    m_waiting = false;
    m_deadline.stop();
    m_socket->abort();
    deleteLater();
}

void LocalHTTPConnection::readWithoutWaiting()
{
    if (!m_waiting || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Only when bytes are there, so the wait cannot time out and report an error for nothing.
    int pending = 0;
    if (::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0)
        m_socket->waitForReadyRead(0);
}

void LocalHTTPConnection::write(QByteArrayView bytes)
{
    // A peer that left takes nothing more; its write fails silently.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes.data(), bytes.size());
}

void LocalHTTPConnection::closeAfterWriting()
{
    m_finished = true;
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    // Closes once the written bytes have gone out.
    m_socket->disconnectFromHost();
}

void LocalHTTPConnection::onDisconnected()
{
    const bool heldByOwner = !m_waiting && !m_finished;
    m_waiting = false;
    m_finished = true;
    m_deadline.stop();
    if (heldByOwner)
        emit peerClosed();
    deleteLater();
}

#include "moc_LocalHTTPConnection.cpp"
