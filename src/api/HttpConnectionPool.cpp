#include "api/HttpConnectionPool.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

QString originOf(const QUrl &url)
{
    const bool tls = url.scheme() == QLatin1StringView("https");
    return url.scheme() + u' ' + url.host(QUrl::FullyEncoded).toLower() + u' '
        + QString::number(url.port(tls ? 443 : 80));
}

} // namespace

HttpConnectionPool::HttpConnectionPool(QObject *parent)
    : QObject(parent)
    , m_tls(QSslConfiguration::defaultConfiguration())
{
}

HttpConnectionPool::~HttpConnectionPool()
{
    // The sockets go with their parent. A socket may still signal that it closes on its way out, and
    // neither this pool nor an exchange on it (its children too) may hear that half destroyed.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnect();
}

HttpConnectionPool::Lease HttpConnectionPool::acquire(const QUrl &url)
{
    const QString origin = originOf(url);
    const auto idle = std::find_if(m_idle.begin(), m_idle.end(), [&origin](const Idle &i) { return i.origin == origin; });
    if (idle != m_idle.end()) {
        const Idle taken = *idle;
        m_idle.erase(idle);
        taken.socket->disconnect(this);
        delete taken.expiry;
        return {taken.socket, true};
    }

    if (url.scheme() != QLatin1StringView("https"))
        return {new QTcpSocket(this), false};
    auto *socket = new QSslSocket(this);
    QSslConfiguration settings = m_tls;
    settings.setPeerVerifyMode(QSslSocket::VerifyPeer);
    settings.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    socket->setSslConfiguration(settings);
    return {socket, false};
}

void HttpConnectionPool::startConnecting(QTcpSocket *socket, const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        // Verifies the certificate against `host`; any error ends the handshake, since none is ever ignored.
        tls->connectToHostEncrypted(host, quint16(url.port(443)));
        return;
    }
    socket->connectToHost(host, quint16(url.port(80)));
}

void HttpConnectionPool::keep(const QUrl &url, QTcpSocket *socket)
{
    const QString origin = originOf(url);
    // One per origin: a second that comes back while the first still waits is closed.
    const auto same = std::find_if(m_idle.cbegin(), m_idle.cend(), [&origin](const Idle &i) { return i.origin == origin; });
    // A request still going out (a server may answer before it has read all of it) would run into the
    // next one.
    if (same != m_idle.cend() || socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0
        || socket->bytesToWrite() > 0) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (m_idle.size() == maxIdle)
        drop(m_idle.first().socket);
    auto *expiry = new QTimer(socket);
    expiry->setSingleShot(true);
    m_idle.append({origin, socket, expiry});
    // An idle connection has nothing to say: bytes or a close mean the server is done with it.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(expiry, &QTimer::timeout, this, [this, socket] { drop(socket); });
    expiry->start(idleLifetime);
}

void HttpConnectionPool::drop(QTcpSocket *socket)
{
    const auto idle = std::find_if(m_idle.begin(), m_idle.end(), [socket](const Idle &i) { return i.socket == socket; });
    if (idle == m_idle.end())
        return;
    m_idle.erase(idle);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

#include "moc_HttpConnectionPool.cpp"
