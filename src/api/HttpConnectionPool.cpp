#include "api/HttpConnectionPool.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

QString originOf(const QUrl &url)
{
    const bool tls = url.scheme() == QLatin1StringView("https");
    return url.scheme() + u' ' + url.host(QUrl::FullyEncoded).toLower() + u' '
        + QString::number(url.port(tls ? 443 : 80));
}

// A DNS name of a certificate against a host name, both in lower-case ASCII without a final dot. A
// wildcard stands for one whole label, the leftmost, and only above two labels of its own.
bool dnsNameMatches(QStringView pattern, QStringView host)
{
    if (pattern.startsWith(u"*.")) {
        const QStringView parent = pattern.sliced(2);
        const qsizetype dot = host.indexOf(u'.');
        return parent.count(u'.') >= 1 && !parent.contains(u'*') && dot > 0 && host.sliced(dot + 1) == parent;
    }
    return !pattern.contains(u'*') && pattern == host;
}

QString canonicalName(const QString &name)
{
    // A wildcard is no label of a host name, so the rest alone goes to ASCII.
    if (name.startsWith(u"*."))
        return u"*."_s + canonicalName(name.sliced(2));
    QString canonical = QString::fromLatin1(QUrl::toAce(name)).toLower();
    if (canonical.endsWith(u'.'))
        canonical.chop(1);
    return canonical;
}

} // namespace

HttpConnectionPool::HttpConnectionPool(QObject *parent)
    : QObject(parent)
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
    if (!m_tls)
        m_tls = QSslConfiguration::defaultConfiguration();
    auto *socket = new QSslSocket(this);
    QSslConfiguration settings = *m_tls;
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

bool HttpConnectionPool::isStillOpen(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return false;
    // A peek that finds nothing to read yet is an open, quiet connection; the end of the stream
    // (0), any byte or any error is one that takes no request.
    char byte = 0;
    ssize_t peeked;
    do {
        peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool HttpConnectionPool::certificateNamesHost(const QSslCertificate &certificate, const QString &host)
{
    const auto names = certificate.subjectAlternativeNames();
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.sliced(1, bare.size() - 2);
    const QHostAddress address(bare);
    if (!address.isNull()) {
        const auto addresses = names.equal_range(QSsl::AlternativeNameEntryType::IpAddressEntry);
        return std::any_of(addresses.first, addresses.second, [&address](const QString &entry) {
            return QHostAddress(entry).isEqual(address, QHostAddress::StrictConversion);
        });
    }
    const QString wanted = canonicalName(bare);
    if (wanted.isEmpty())
        return false;
    const auto dnsNames = names.equal_range(QSsl::AlternativeNameEntryType::DnsEntry);
    return std::any_of(dnsNames.first, dnsNames.second,
                       [&wanted](const QString &entry) { return dnsNameMatches(canonicalName(entry), wanted); });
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
