#include "terminal/PtyReader.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kReadSize = 65536;
// Without its eventfd the reading thread still ends: it then looks for a stop between short waits.
constexpr std::chrono::milliseconds kStopCheck{50};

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
    if (m_notifier)
        return;
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyReader::readHere);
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

bool PtyReader::typing(std::chrono::steady_clock::time_point now) const
{
    return m_inputSent && now - *m_inputSent < kTypingWindow;
}

qsizetype PtyReader::pendingLimit(std::chrono::steady_clock::time_point now) const
{
    return typing(now) ? kTypingPendingLimit : kPendingLimit;
}

size_t PtyReader::readSize() const
{
    const std::lock_guard lock(m_mutex);
    return typing(std::chrono::steady_clock::now()) ? size_t(kTypingBatchLimit) : kReadSize;
}

void PtyReader::inputSent()
{
    const std::lock_guard lock(m_mutex);
    m_inputSent = std::chrono::steady_clock::now();
}

PtyReader::Batch PtyReader::take()
{
    Batch batch;
    bool more = false;
    bool readHereAgain = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        const qsizetype batchLimit = typing(now) ? kTypingBatchLimit : kBatchLimit;
        while (!m_pending.empty()
               && (batch.bytes.isEmpty() || batch.bytes.size() + m_pending.front().size() <= batchLimit)) {
            m_pendingBytes -= m_pending.front().size();
            if (batch.bytes.isEmpty())
                batch.bytes = std::move(m_pending.front());
            else
                batch.bytes += m_pending.front();
            m_pending.pop_front();
        }
        more = !m_pending.empty();
        batch.ended = m_ended && !more;
        // No read is under way, and the terminal has nothing that was not read: anything that
        // comes now came after this take.
        batch.caughtUp = m_watchCaughtUp && !more && (m_ended || (m_idle && !hasInput(m_descriptor)));
        m_announced = more;
        readHereAgain = !m_streaming && !m_ended && m_pendingBytes < pendingLimit(now);
    }
    m_room.notify_all();
    if (readHereAgain && m_notifier)
        m_notifier->setEnabled(true);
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

bool PtyReader::isStreaming() const
{
    const std::lock_guard lock(m_mutex);
    return m_streaming;
}

void PtyReader::readHere()
{
    std::array<char, kReadSize> buffer;
    QByteArray bytes;
    bool ended = false;
    qsizetype limit = kBatchLimit;
    {
        const std::lock_guard lock(m_mutex);
        if (typing(std::chrono::steady_clock::now()))
            limit = kTypingBatchLimit;
    }
    while (bytes.size() < limit) {
        const size_t wanted = std::min(buffer.size(), size_t(limit - bytes.size()));
        const ssize_t count = ::read(m_descriptor, buffer.data(), wanted);
        if (count > 0) {
            bytes.append(buffer.data(), count);
            // A read that took less than it asked for emptied the terminal: another would only
            // fail with EAGAIN, a system call between a key's echo and its parse, and the notifier
            // wakes the loop again for what comes next, and for the end.
            if (size_t(count) < wanted)
                break;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // EIO, or the end of a pipe: the last holder of the terminal's other side has closed it.
        ended = !(count < 0 && errno == EAGAIN);
        break;
    }

    const auto now = std::chrono::steady_clock::now();
    if (now - m_windowStart >= kStreamWindow) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
    m_windowBytes += bytes.size();
    const bool streams = !ended && m_windowBytes >= kStreamBytes;

    bool announce = false;
    bool full = false;
    {
        const std::lock_guard lock(m_mutex);
        m_pendingBytes += bytes.size();
        if (!bytes.isEmpty())
            m_pending.push_back(std::move(bytes));
        m_ended = m_ended || ended;
        full = m_pendingBytes >= pendingLimit(now);
        announce = (!m_pending.empty() || m_ended || m_watchCaughtUp) && !std::exchange(m_announced, true);
    }
    if (ended || streams || full)
        m_notifier->setEnabled(false);
    if (streams)
        startStreaming();
    // The receiver may destroy this reader: nothing here is touched after the signal.
    if (announce)
        emit readyRead();
}

void PtyReader::startStreaming()
{
    {
        const std::lock_guard lock(m_mutex);
        m_streaming = true;
        m_idle = false;
    }
    m_room.notify_all();
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void PtyReader::run()
{
    std::array<char, kReadSize> buffer;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_stopping || m_streaming; });
            if (m_stopping)
                return;
        }
        if (!stream(buffer.data(), buffer.size()))
            return;
        // The owner's thread reads again once it hears of it; the notifier finds what came meanwhile.
        QMetaObject::invokeMethod(this, [this] {
            bool readHereAgain = false;
            {
                const std::lock_guard lock(m_mutex);
                readHereAgain = !m_streaming && !m_ended && m_pendingBytes < pendingLimit(std::chrono::steady_clock::now());
            }
            if (readHereAgain)
                m_notifier->setEnabled(true);
        }, Qt::QueuedConnection);
    }
}

