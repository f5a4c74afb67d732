#pragma once

#include <QObject>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

// Watches one child process from the event loop through a pidfd, and reaps it as soon as it
// exits. Signals reach the child only until it is reaped: a reaped process id may already
// belong to someone else.
class ChildExitWatch : public QObject
{
    Q_OBJECT

public:
    // Fails with the errno of pidfd_open.
    static std::expected<std::unique_ptr<ChildExitWatch>, int> watch(pid_t pid);

    // Nobody waits for the exit any more: the watch kills the child after `grace` unless it has
    // exited by then, reaps it and deletes itself. It lives under the application object, which
    // kills what is left when it goes.
    static void abandon(std::unique_ptr<ChildExitWatch> watch, std::chrono::milliseconds grace);

    // Kills the child and its process group when it is still running, so nothing outlives
    // the application.
    ~ChildExitWatch() override;

    pid_t pid() const { return m_pid; }
    bool hasExited() const { return m_exited; }

    // Each does nothing once the child has exited. The child leads its own session on the
    // terminal, so its process group id is its pid.
    void signalChild(int signal) const;
    void signalGroup(int signal) const;
    void killAfter(std::chrono::milliseconds grace);

Q_SIGNALS:
    // Once, after the reap: the exit code, or no value when a signal ended the child.
    void exited(std::optional<int> exitCode);

private:
    ChildExitWatch(pid_t pid, int pidDescriptor);
    void reap();

    pid_t m_pid;
    int m_pidDescriptor;
    bool m_exited = false;
    QSocketNotifier *m_notifier;
};
