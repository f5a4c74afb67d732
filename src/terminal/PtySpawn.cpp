#include "terminal/PtySpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace {

constexpr int kHighestClosedDescriptor = 65536;

// Runs in the forked child: one write, no formatting, result ignored (nobody can be told).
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
    for (int signal = 1; signal <= 31; ++signal)
        ::sigaction(signal, &defaultAction, nullptr);

    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    ::sigprocmask(SIG_SETMASK, &nothingBlocked, nullptr);

    const int tableSize = ::getdtablesize();
    if (tableSize >= 4) {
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

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int forkError = errno;
        ::close(master);
        ::close(slave);
        errno = forkError;
        return -1;
    }
    if (pid == 0)
        runChild(slave, path, argv, envp, directory);

    ::close(slave);
    *master_out = master;
    return pid;
}

int pty_set_window_size(int descriptor, struct winsize size)
{
    return ::ioctl(descriptor, TIOCSWINSZ, &size);
}
