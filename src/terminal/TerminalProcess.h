#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <vector>

class ChildExitWatch;
class PtyReader;
class QSocketNotifier;
class QTimer;

// Why a terminal's program could not be started: the POSIX error and its description.
struct TerminalStartError
{
    int code = 0;
    QString message;
};

// One child program on a pseudo-terminal, driven from the main thread's event loop: output is
// read as it comes (on a thread of its own while it streams) and handed over in order, in batches,
// one per turn of the loop, so that a child writing without pause cannot starve the loop; the exit
// is reported once, after the output. Writes never block: what the terminal cannot take yet waits
// for it to drain.
// Closing a terminal (destroying this) hangs it up as terminals do.
class TerminalProcess : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QByteArray &bytes)>;
    // The exit code, or no value when a signal ended the child.
    using ExitHandler = std::function<void(std::optional<int> status)>;

    static constexpr auto kStopGrace = std::chrono::milliseconds(5000);

    struct Launch
    {
        QString executable;          // absolute; PATH is not searched
        QStringList arguments;       // the whole argument vector, element 0 included
        QMap<QString, QString> environment; // the child's whole environment
        QString directory;
        struct winsize size {};
        // How long a child asked to stop may take before it is killed.
        std::chrono::milliseconds stopGrace = kStopGrace;
    };

    static std::expected<std::unique_ptr<TerminalProcess>, TerminalStartError>
    start(Launch launch, OutputHandler onOutput, ExitHandler onExit);

    // Hangs the terminal up: SIGHUP to the child's process group and to the terminal's foreground
    // job, then the master is closed, which hangs up every program still on the terminal. A child
    // still running after the stop grace is killed with its group; it is reaped in any case.
    ~TerminalProcess() override;

    pid_t pid() const { return m_pid; }
    bool isRunning() const { return m_isRunning; }

    // Returns at once; what the terminal cannot take yet follows, in order, when it has room.
    // Dropped once the output has ended.
    void write(const QByteArray &bytes);
    // Applied at once: changing the window size never blocks.
    void resize(struct winsize size);
    // SIGTERM now and SIGKILL after the stop grace, each only while the child has not exited.
    void terminate();
    // Ends everything the child started on its terminal, not the child alone: SIGTERM now to every
    // process group of the child's session (its own, and the jobs an interactive shell put in groups
    // of their own), and SIGKILL to the groups still there once the stop grace has passed, even when
    // the child itself ended meanwhile. A program that ignores the hang-up and SIGTERM, such as a
    // server, cannot keep running (and keep its port) after its terminal is gone. Should the
    // application end first, the SIGKILL goes out as it ends.
    void terminateSession();

private:
    TerminalProcess(pid_t pid, int masterDescriptor, std::unique_ptr<ChildExitWatch> exitWatch, OutputHandler onOutput,
                    ExitHandler onExit, std::chrono::milliseconds stopGrace);

    // Hands on what the reader has read.
    void readOutput();
    // False when the handler destroyed this process.
    bool deliver(const QByteArray &bytes);
    void endOutput();
    void flushWrites();
    void closeMaster();
    void childExited(std::optional<int> status);
    void deliverExit();

    pid_t m_pid;
    int m_master;
    std::unique_ptr<PtyReader> m_reader;
    QSocketNotifier *m_writeNotifier;
    std::unique_ptr<ChildExitWatch> m_exitWatch;
    OutputHandler m_onOutput;
    ExitHandler m_onExit;
    std::chrono::milliseconds m_stopGrace;
    std::deque<QByteArray> m_pendingWrites;
    qsizetype m_writtenOfFirst = 0;
    QTimer *m_outputGrace;
    std::optional<std::optional<int>> m_exitStatus; // set once the child has been reaped
    bool m_outputEnded = false;
    bool m_exitDue = false; // reported once the output caught up with the terminal
    bool m_isRunning = true;
};
