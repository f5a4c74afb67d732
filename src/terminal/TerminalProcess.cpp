#include "terminal/TerminalProcess.h"

#include "core/ProcessTree.h"
#include "terminal/ChildExitWatch.h"
#include "terminal/PtyReader.h"
#include "terminal/PtySpawn.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How long the terminal may stay open after the child's exit before the exit is reported, once all
// that it gave is handed on: a background job may hold the terminal open for much longer.
constexpr auto kOutputGrace = 500ms;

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

// Sends `signal` to every process group that has a living member in `session`. A zombie is left
// out: it holds nothing, and its group may otherwise be empty.
void signalSessionGroups(pid_t session, int signal)
{
    std::set<pid_t> groups;
    for (const ProcessStat &process : readProcessStats()) {
        if (process.state != 'Z' && process.session == session)
            groups.insert(process.group);
    }
    // A group's id stays taken while it has a member, so each of these names that session's group.
    for (const pid_t group : groups) {
        if (group > 0)
            ::kill(-group, signal);
    }
}

// Kills what is left of a terminal's session once the grace has passed. It lives under the
// application object, so that an application ending sooner kills the rest as it goes.
class SessionKill : public QObject
{
public:
    SessionKill(pid_t session, std::chrono::milliseconds grace)
        : QObject(QCoreApplication::instance())
        , m_session(session)
    {
        QTimer::singleShot(grace, this, [this] { delete this; });
    }
    ~SessionKill() override { signalSessionGroups(m_session, SIGKILL); }

private:
    pid_t m_session;
};

TerminalStartError startError(int code)
{
    if (code <= 0)
        code = EIO;
    return TerminalStartError{code, QString::fromLocal8Bit(std::strerror(code))};
}

} // namespace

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
    if (pid <= 0)
        return std::unexpected(startError(errno));

    // The event loop writes and reads the master, and the reader's thread waits for it with poll:
    // none of them may block on it.
    ::fcntl(masterDescriptor, F_SETFL, ::fcntl(masterDescriptor, F_GETFL) | O_NONBLOCK);
    auto exitWatch = ChildExitWatch::watch(pid);
    if (!exitWatch) {
        // A child whose exit cannot be seen could never be reaped. SIGKILL cannot be caught, so
        // the wait is short.
        ::kill(pid, SIGKILL);
        ::close(masterDescriptor);
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
        return std::unexpected(startError(exitWatch.error()));
    }
    return std::unique_ptr<TerminalProcess>(new TerminalProcess(pid, masterDescriptor, std::move(*exitWatch),
                                                                std::move(onOutput), std::move(onExit),
                                                                launch.stopGrace));
}

TerminalProcess::TerminalProcess(pid_t pid, int masterDescriptor, std::unique_ptr<ChildExitWatch> exitWatch,
                                 OutputHandler onOutput, ExitHandler onExit, std::chrono::milliseconds stopGrace)
    : m_pid(pid)
    , m_master(masterDescriptor)
    , m_reader(std::make_unique<PtyReader>(masterDescriptor))
    , m_writeNotifier(new QSocketNotifier(masterDescriptor, QSocketNotifier::Write, this))
    , m_exitWatch(std::move(exitWatch))
    , m_onOutput(std::move(onOutput))
    , m_onExit(std::move(onExit))
    , m_stopGrace(stopGrace)
    , m_outputGrace(new QTimer(this))
{
    m_writeNotifier->setEnabled(false);
    m_outputGrace->setSingleShot(true);
    m_outputGrace->setInterval(kOutputGrace);
    // Direct when the reader read the output on this thread, as it does while the output is not a
    // stream: an echo is handed on in the same turn of the loop that read it.
    connect(m_reader.get(), &PtyReader::readyRead, this, &TerminalProcess::readOutput);
    m_reader->start();
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TerminalProcess::flushWrites);
    connect(m_exitWatch.get(), &ChildExitWatch::exited, this, &TerminalProcess::childExited);
    connect(m_outputGrace, &QTimer::timeout, this, [this] {
        // The exit is reported once everything the terminal gave has been handed on, however far
        // behind the receiver is: a slow main thread does not cut the child's last words.
        m_exitDue = true;
        if (m_reader)
            m_reader->watchCaughtUp();
        else
            deliverExit();
    });
}

