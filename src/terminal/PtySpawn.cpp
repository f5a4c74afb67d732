#include "terminal/PtySpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace {

constexpr int kHighestClosedDescriptor = 65536;

// Runs in the child: one write, no formatting, result ignored (nobody can be told).
void pty_write_message(const char *message)
{
    const auto result = ::write(STDERR_FILENO, message, std::strlen(message));
    static_cast<void>(result);
}

[[noreturn]] void runChild(int slave, const char *path, char *const argv[], char *const envp[],
                           const char *directory)
{
    if (::login_tty(slave) != 0)
        ::_exit(126);

    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // The real-time signals too: until its execve the child runs on the parent's memory.
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaultAction, nullptr);

    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    ::sigprocmask(SIG_SETMASK, &nothingBlocked, nullptr);

    // One call closes every inherited descriptor; a kernel without it gets the loop. Mirelo raises its limit
    // of open files to the hard limit, and the loop's tens of thousands of calls took tens of milliseconds.
    if (::close_range(3, ~0U, 0) != 0) {
        const int tableSize = ::getdtablesize();
        const int end = std::min(tableSize, kHighestClosedDescriptor);
        for (int descriptor = 3; descriptor < end; ++descriptor)
            ::close(descriptor);
    }

    if (directory && ::chdir(directory) != 0) {
        pty_write_message("Mirelo cannot open the folder of this terminal.\r\n");
        ::_exit(126);
    }

    ::execve(path, argv, envp);
    pty_write_message("Mirelo cannot start the program of this terminal.\r\n");
    ::_exit(127);
}

} // namespace

pid_t pty_spawn(const char *path, char *const argv[], char *const envp[], const char *directory,
                struct winsize size, int *master_out)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return -1;

    struct termios attributes;
    if (::tcgetattr(slave, &attributes) == 0) {
        attributes.c_iflag |= IUTF8;
        ::tcsetattr(slave, TCSANOW, &attributes);
    }

    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    // vfork: the child borrows this process's memory until its execve, so nothing of the parent's page tables
    // is copied and none of its pages is copied on its next write, which cost the main thread milliseconds at
    // each start of a terminal. No signal handler of the parent may run in the child on that borrowed memory:
    // every signal stays blocked until the child has put back the default actions.
    sigset_t everything;
    sigset_t previousMask;
    ::sigfillset(&everything);
    ::pthread_sigmask(SIG_SETMASK, &everything, &previousMask);
    const pid_t pid = ::vfork();
    if (pid == 0)
        runChild(slave, path, argv, envp, directory);
    const int spawnError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (pid < 0) {
        ::close(master);
        ::close(slave);
        errno = spawnError;
        return -1;
    }

    ::close(slave);
    *master_out = master;
    return pid;
}

int pty_set_window_size(int descriptor, struct winsize size)
{
    return ::ioctl(descriptor, TIOCSWINSZ, &size);
}
