#include "terminal/TerminalProcess.h"

#include "terminal/PtySpawn.h"
#include "terminal/SerialQueue.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kOutputGrace = 500ms;
constexpr auto kKillDelay = 5s;

// NUL-terminated copies that live exactly as long as the spawn call needs them.
class CStringArray
{
public:
    explicit CStringArray(const QStringList &strings)
    {
        m_storage.reserve(strings.size());
        for (const QString &string : strings)
            m_storage.push_back(string.toUtf8());
        for (QByteArray &copy : m_storage)
            m_pointers.push_back(copy.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

void postToMainThread(std::function<void()> delivery)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(delivery), Qt::QueuedConnection);
}

} // namespace

struct TerminalProcess::Master
{
    explicit Master(int fd) : descriptor(fd) {}
    int descriptor;
    bool isOpen = true; // touched only by jobs on `queue`
    SerialQueue queue;
};

struct TerminalProcess::Output
{
    std::mutex mutex;
    std::condition_variable condition;
    qint64 bytes = 0;
    bool readerWaits = false;
    bool ended = false;
};

struct TerminalProcess::ExitedCell
{
    std::mutex mutex;
    bool exited = false;
};

std::expected<std::unique_ptr<TerminalProcess>, TerminalStartError>
TerminalProcess::start(Launch launch, OutputHandler onOutput, ExitHandler onExit)
{
    launch.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    launch.environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));

    QStringList environment;
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
        environment.push_back(it.key() + QLatin1Char('=') + it.value());

    CStringArray argv(launch.arguments);
    CStringArray envp(environment);
    const QByteArray executable = launch.executable.toUtf8();
    const QByteArray directory = launch.directory.toUtf8();
    int masterDescriptor = -1;
    errno = 0;
    const pid_t pid = pty_spawn(executable.constData(), argv.data(), envp.data(),
                                launch.directory.isEmpty() ? nullptr : directory.constData(),
                                launch.size, &masterDescriptor);
    if (pid <= 0) {
        const int code = errno > 0 ? errno : EIO;
        return std::unexpected(TerminalStartError{code, QString::fromLocal8Bit(std::strerror(code))});
    }
    return std::unique_ptr<TerminalProcess>(
        new TerminalProcess(pid, masterDescriptor, std::move(onOutput), std::move(onExit)));
}

TerminalProcess::TerminalProcess(pid_t pid, int masterDescriptor, OutputHandler onOutput, ExitHandler onExit)
    : m_pid(pid)
    , m_master(std::make_shared<Master>(masterDescriptor))
    , m_output(std::make_shared<Output>())
    , m_exited(std::make_shared<ExitedCell>())
    , m_onOutput(std::move(onOutput))
    , m_onExit(std::move(onExit))
{
    const QPointer<TerminalProcess> owner(this);
    std::thread(readOutput, m_master, m_output, owner).detach();
    std::thread(waitForExit, m_pid, m_exited, m_output, owner).detach();
}

TerminalProcess::~TerminalProcess()
{
    terminate();
}

void TerminalProcess::readOutput(std::shared_ptr<Master> master, std::shared_ptr<Output> output,
                                 QPointer<TerminalProcess> owner)
{
    std::vector<char> buffer(kReadBufferSize);
    for (;;) {
        const ssize_t count = ::read(master->descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        QByteArray chunk(buffer.data(), count);
        {
            std::unique_lock lock(output->mutex);
            if (output->bytes >= kBackPressureLimit) {
                output->readerWaits = true;
                output->condition.notify_all();
                output->condition.wait(lock, [&] { return output->bytes < kBackPressureLimit; });
                output->readerWaits = false;
            }
            output->bytes += count;
            output->condition.notify_all();
        }
        postToMainThread([owner, output, chunk = std::move(chunk)] {
            if (owner && owner->m_isRunning)
                owner->deliverOutput(chunk);
            const std::lock_guard lock(output->mutex);
            output->bytes -= chunk.size();
            output->condition.notify_all();
        });
    }
    master->queue.post([master] {
        master->isOpen = false;
        ::close(master->descriptor);
    });
    const std::lock_guard lock(output->mutex);
    output->ended = true;
    output->condition.notify_all();
}

void TerminalProcess::waitForExit(pid_t pid, std::shared_ptr<ExitedCell> exited,
                                  std::shared_ptr<Output> output, QPointer<TerminalProcess> owner)
{
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(exited->mutex);
        exited->exited = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }

    // Output still buffered in the terminal arrives after the exit; give the reader a moment,
    // and all the time it needs while it is only held back by the main thread.
    {
        std::unique_lock lock(output->mutex);
        auto deadline = std::chrono::steady_clock::now() + kOutputGrace;
        while (!output->ended) {
            if (output->readerWaits) {
                output->condition.wait(lock);
                deadline = std::chrono::steady_clock::now() + kOutputGrace;
            } else if (output->condition.wait_until(lock, deadline) == std::cv_status::timeout
                       && !output->readerWaits) {
                break;
            }
        }
    }
    postToMainThread([owner, status] {
        if (owner && owner->m_isRunning)
            owner->deliverExit(status);
    });
}

void TerminalProcess::deliverOutput(const QByteArray &bytes)
{
    if (m_onOutput)
        m_onOutput(bytes);
}

void TerminalProcess::deliverExit(int status)
{
    m_isRunning = false;
    // The owner may destroy this process from its handler; the handler must outlive the call.
    const ExitHandler onExit = m_onExit;
    if (onExit)
        onExit(WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt);
}

qint64 TerminalProcess::undeliveredBytes() const
{
    const std::lock_guard lock(m_output->mutex);
    return m_output->bytes;
}

void TerminalProcess::write(const QByteArray &bytes)
{
    m_master->queue.post([master = m_master, bytes] {
        qsizetype written = 0;
        while (master->isOpen && written < bytes.size()) {
            const ssize_t result = ::write(master->descriptor, bytes.constData() + written,
                                           static_cast<size_t>(bytes.size() - written));
            if (result > 0)
                written += result;
            else if (result < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    });
}

void TerminalProcess::resize(struct winsize size)
{
    m_master->queue.post([master = m_master, size] {
        if (master->isOpen)
            pty_set_window_size(master->descriptor, size);
    });
}

void TerminalProcess::terminate()
{
    {
        const std::lock_guard lock(m_exited->mutex);
        if (m_exited->exited)
            return;
        ::kill(m_pid, SIGTERM);
    }
    std::thread([exited = m_exited, pid = m_pid] {
        std::this_thread::sleep_for(kKillDelay);
        const std::lock_guard lock(exited->mutex);
        if (!exited->exited)
            ::kill(pid, SIGKILL);
    }).detach();
}
