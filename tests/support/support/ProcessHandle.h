// A handle on a process that tells when it has ended, whoever its parent is: a test checks with it
// that a stop reached every process of a tree, not only the child it started.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

class ProcessHandle
{
public:
    explicit ProcessHandle(pid_t pid) : m_fd(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Waits for the process to end; a zombie has ended. The limit only keeps a broken build from hanging.
    bool waitForEnd() const
    {
        pollfd ready{m_fd, POLLIN, 0};
        return ::poll(&ready, 1, 60'000) == 1;
    }

private:
    int m_fd;
};