TerminalProcess::~TerminalProcess()
{
    if (!m_exitWatch->hasExited()) {
        m_exitWatch->signalGroup(SIGHUP);
        m_exitWatch->signalGroup(SIGCONT);
        // An interactive shell runs its foreground job in a group of its own. The terminal keeps
        // that group's id in use while the master is open, so the signal cannot reach a stranger.
        const pid_t foreground = m_master >= 0 ? ::tcgetpgrp(m_master) : -1;
        if (foreground > 0 && foreground != m_pid) {
            ::kill(-foreground, SIGHUP);
            ::kill(-foreground, SIGCONT);
        }
    }
    closeMaster();
    ChildExitWatch::abandon(std::move(m_exitWatch), m_stopGrace);
}

void TerminalProcess::readOutput()
{
    if (!m_reader)
        return;
    const PtyReader::Batch batch = m_reader->take();
    if (!batch.bytes.isEmpty() && !deliver(batch.bytes))
        return;
    if (batch.ended)
        endOutput();
    else if (m_exitDue && batch.caughtUp)
        deliverExit();
}

bool TerminalProcess::deliver(const QByteArray &bytes)
{
    // Output after the exit report belongs to no one.
    if (!m_isRunning || !m_onOutput)
        return true;
    const QPointer<TerminalProcess> self(this);
    m_onOutput(bytes);
    return !self.isNull();
}

void TerminalProcess::endOutput()
{
    m_outputEnded = true;
    closeMaster();
    if (m_exitStatus)
        deliverExit();
}

void TerminalProcess::closeMaster()
{
    if (m_master < 0)
        return;
    // The reader's thread ends before the descriptor it reads is closed.
    m_reader.reset();
    m_writeNotifier->setEnabled(false);
    ::close(m_master);
    m_master = -1;
    m_pendingWrites.clear();
    m_writtenOfFirst = 0;
}

void TerminalProcess::childExited(std::optional<int> status)
{
    m_exitStatus = status;
    if (m_outputEnded)
        deliverExit();
    else
        m_outputGrace->start();
}

void TerminalProcess::deliverExit()
{
    if (!m_isRunning)
        return;
    m_outputGrace->stop();
    m_isRunning = false;
    // The owner may destroy this process from its handler; nothing here may be touched after it.
    const ExitHandler onExit = m_onExit;
    const std::optional<int> status = *m_exitStatus;
    if (onExit)
        onExit(status);
}

void TerminalProcess::write(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    // What the program answers comes next: the reader reads less ahead of it.
    if (m_reader)
        m_reader->inputSent();
    m_pendingWrites.push_back(bytes);
    if (m_pendingWrites.size() == 1)
        flushWrites();
}

void TerminalProcess::flushWrites()
{
    while (!m_pendingWrites.empty()) {
        const QByteArray &first = m_pendingWrites.front();
        const ssize_t written = ::write(m_master, first.constData() + m_writtenOfFirst,
                                        static_cast<size_t>(first.size() - m_writtenOfFirst));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            // The child is not reading; the rest goes when the terminal has room again.
            m_writeNotifier->setEnabled(true);
            return;
        }
        if (written > 0)
            m_writtenOfFirst += written;
        // Any other failure drops the rest of this buffer; the next one is still tried.
        if (written <= 0 || m_writtenOfFirst == first.size()) {
            m_pendingWrites.pop_front();
            m_writtenOfFirst = 0;
        }
    }
    m_writeNotifier->setEnabled(false);
}

void TerminalProcess::resize(struct winsize size)
{
    if (m_master >= 0)
        pty_set_window_size(m_master, size);
}

void TerminalProcess::terminate()
{
    if (m_exitWatch->hasExited())
        return;
    m_exitWatch->signalChild(SIGTERM);
    m_exitWatch->killAfter(m_stopGrace);
}

void TerminalProcess::terminateSession()
{
    // The child leads its own session on the terminal, so the session's id is its pid.
    signalSessionGroups(m_pid, SIGTERM);
    // A stopped job would not see SIGTERM until it goes on.
    signalSessionGroups(m_pid, SIGCONT);
    if (QCoreApplication::instance())
        new SessionKill(m_pid, m_stopGrace);
    else
        signalSessionGroups(m_pid, SIGKILL);
}

#include "moc_TerminalProcess.cpp"
