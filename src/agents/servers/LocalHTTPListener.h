// A loopback listener for the agents' HTTP callbacks: 127.0.0.1 only, on a port the system
// chooses. It knows its owner's token only to tell an agent from a stranger while a request
// arrives; checking the whole request is still the owner's work.
#pragma once

#include "agents/servers/LocalHTTP.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>

class LocalHTTPConnection;
class QTcpServer;

class LocalHTTPListener : public QObject {
    Q_OBJECT

public:
    explicit LocalHTTPListener(QString token, LocalHTTP::Limits limits = {}, QObject *parent = nullptr);

    // A listener owned by `owner` on a free loopback port, or the system's sentence; nothing is
    // left behind when no port can be opened.
    static std::expected<LocalHTTPListener *, QString> open(QObject *owner, QString token,
                                                            LocalHTTP::Limits limits = {});

    // The port, or the system's sentence when the listener cannot be opened.
    std::expected<quint16, QString> listen();
    quint16 port() const;
    // Stops accepting. Connections already accepted go on; they are children of the listener
    // object and end with it.
    void close();

signals:
    void connectionAccepted(LocalHTTPConnection *connection);

private:
    void acceptPending();

    QString m_token;
    LocalHTTP::Limits m_limits;
    QTcpServer *m_server;
};
