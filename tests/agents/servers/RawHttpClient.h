// A client that writes exactly the bytes a test gives it, over a real loopback socket, and
// gathers everything the server sends back. The waits turn the event loop until something
// happens; their limit only keeps a broken server from hanging the test.
#pragma once

#include "support/Eventually.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <chrono>
#include <optional>

class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
            m_received += m_socket.readAll();
            m_closed = true;
        });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                m_closed = true;
        });
        m_socket.connectToHost(address, port);
    }

    bool waitConnected() { return m_socket.waitForConnected(int(eventLimit.count())); }

    void send(const QByteArray &bytes)
    {
        // Written at once rather than buffered until the connection is up, so each piece
        // leaves in a write of its own.
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            waitConnected();
        m_socket.write(bytes);
        m_socket.flush();
    }

    // Writes once connected, turning no event loop meanwhile: for a server that is busy accepting
    // others and would not complete the connection while this client blocked waiting for it.
    void sendOnceConnected(const QByteArray &bytes)
    {
        if (m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.write(bytes);
            return;
        }
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this, bytes] { m_socket.write(bytes); },
                         Qt::SingleShotConnection);
    }

    // Waits until the server has closed the connection; false when it never does.
    bool waitClosed()
    {
        return eventually([this] { return m_closed; });
    }

    bool waitForBytes(const QByteArray &needle, qsizetype count = 1)
    {
        return eventually([&] { return m_received.count(needle) >= count || m_closed; })
            && m_received.count(needle) >= count;
    }

    QByteArray received() const { return m_received; }
    bool isClosed() const { return m_closed; }
    void close() { m_socket.disconnectFromHost(); }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// One response as the bytes show it.
struct RawResponse {
    QByteArray statusLine;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    static std::optional<RawResponse> parse(const QByteArray &bytes)
    {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = bytes.first(headEnd).split('\n');
        RawResponse response;
        response.statusLine = lines.first().trimmed();
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QByteArray line = lines.at(index).trimmed();
            const qsizetype colon = line.indexOf(':');
            response.headers.insert(line.first(colon).toLower(), line.sliced(colon + 1).trimmed());
        }
        response.body = bytes.sliced(headEnd + 4);
        return response;
    }
};

// A request as an agent sends it to 127.0.0.1:<port>, with Content-Length set from the body.
inline QByteArray httpRequest(const QByteArray &method, const QByteArray &path, quint16 port, const QByteArray &body,
                              const QList<QByteArray> &extraHeaders = {})
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const QByteArray &header : extraHeaders)
        bytes += header + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return bytes;
}

inline QByteArray bearer(const QString &token)
{
    return "Authorization: Bearer " + token.toUtf8();
}

// Turns the event loop until `done`, waking on each event rather than polling as the tests' waits
// do, which makes a fuzz run over loopback some fifty times faster. Bulk work may ask for a longer limit.
template<typename Done>
bool turnEventLoopUntil(Done done, std::chrono::milliseconds limit = eventLimit)
{
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}
