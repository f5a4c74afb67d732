#include "terminal/PtyReader.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kReadSize = 65536;

bool hasInput(int descriptor)
{
    pollfd watched{descriptor, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

} // namespace

PtyReader::PtyReader(int descriptor, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void PtyReader::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

PtyReader::~PtyReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

PtyReader::Batch PtyReader::take()
{
    Batch batch;
    bool more = false;
    {
        const std::lock_guard lock(m_mutex);
        while (!m_pending.empty()
               && (batch.bytes.isEmpty() || batch.bytes.size() + m_pending.front().size() <= kBatchLimit)) {
            m_pendingBytes -= m_pending.front().size();
            if (batch.bytes.isEmpty())
                batch.bytes = std::move(m_pending.front());
            else
                batch.bytes += m_pending.front();
            m_pending.pop_front();
        }
        more = !m_pending.empty();
        batch.ended = m_ended && !more;
        // The thread holds nothing, and the terminal has nothing that it has not read: anything
        // that comes now came after this take.
        batch.caughtUp = m_watchCaughtUp && !more && (m_ended || (m_idle && !hasInput(m_descriptor)));
        m_announced = more;
    }
    m_room.notify_all();
    // Announced on the next turn of the loop, not from within this take.
    if (more)
        QMetaObject::invokeMethod(this, &PtyReader::readyRead, Qt::QueuedConnection);
    return batch;
}

void PtyReader::watchCaughtUp()
{
    {
        const std::lock_guard lock(m_mutex);
        m_watchCaughtUp = true;
    }
    // Whatever the reader's state, one more take tells.
    QMetaObject::invokeMethod(this, &PtyReader::readyRead, Qt::QueuedConnection);
}

void PtyReader::run()
{
    std::array<char, kReadSize> buffer;
    std::array<pollfd, 2> watched{pollfd{m_descriptor, POLLIN, 0}, pollfd{m_wake, POLLIN, 0}};
    // Without its eventfd the reader still ends: it then looks for a stop between short waits.
    const int waitLimit = m_wake >= 0 ? -1 : 50;
    const nfds_t watchedCount = m_wake >= 0 ? 2 : 1;
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            if (!hand(QByteArray(buffer.data(), count), false))
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            bool announce = false;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                m_idle = true;
                announce = m_watchCaughtUp && m_pending.empty() && !std::exchange(m_announced, true);
            }
            if (announce)
                emit readyRead();
            const int ready = ::poll(watched.data(), watchedCount, waitLimit);
            const int pollError = errno;
            {
                const std::lock_guard lock(m_mutex);
                m_idle = false;
            }
            if (ready < 0 && pollError != EINTR)
                return;
            if (watched[1].revents & POLLIN)
                return;
            continue;
        }
        // EIO: the last holder of the terminal's other side has closed it.
        hand({}, true);
        return;
    }
}

bool PtyReader::hand(QByteArray bytes, bool ended)
{
    bool announce = false;
    {
        std::unique_lock lock(m_mutex);
        // The main thread has much to take still: the terminal holds the child back meanwhile.
        m_room.wait(lock, [this] { return m_stopping || m_pendingBytes < kPendingLimit; });
        if (m_stopping)
            return false;
        m_pendingBytes += bytes.size();
        // A terminal gives a few kilobytes a read: they are gathered into larger pieces.
        if (!m_pending.empty() && m_pending.back().size() < qsizetype(kReadSize))
            m_pending.back() += bytes;
        else if (!bytes.isEmpty())
            m_pending.push_back(std::move(bytes));
        m_ended = m_ended || ended;
        announce = !std::exchange(m_announced, true);
    }
    if (announce)
        emit readyRead();
    return true;
}

#include "moc_PtyReader.cpp"
