#include "app/InstanceChannel.h"

#include "app/HandOffMessage.h"
#include "core/BuildConfig.h"
#include "core/PrivateTemp.h"

#include <QDir>
#include <QFile>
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
    m_sweep.setSingleShot(true);
    connect(&m_sweep, &QTimer::timeout, this, &InstanceChannel::dropExpired);
}

InstanceChannel::~InstanceChannel()
{
    delete m_notifier;
    for (const Client &client : m_clients) {
        delete client.notifier;
        ::close(client.descriptor);
    }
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
    for (int accepted = 0; accepted < m_limits.acceptsPerWake; ++accepted) {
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
    // The queue still holds connections: the notifier wakes again once the loop has run.
}

void InstanceChannel::adopt(int descriptor)
{
    Client client;
    client.descriptor = descriptor;
    client.deadline = Clock::now() + m_limits.clientTimeLimit;
    // A launch sends its message right after connecting, so it has mostly arrived by now.
    if (const Read read = receive(client); read != Read::waiting) {
        ::close(descriptor);
        if (read == Read::complete)
            announce(client.received);
        return;
    }
    // Room for the newcomer: the oldest go, but each is read first, in case its message came meanwhile.
    while (int(m_clients.size()) >= std::max(m_limits.maxClients, 1)) {
        Client oldest = std::move(m_clients.front());
        m_clients.pop_front();
        delete oldest.notifier;
        const Read read = receive(oldest);
        ::close(oldest.descriptor);
        if (read == Read::complete)
            announce(oldest.received);
    }
    client.notifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(client.notifier, &QSocketNotifier::activated, this,
            [this](QSocketDescriptor socket) { readFrom(int(qintptr(socket))); });
    m_clients.push_back(std::move(client));
    if (m_clients.size() == 1)
        armSweep();
}

void InstanceChannel::readFrom(int descriptor)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
                                    [descriptor](const Client &held) { return held.descriptor == descriptor; });
    if (found == m_clients.end())
        return;
    const Read read = receive(*found);
    if (read == Read::waiting)
        return;
    Client client = std::move(*found);
    const bool wasOldest = found == m_clients.begin();
    m_clients.erase(found);
    if (wasOldest)
        armSweep();
    // Its notifier is the one calling.
    client.notifier->setEnabled(false);
    client.notifier->deleteLater();
    ::close(client.descriptor);
    if (read == Read::complete)
        announce(client.received);
}

InstanceChannel::Read InstanceChannel::receive(Client &client)
{
    for (;;) {
        const qsizetype scanFrom = std::max<qsizetype>(client.received.size() - 1, 0);
        char buffer[4096];
        const qsizetype room = std::min<qsizetype>(qsizetype(sizeof buffer), HandOffMessage::maxSize + 1 - client.received.size());
        const ssize_t got = ::recv(client.descriptor, buffer, size_t(room), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Read::waiting;
        if (got <= 0)
            return Read::refused;
        client.received.append(buffer, got);
        // Only the new bytes are searched for the empty line that ends the message, so a client that sends
        // one byte at a time costs no more than one that sends all at once.
        if (client.received.startsWith('\n') || client.received.indexOf("\n\n", scanFrom) >= 0) {
            // One message per connection: anything after it is not read. The acknowledgement is a few bytes
            // on a connection that has had nothing back yet, so it fits at once, and a local socket keeps it
            // for the reader after the close.
            ::send(client.descriptor, HandOffMessage::acknowledgement, std::strlen(HandOffMessage::acknowledgement),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
            return Read::complete;
        }
        if (client.received.size() > HandOffMessage::maxSize)
            return Read::refused;
    }
}

void InstanceChannel::announce(const QByteArray &message)
{
    for (const QUrl &link : HandOffMessage::decode(message).value_or(QList<QUrl>()))
        Q_EMIT urlReceived(link);
    Q_EMIT activationRequested();
}

void InstanceChannel::dropExpired()
{
    const Clock::time_point now = Clock::now();
    while (!m_clients.empty() && m_clients.front().deadline <= now) {
        delete m_clients.front().notifier;
        ::close(m_clients.front().descriptor);
        m_clients.pop_front();
    }
    armSweep();
}

void InstanceChannel::armSweep()
{
    if (m_clients.empty()) {
        m_sweep.stop();
        return;
    }
    // A millisecond more, so that the sweep never runs just before the oldest deadline.
    m_sweep.start(millisecondsUntil(m_clients.front().deadline) + 1);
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
