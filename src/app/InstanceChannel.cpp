#include "app/InstanceChannel.h"

#include "core/BuildConfig.h"
#include "core/PrivateTemp.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

// Addresses are short; anything longer is not from the desktop.
constexpr qint64 maxMessageSize = 64 * 1024;
constexpr int connectTimeoutMs = 1000;

} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath()
{
    const auto root = privateTempRoot();
    if (!root)
        return {};
    return QDir(*root).filePath(QString::fromLatin1(BuildConfig::applicationId) + QStringLiteral(".instance"));
}

bool InstanceChannel::claim()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    if (!server->listen(m_socketPath)) {
        // A socket file without a listener is left over from a crash; one that answers belongs
        // to the running instance.
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(connectTimeoutMs)) {
            delete server;
            return false;
        }
        QLocalServer::removeServer(m_socketPath);
        if (!server->listen(m_socketPath)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnection);
    return true;
}

void InstanceChannel::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(maxMessageSize + 1);
        // A client that never finishes is dropped rather than kept forever.
        QTimer::singleShot(5000, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageSize) {
                socket->abort();
                return;
            }
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                if (line.isEmpty()) {
                    Q_EMIT activationRequested();
                    continue;
                }
                const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
                if (url.isValid() && url.scheme() == QLatin1String("mirelo"))
                    Q_EMIT urlReceived(url);
            }
        });
    }
}

bool InstanceChannel::forward(const QString &socketPath, const QStringList &urls)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QByteArray message;
    for (const QString &url : urls)
        message += url.toUtf8() + '\n';
    // An empty line asks the running instance to come to the front.
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return true;
}
