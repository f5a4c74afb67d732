#include "entry/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};

// Written from the signal handler, which may only do async-signal-safe work; read on the event loop.
int pipeToLoop[2] = {-1, -1};

extern "C" void noteQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request the loop has not read: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(pipeToLoop[0], &byte, 1);
    errno = saved;
}

void setAction(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeToLoop) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeToLoop[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(pipeToLoop[1], drained, sizeof drained) > 0) {
        }
        Q_EMIT received();
    });
    setAction(noteQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    setAction(SIG_DFL);
    delete m_notifier;
    for (int &end : pipeToLoop) {
        ::close(end);
        end = -1;
    }
}

#include "moc_QuitSignals.cpp"
