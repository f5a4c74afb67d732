#include "terminal/ChildExitWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

std::expected<std::unique_ptr<ChildExitWatch>, int> ChildExitWatch::watch(pid_t pid)
{
    // Through syscall(): the pidfd header of this glibc declares the wrapper without C linkage.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return std::unexpected(errno);
    return std::unique_ptr<ChildExitWatch>(new ChildExitWatch(pid, descriptor));
}

ChildExitWatch::ChildExitWatch(pid_t pid, int pidDescriptor)
    : m_pid(pid)
    , m_pidDescriptor(pidDescriptor)
    , m_notifier(new QSocketNotifier(pidDescriptor, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &ChildExitWatch::reap);
}

ChildExitWatch::~ChildExitWatch()
{
    if (m_exited)
        return;
    signalChild(SIGKILL);
    signalGroup(SIGKILL);
    m_notifier->setEnabled(false);
    ::close(m_pidDescriptor);
    // Reaped here when it is already gone; otherwise the zombie is left to whoever inherits it.
    siginfo_t info {};
    ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG);
}

void ChildExitWatch::abandon(std::unique_ptr<ChildExitWatch> watch, std::chrono::milliseconds grace)
{
    if (watch->hasExited())
        return;
    ChildExitWatch *orphan = watch.release();
    orphan->disconnect();
    orphan->setParent(QCoreApplication::instance());
    connect(orphan, &ChildExitWatch::exited, orphan, &QObject::deleteLater);
    QTimer::singleShot(grace, orphan, [orphan] {
        // The child too: it may not have made its own group yet.
        orphan->signalChild(SIGKILL);
        orphan->signalGroup(SIGKILL);
    });
}

void ChildExitWatch::signalChild(int signal) const
{
    if (!m_exited)
        ::kill(m_pid, signal);
}

void ChildExitWatch::signalGroup(int signal) const
{
    if (!m_exited)
        ::kill(-m_pid, signal);
}

void ChildExitWatch::killAfter(std::chrono::milliseconds grace)
{
    QTimer::singleShot(grace, this, [this] { signalChild(SIGKILL); });
}

void ChildExitWatch::reap()
{
    m_exited = true;
    m_notifier->setEnabled(false);
    // Closed before the reap, so that once the pid is gone no descriptor of ours is left either.
    ::close(m_pidDescriptor);
    m_pidDescriptor = -1;

    // A readable pidfd means the child is a zombie, so this does not wait. Nothing is reaped only
    // when someone else's waitpid(-1) took the child first; its status is lost then.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) == -1 && errno == EINTR) {
    }
    const bool exitedNormally = info.si_pid == m_pid && info.si_code == CLD_EXITED;
    // Last: a receiver may delete this watch.
    Q_EMIT exited(exitedNormally ? std::optional<int>(info.si_status) : std::nullopt);
}

#include "moc_ChildExitWatch.cpp"
