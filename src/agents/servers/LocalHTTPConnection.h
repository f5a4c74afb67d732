// One accepted loopback connection: it reads exactly one request within the listener's limits,
// hands it to the owner, and then writes the owner's answer or events. It deletes itself once
// it is closed, so owners keep it in a QPointer.
//
// A head that does not carry the owner's token is handed over as soon as it is whole, without
// its body, for the owner to refuse: a stranger never makes the connection wait for, or hold, a
// body of up to 4 MiB.
#pragma once

#include "agents/servers/LocalHTTP.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

class LocalHTTPConnection : public QObject {
    Q_OBJECT

public:
    LocalHTTPConnection(QTcpSocket *socket, QString token, LocalHTTP::Limits limits, QObject *parent = nullptr);
    ~LocalHTTPConnection() override;

    // Still reading a head that has not shown the token, and so counted against the listener's
    // slots and the first to go when they are full.
    bool isStranger() const { return m_waiting && !m_authorised; }

    // One JSON response ("200 OK", "401 Unauthorized", ...) that closes the connection.
    void respond(QByteArrayView status, QByteArrayView body);
    // The head of a server-sent event stream; the events follow with sendEvent.
    void beginEventStream();
    void sendEvent(QByteArrayView data, bool close);
    // Drops the connection without an answer.
    void cancel();
    // Reads what the peer has sent by now, without waiting, so that a request that is already here
    // is told from a stranger's silence before the connection is judged.
    void readWithoutWaiting();

signals:
    void requestReceived(const LocalHTTP::Request &request);
    // The peer went away after its request, while the owner still held the connection.
    void peerClosed();

private:
    void readAvailable();
    void deliver(const LocalHTTP::Request &request);
    // Lets the connection wait until `limit` after it was accepted, and no longer.
    void waitUntil(std::chrono::milliseconds limit);
    void write(QByteArrayView bytes);
    void closeAfterWriting();
    void onDisconnected();

    QTcpSocket *m_socket;
    QString m_token;
    LocalHTTP::Limits m_limits;
    QByteArray m_buffer;
    QElapsedTimer m_age;
    QTimer m_deadline;
    bool m_waiting = true;
    // Its whole head carried the token, so its body is awaited.
    bool m_authorised = false;
    // Answered or cancelled: nothing more is written or reported.
    bool m_finished = false;
};
