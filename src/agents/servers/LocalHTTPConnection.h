// One accepted loopback connection: it reads exactly one request within the listener's limits,
// hands it to the owner, and then writes the owner's answer or events. It deletes itself once
// it is closed, so owners keep it in a QPointer.
#pragma once

#include "agents/servers/LocalHTTP.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

class LocalHTTPConnection : public QObject {
    Q_OBJECT

public:
    LocalHTTPConnection(QTcpSocket *socket, LocalHTTP::Limits limits, QObject *parent = nullptr);

    // Still reading its request, and so still counted against the listener's limits.
    bool isWaiting() const { return m_waiting; }

    // One JSON response ("200 OK", "401 Unauthorized", ...) that closes the connection.
    void respond(QByteArrayView status, QByteArrayView body);
    // The head of a server-sent event stream; the events follow with sendEvent.
    void beginEventStream();
    void sendEvent(QByteArrayView data, bool close);
    // Drops the connection without an answer.
    void cancel();

signals:
    void requestReceived(const LocalHTTP::Request &request);
    // The peer went away after its request, while the owner still held the connection.
    void peerClosed();

private:
    void readAvailable();
    void takeRequest();
    void write(QByteArrayView bytes);
    void closeAfterWriting();
    void onDisconnected();

    QTcpSocket *m_socket;
    LocalHTTP::Limits m_limits;
    QByteArray m_buffer;
    QTimer m_deadline;
    bool m_waiting = true;
    // Answered or cancelled: nothing more is written or reported.
    bool m_finished = false;
};
