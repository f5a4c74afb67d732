#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <optional>

class QTcpSocket;
class QTimer;
class QUrl;

// The connections of the server API's HTTP/1.1 exchanges. It opens them, and keeps one idle connection per
// scheme, host and port so that the next call there skips the TCP and TLS handshakes. Every connection,
// in use or idle, is its child: when it goes, so do they, and the exchanges on them end.
class HttpConnectionPool : public QObject
{
    Q_OBJECT
public:
    // Idle connections kept in all; the oldest goes first.
    static constexpr int maxIdle = 4;
    // A server closes an idle connection after a while of its own; one kept longer than this would
    // likely be gone when reused.
    static constexpr std::chrono::seconds idleLifetime{30};

    explicit HttpConnectionPool(QObject *parent = nullptr);
    ~HttpConnectionPool() override;

    // The TLS settings of new connections; by default the system's trusted certificates, read at the first
    // https connection, since loading the TLS library is a good part of a start that may need none. Whatever
    // they say, the peer is verified against the host name and offered HTTP/1.1 alone.
    void setTlsConfiguration(QSslConfiguration tls) { m_tls = std::move(tls); }

    struct Lease
    {
        QTcpSocket *socket;
        bool reused; // connected already, from an earlier exchange
    };

    // An idle connection to the origin of `url` (http or https), or a new one that is not connecting
    // yet: its owner connects to its signals first and then calls startConnecting. A new connection is a
    // QSslSocket for https, ready at its `encrypted` signal, or a QTcpSocket for http, ready at `connected`.
    Lease acquire(const QUrl &url);
    static void startConnecting(QTcpSocket *socket, const QUrl &url);
    // Whether a kept connection can take a request now: still connected, with no close from the server
    // and no bytes from it waiting, whether or not the event loop has delivered the news yet.
    static bool isStillOpen(QTcpSocket *socket);
    // Whether `certificate` names `host` (a name or an address, as in a URL) in its subject alternative
    // names. The TLS layer also takes a host named only in the subject's common name, which
    // certificates have long ceased to do and which names no host here: a connection is used only
    // once this holds as well.
    static bool certificateNamesHost(const QSslCertificate &certificate, const QString &host);
    // Keeps `socket`, connected to the origin of `url` with no bytes left to read or write, for the next
    // exchange there; any other is closed. A kept one is closed when the server closes it or sends
    // anything meanwhile.
    void keep(const QUrl &url, QTcpSocket *socket);
    int idleCount() const { return int(m_idle.size()); }

private:
    struct Idle
    {
        QString origin;
        QTcpSocket *socket;
        QTimer *expiry; // the socket's child
    };

    void drop(QTcpSocket *socket);

    std::optional<QSslConfiguration> m_tls;
    QList<Idle> m_idle; // oldest first
};
