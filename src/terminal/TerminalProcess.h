#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/types.h>

// Why a terminal's program could not be started: the POSIX error and its description.
struct TerminalStartError
{
    int code = 0;
    QString message;
};

// One child program on a pseudo-terminal. Output is read on a thread of its own and handed to the
// main thread in order; the exit is reported once, after the output. Writes and window-size
// changes run on a serial queue, so the main thread never blocks on the terminal.
class TerminalProcess : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QByteArray &bytes)>;
    // The exit code, or no value when a signal ended the child.
    using ExitHandler = std::function<void(std::optional<int> status)>;

    struct Launch
    {
        QString executable;          // absolute; PATH is not searched
        QStringList arguments;       // the whole argument vector, element 0 included
        QMap<QString, QString> environment; // the child's whole environment
        QString directory;
        struct winsize size {};
    };

    static constexpr qint64 kReadBufferSize = 65536;
    static constexpr qint64 kBackPressureLimit = 4 * 1024 * 1024;

    static std::expected<std::unique_ptr<TerminalProcess>, TerminalStartError>
    start(Launch launch, OutputHandler onOutput, ExitHandler onExit);

    // Stops the child the same way terminate() does.
    ~TerminalProcess() override;

    pid_t pid() const { return m_pid; }
    bool isRunning() const { return m_isRunning; }

    // Bytes read from the child and not yet handed to onOutput.
    qint64 undeliveredBytes() const;

    void write(const QByteArray &bytes);
    void resize(struct winsize size);
    // SIGTERM now and SIGKILL five seconds later, each only while the child has not exited.
    void terminate();

private:
    struct Master;
    struct Output;
    struct ExitedCell;

    TerminalProcess(pid_t pid, int masterDescriptor, OutputHandler onOutput, ExitHandler onExit);

    static void readOutput(std::shared_ptr<Master> master, std::shared_ptr<Output> output,
                           QPointer<TerminalProcess> owner);
    static void waitForExit(pid_t pid, std::shared_ptr<ExitedCell> exited,
                            std::shared_ptr<Output> output, QPointer<TerminalProcess> owner);
    void deliverOutput(const QByteArray &bytes);
    void deliverExit(int status);

    pid_t m_pid;
    bool m_isRunning = true;
    std::shared_ptr<Master> m_master;
    std::shared_ptr<Output> m_output;
    std::shared_ptr<ExitedCell> m_exited;
    OutputHandler m_onOutput;
    ExitHandler m_onExit;
};
