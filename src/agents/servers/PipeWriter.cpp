/*
 * Feeds queued byte strings into a non-blocking pipe and resumes each waiting coroutine with its
 * outcome. write() adds an entry and flush() works through the queue from the front; when the pipe
 * is full, flush() arms the write notifier and the patience timer and returns to the event loop,
 * which calls it again once there is room. A write error, a timeout and close() all end in
 * failAll(), after which new writes fail at once with the first failure's sentence.
 */
#include "agents/servers/PipeWriter.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Linux has no per-descriptor way to turn SIGPIPE off for a pipe, so the signal is blocked on
// this thread for the write and, when the write raised it, taken off again before unblocking:
// a vanished reader shows as EPIPE without touching the process's signal handling.
ssize_t writeWithoutSigpipe(int descriptor, const char *data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write belongs to someone else and must stay pending,
    // so it is noted here and not consumed below.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t written = 0;
    do {
        written = ::write(descriptor, data, size);
    } while (written < 0 && errno == EINTR);
    const int error = errno;

    if (written < 0 && error == EPIPE && !alreadyPending) {
        // A zero timeout makes this a poll: it takes the signal if it is there and never waits for
        // one.
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The signal calls above may change errno, and flush() reads it to tell a full pipe from a
    // broken one.
    errno = error;
    return written;
}

} // namespace

PipeWriter::PipeWriter(int descriptor, std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_writable(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
    , m_patience(new QTimer(this))
{
    ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    // An enabled notifier fires whenever the pipe has room, even with nothing queued, and would
    // keep the event loop busy.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &PipeWriter::flush);
    m_patience->setSingleShot(true);
    m_patience->setInterval(patience);
    connect(m_patience, &QTimer::timeout, this, [this] {
        failAll(QStringLiteral("Claude Code stopped reading its input, so the message was not sent."));
    });
}

PipeWriter::~PipeWriter()
{
    close();
}

QCoro::Task<std::expected<void, QString>> PipeWriter::write(QByteArray bytes)
{
    if (m_failure)
        co_return std::unexpected(*m_failure);
    const auto completion = std::make_shared<Completion>();
    m_queue.enqueue(Pending{.bytes = std::move(bytes), .written = 0, .completion = completion});
    // A longer queue means an earlier entry is still in progress; flush() gets to this one after
    // it, which keeps the order of the calls.
    if (m_queue.size() == 1)
        flush();
    // From here on only the shared completion is read, no member, so a write failed by the
    // destructor can still return its result.
    co_await completion->done.wait();
    co_return *completion->result;
}

void PipeWriter::close()
{
    failAll(QStringLiteral("Claude Code is not running."));
}

void PipeWriter::flush()
{
    while (!m_queue.isEmpty()) {
        Pending &head = m_queue.head();
        const qsizetype left = head.bytes.size() - head.written;
        // An empty entry makes no system call and completes as soon as it reaches the front.
        const ssize_t written = left == 0 ? 0 : writeWithoutSigpipe(m_descriptor, head.bytes.constData() + head.written, size_t(left));
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writable->setEnabled(true);
                if (!m_patience->isActive())
                    m_patience->start();
                return;
            }
            failAll(errno == EPIPE ? QStringLiteral("Claude Code is no longer reading its input; it may have exited.")
                                   : QStringLiteral("Mirelo cannot write to the input of Claude Code: %1.")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // With a pipe that has 65536 bytes free, an entry of 100000 first advances to 65536; the
        // next round finds the pipe full and returns, and a later call goes on with the remaining
        // 34464.
        head.written += written;
        // Progress restarts the patience: only a reader that stopped reading runs it out.
        m_patience->stop();
        if (head.written < head.bytes.size())
            continue;
        const Pending done = m_queue.dequeue();
        done.completion->result = std::expected<void, QString>();
        done.completion->done.release();
    }
    m_writable->setEnabled(false);
}

void PipeWriter::failAll(const QString &sentence)
{
    if (!m_failure)
        m_failure = sentence;
    // The notifier goes quiet before the descriptor is closed, since the system may hand the same
    // number to another file.
    m_writable->setEnabled(false);
    m_patience->stop();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    // The queue is emptied before anyone is released, so code resumed by a release finds no stale
    // entries.
    const QQueue<Pending> failed = std::exchange(m_queue, {});
    for (const Pending &pending : failed) {
        pending.completion->result = std::unexpected(sentence);
        pending.completion->done.release();
    }
}

#include "moc_PipeWriter.cpp"
