// A child program that runs for as long as its owner needs it (an agent, its server, a proxy),
// started from the main thread's event loop: its output as it comes, its input written without
// blocking, and its end told once. For a program run to its end under a time limit, use Process.
//
// How an owner uses it, all on the main thread:
//
//     LongProcessSetup setup(program, arguments);
//     setup.environment = processEnvironment(childEnvironment(shell));   // the whole environment
//     setup.workingDirectory = folder;
//     auto *process = new LongProcess(std::move(setup), owner);
//     connect(process, &LongProcess::standardOutput, owner, ...);        // before start
//     connect(process, &LongProcess::exited, owner, ...);
//     process->start();
//     if (const auto started = co_await process->started(limit); !started) ... started.error() ...
//     ...
//     process->terminate();                                               // when the owner is done
//     co_await process->waitForExit(grace);                               // killed after the grace
//
// The program runs in a session, and so a process group, of its own: stopping it reaches
// everything it started. Destroying the object kills the group and the tree at once and leaves
// the child to be reaped from the event loop; a wait still pending then completes.
#pragma once

#include "core/Async.h"
#include "process/OutputCapture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include <sys/types.h>

class QProcess;
class QTimer;

struct LongProcessSetup {
    // Where the child's standard error goes.
    enum class ErrorOutput {
        // Read apart and given through `standardError`.
        separate,
        // Joins standard output in the order the child wrote them.
        merged,
        // /dev/null.
        discarded,
        // `errorDescriptor`, made the child's descriptor 2 between fork and exec.
        descriptor,
    };

    static constexpr qsizetype defaultLongestLine = 256 * 1024;

    LongProcessSetup(QString program, QStringList arguments);

    // Started directly, never through a shell.
    QString program;
    // Visible to every user of the machine through /proc: tokens go into the environment.
    QStringList arguments;
    // The child's whole environment; nothing of ours is inherited that is not in it. A caller
    // that reads the program's machine forms puts LC_ALL=C here, as it does for Process.
    QProcessEnvironment environment;
    // The folder the child starts in, as the file system's bytes; empty keeps ours.
    QByteArray workingDirectory;
    // The child reads what `write` sends; otherwise it reads /dev/null and sees its end at once.
    bool writableInput = false;
    ErrorOutput errorOutput = ErrorOutput::separate;
    int errorDescriptor = -1;
    // The output signals carry whole lines with their line feeds, and the unfinished rest of a
    // stream just before `exited`; a line longer than `longestLine` is handed on unfinished.
    // Otherwise they carry the bytes as they were read.
    bool wholeLines = false;
    qsizetype longestLine = defaultLongestLine;
    // Kills the group and the tree when it fires; once fired, nothing is started.
    CancellationToken cancellation;
};

class LongProcess : public QObject
{
    Q_OBJECT
public:
    struct Exit {
        // The exit status; none when a signal ended the child.
        std::optional<int> status;
        bool operator==(const Exit &) const = default;
    };

    // How long a killed child is waited for: a kill cannot be refused, so this only lets the
    // event loop reap it.
    static constexpr std::chrono::seconds reapLimit{5};

    explicit LongProcess(LongProcessSetup setup, QObject *parent = nullptr);
    ~LongProcess() override;

    // Starts the child; a LongProcess runs one child in its life. Connect to the signals first.
    void start();
    // Completes once the child has started, or with why it did not: the system's words, the
    // folder it could not enter, or a cancellation. Also completes with a sentence when `limit`
    // passes or `cancellation` fires first; the child is left as it is then.
    QCoro::Task<std::expected<void, QString>> started(std::chrono::milliseconds limit,
                                                      CancellationToken cancellation = {}) const;
    // Completes with how the child ended. None when it never started, or when `limit` passes or
    // `cancellation` fires first.
    QCoro::Task<std::optional<Exit>> finished(std::chrono::milliseconds limit,
                                              CancellationToken cancellation = {}) const;

    bool isRunning() const;
    pid_t processId() const;
    // The last failure of the process or of a write, in the system's words.
    QString errorString() const;

    // Queues `bytes` for the child's input, written from the event loop in order; false when the
    // child takes no more (not started, ended, or its input closed).
    bool write(QByteArrayView bytes);
    // What is queued and not yet written.
    qint64 bytesToWrite() const;
    void closeInput();

    // Asks the child's group to end (SIGTERM).
    void terminate();
    // Kills the group and every process descending from the child (SIGKILL).
    void kill();
    // Terminates the group and kills it after `grace` if it has not ended by then. Does nothing
    // when the child has ended or a stop is already under way.
    void stop(std::chrono::milliseconds grace);
    // Completes once the child has ended; after `grace`, or at once when `killNow` fires, the
    // group and the tree are killed. Completes at once when nothing runs.
    QCoro::Task<> waitForExit(std::chrono::milliseconds grace, CancellationToken killNow = {});

Q_SIGNALS:
    void standardOutput(const QByteArray &bytes);
    void standardError(const QByteArray &bytes);
    // Some of the queued input went to the child.
    void inputWritten();
    // Writing the input failed (the child closed its end); the reason is in `errorString`.
    void inputFailed();
    // Once for every child that started, when it has ended and all its output has been given.
    void exited(std::optional<int> status);
    // The child could not be started; `started` completes with the same words.
    void startFailed(const QString &reason);

private:
    struct Shared {
        std::optional<std::expected<void, QString>> start;
        Latch startKnown;
        std::optional<Exit> exit;
        Latch ended;
    };

    void readOutput();
    void readError();
    void onStarted();
    void onStartFailed(const QString &reason);
    void onFinished(int exitCode, bool crashed);

    LongProcessSetup m_setup;
    QProcess *m_process = nullptr;
    QTimer *m_killTimer = nullptr;
    LineSplitter m_outputLines;
    LineSplitter m_errorLines;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