bool PtyReader::stream(char *buffer, size_t size)
{
    std::array<pollfd, 2> watched{pollfd{m_descriptor, POLLIN, 0}, pollfd{m_wake, POLLIN, 0}};
    const nfds_t watchedCount = m_wake >= 0 ? 2 : 1;
    auto windowStart = std::chrono::steady_clock::now();
    qsizetype windowBytes = 0;
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, std::min(size, readSize()));
        if (count > 0) {
            windowBytes += count;
            if (!hand(QByteArray(buffer, count), false))
                return false;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            const auto now = std::chrono::steady_clock::now();
            bool announce = false;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return false;
                // A window with less than a stream's worth hands the reading back, once the owner
                // has taken all: what comes next is read where it is parsed.
                if (now - windowStart >= kStreamWindow) {
                    if (windowBytes < kStreamBytes && m_pending.empty()) {
                        m_streaming = false;
                        m_idle = true;
                        return true;
                    }
                    windowStart = now;
                    windowBytes = 0;
                }
                m_idle = true;
                announce = m_watchCaughtUp && m_pending.empty() && !std::exchange(m_announced, true);
            }
            if (announce)
                emit readyRead();
            // Woken at the window's end at the latest, so that a terminal gone quiet is handed back.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(windowStart + kStreamWindow - now);
            wait = std::clamp(wait, std::chrono::milliseconds(1), m_wake >= 0 ? kStreamWindow : kStopCheck);
            const int ready = ::poll(watched.data(), watchedCount, static_cast<int>(wait.count()));
            const int pollError = errno;
            {
                const std::lock_guard lock(m_mutex);
                m_idle = false;
            }
            if (ready < 0 && pollError != EINTR)
                return false;
            if (ready > 0 && (watched[1].revents & POLLIN))
                return false;
            continue;
        }
        // EIO, or the end of a pipe: the last holder of the terminal's other side has closed it.
        hand({}, true);
        return false;
    }
}

bool PtyReader::hand(QByteArray bytes, bool ended)
{
    bool announce = false;
    {
        std::unique_lock lock(m_mutex);
        // The main thread has much to take still: the terminal holds the child back meanwhile.
        m_room.wait(lock, [this] {
            return m_stopping || m_pendingBytes < pendingLimit(std::chrono::steady_clock::now());
        });
        if (m_stopping)
            return false;
        m_pendingBytes += bytes.size();
        // A terminal gives a few kilobytes a read: they are gathered into larger pieces, which
        // stay small while typing so that the batches can.
        const qsizetype pieceLimit =
            typing(std::chrono::steady_clock::now()) ? kTypingBatchLimit : qsizetype(kReadSize);
        if (!m_pending.empty() && m_pending.back().size() + bytes.size() <= pieceLimit)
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
