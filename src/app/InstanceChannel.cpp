#include "app/InstanceChannel.h"

#include "app/HandOffMessage.h"
#include "core/BuildConfig.h"
#include "core/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The message of a client arrives in one piece; this is only a bound on what is held for it.
constexpr int listenBacklog = 64;

QString cannotOpen(const QString &socketPath)
{
    return QStringLiteral("Mirelo cannot open its single-instance channel %1.").arg(socketPath);
}

std::optional<sockaddr_un> addressOf(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(address.sun_path)))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on `descriptor` until `deadline`; false when the time is up or the socket failed.
bool waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd watched{descriptor, events, 0};
        const int ready = ::poll(&watched, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return (watched.revents & events) != 0 || (watched.revents & POLLHUP && events == POLLIN);
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Connects to the running instance. It may hold the lock but not have opened its socket yet, or have a
// full queue, so refused attempts are repeated until the deadline.
int connectBefore(const sockaddr_un &address, Clock::time_point deadline)
{
    for (;;) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0)
            return -1;
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return descriptor;
        const int error = errno;
        ::close(descriptor);
        const bool worthRetrying = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        if (!worthRetrying || Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), deadline - Clock::now()));
    }
}

bool sendAll(int descriptor, QByteArrayView bytes, Clock::time_point deadline)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(descriptor, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.sliced(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == EAGAIN && waitFor(descriptor, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

bool receiveAcknowledgement(int descriptor, Clock::time_point deadline)
{
    const QByteArrayView expected(HandOffMessage::acknowledgement);
    QByteArray answer;
    while (answer.size() < expected.size()) {
        char buffer[16];
        const ssize_t got = ::recv(descriptor, buffer, size_t(expected.size() - answer.size()), 0);
        if (got > 0) {
            answer.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN && waitFor(descriptor, POLLIN, deadline))
            continue;
        return false;
    }
    return answer == expected;
}

} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : InstanceChannel(std::move(socketPath), Limits{}, parent)
{
}

InstanceChannel::InstanceChannel(QString socketPath, Limits limits, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_limits(limits)
{
}

InstanceChannel::~InstanceChannel()
{
    delete m_notifier;
    for (QLocalSocket *client : m_clients)
        delete client;
    if (m_listenDescriptor >= 0) {
        ::close(m_listenDescriptor);
        // Still under the lock: the socket file cannot be a successor's yet.
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

std::expected<QString, QString> InstanceChannel::defaultSocketPath()
{
    const std::expected<QString, QString> root = privateTempRoot();
    if (!root)
        return root;
    return QDir(*root).filePath(QString::fromLatin1(BuildConfig::applicationId) + QStringLiteral(".instance"));
}

std::expected<InstanceChannel::Claim, QString> InstanceChannel::claim()
{
    if (m_listenDescriptor >= 0)
        return Claim::ours;
    const std::optional<sockaddr_un> address = addressOf(m_socketPath);
    if (!address)
        return std::unexpected(cannotOpen(m_socketPath));

    // The lock, not the socket file, says who the first instance is: a socket file can be left over from a
    // crash, and two launches at once could both take it for one.
    const QByteArray lockPath = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return std::unexpected(cannotOpen(m_socketPath));
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lock);
        if (taken)
            return Claim::taken;
        return std::unexpected(cannotOpen(m_socketPath));
    }

    // Whatever is at the path now was left by an instance that has ended.
    ::unlink(address->sun_path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool listening = listener >= 0
        && ::bind(listener, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) == 0
        && ::listen(listener, listenBacklog) == 0;
    if (!listening) {
        if (listener >= 0)
            ::close(listener);
        ::close(lock);
        return std::unexpected(cannotOpen(m_socketPath));
    }
    m_lockDescriptor = lock;
    m_listenDescriptor = listener;
    return Claim::ours;
}

void InstanceChannel::serve()
{
    if (m_listenDescriptor < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_listenDescriptor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceChannel::acceptClients);
}

void InstanceChannel::acceptClients()
{
    for (;;) {
        const int descriptor = ::accept4(m_listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            adopt(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the launch waits in the queue. Rest instead of spinning on a
        // socket that stays readable, and never give the channel up for it.
        m_notifier->setEnabled(false);
        QTimer::singleShot(m_limits.acceptPause, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        return;
    }
}

void InstanceChannel::adopt(int descriptor)
{
    auto *client = new QLocalSocket(this);
    if (!client->setSocketDescriptor(qintptr(descriptor))) {
        ::close(descriptor);
        delete client;
        return;
    }
    if (int(m_clients.size()) >= m_limits.maxClients)
        drop(m_clients.front());
    m_clients.push_back(client);
    client->setReadBufferSize(HandOffMessage::maxSize + 1);
    QTimer::singleShot(m_limits.clientTimeLimit, client, [this, client] {
        drop(client);
        client->abort(); // also one whose acknowledgement is still on its way
    });
    auto received = std::make_shared<QByteArray>();
    connect(client, &QLocalSocket::readyRead, this, [this, client, received] { readFrom(client, *received); });
    connect(client, &QLocalSocket::disconnected, this, [this, client] { drop(client); });
}

void InstanceChannel::readFrom(QLocalSocket *client, QByteArray &received)
{
    const qsizetype scanFrom = std::max<qsizetype>(received.size() - 1, 0);
    received += client->read(HandOffMessage::maxSize + 1 - received.size());
    // Only the new bytes are searched for the empty line that ends the message, so a client that sends
    // one byte at a time costs no more than one that sends all at once.
    const bool complete = received.startsWith('\n') || received.indexOf("\n\n", scanFrom) >= 0;
    if (!complete) {
        if (received.size() > HandOffMessage::maxSize)
            drop(client);
        return;
    }
    const std::optional<QList<QUrl>> links = HandOffMessage::decode(received);
    // One message per connection: anything after it is not read.
    client->disconnect(this);
    m_clients.erase(std::find(m_clients.begin(), m_clients.end(), client));
    client->write(HandOffMessage::acknowledgement);
    client->disconnectFromServer();
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    for (const QUrl &link : links.value_or(QList<QUrl>()))
        Q_EMIT urlReceived(link);
    Q_EMIT activationRequested();
}

void InstanceChannel::drop(QLocalSocket *client)
{
    const auto found = std::find(m_clients.begin(), m_clients.end(), client);
    if (found == m_clients.end())
        return;
    m_clients.erase(found);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

std::expected<void, QString> InstanceChannel::forward(const QString &socketPath, const QList<QUrl> &links,
                                                      std::chrono::milliseconds timeLimit)
{
    const auto notAnswering = [] {
        return std::unexpected(
            QStringLiteral("Mirelo is already running but did not answer. Quit it, then open Mirelo again."));
    };
    const std::optional<sockaddr_un> address = addressOf(socketPath);
    if (!address)
        return notAnswering();
    const Clock::time_point deadline = Clock::now() + timeLimit;
    const int descriptor = connectBefore(*address, deadline);
    if (descriptor < 0)
        return notAnswering();
    const bool handedOver = sendAll(descriptor, HandOffMessage::encode(links), deadline)
        && receiveAcknowledgement(descriptor, deadline);
    ::close(descriptor);
    if (!handedOver)
        return notAnswering();
    return {};
}

#include "moc_InstanceChannel.cpp"
