// One child program run from the main thread's event loop: output as it comes,
// a time limit and a cancellation, and on either the whole process tree stopped.
#pragma once

#include "core/Async.h"
#include "process/OutputCapture.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;
class QSocketNotifier;
class QTimer;

struct ProcessSetup {
    static constexpr qsizetype defaultKeptBytes = 256 * 1024;

    // The time limit has no default: a forgotten one would stop the child at once.
    ProcessSetup(QString program, QStringList arguments, std::chrono::milliseconds timeLimit);

    QString program;
    // A path's bytes that are not UTF-8, carried as core/PathText carries them, reach the child as
    // those bytes.
    QStringList arguments;
    // Counted from the start. Zero or less is taken at its word: the child is
    // stopped on the first turn of the event loop and the run ends timed out.
    std::chrono::milliseconds timeLimit;
    // The child's whole environment; nothing of ours is inherited that is not in it.
    QProcessEnvironment environment;
    // The folder the child starts in, as the file system's bytes (names need
    // not be UTF-8). Empty keeps the application's folder.
    QByteArray workingDirectory;
    // Written to the child's standard input, which is then closed. None reads /dev/null.
    std::optional<QByteArray> input;
    CancellationToken cancellation;
    // Standard error joins standard output, in the order the child wrote them.
    bool mergeErrorIntoOutput = false;
    // The last bytes of each stream that the result keeps (TailBuffer::unlimited keeps all).
    qsizetype keptBytes = defaultKeptBytes;
    // Takes standard output as it comes instead of the result, read from a pipe of its own; it
    // outlives the run.
    OutputReader *outputReader = nullptr;
};

struct ProcessResult {
    enum class End {
        // The child ended by itself: with `status` or, when `signalled`, killed by that signal.
        exited,
        timedOut,
        cancelled,
        failedToStart,
    };

    End end = End::failedToStart;
    int status = 0;
    bool signalled = false;
    // Why the child could not start, in the system's words.
    QString startError;
    CapturedOutput standardOutput;
    CapturedOutput standardError;

    bool succeeded() const { return end == End::exited && !signalled && status == 0; }
};

// Starts its child in a session (and so a process group) of its own, so that
// stopping it reaches everything the child started. Destroying a Process stops
// its child; a task awaiting `finished` then ends with `cancelled`.
class Process : public QObject
{
    Q_OBJECT
public:
    explicit Process(QObject *parent = nullptr);
    ~Process() override;

    // Starts the child; a Process runs one child in its life.
    void start(ProcessSetup setup);
    bool isRunning() const;
    // Completes with the result once the run has ended.
    QCoro::Task<ProcessResult> finished() const;

Q_SIGNALS:
    // Whole lines with their line feeds as the child writes them; the unfinished
    // rest of a stream comes last, just before `done`. Connect before `start`.
    void standardOutputLines(const QByteArray &lines);
    void standardErrorLines(const QByteArray &lines);
    void done();

private:
    struct Completion {
        std::optional<ProcessResult> result;
        Latch latch;
    };

    bool openOutputPipe();
    void readStandardOutput();
    void readStandardError();
    void stopTree(ProcessResult::End reason);
    void finish(ProcessResult result);
    void onExited(int exitCode, bool crashed);
    void onStartFailed();

    ProcessSetup m_setup{QString(), QStringList(), std::chrono::milliseconds(0)};
    QProcess *m_process = nullptr;
    QTimer *m_deadline = nullptr;
    // With a reader: the pipe of standard output, and the child's end of it until the child has it.
    std::unique_ptr<OutputPipe> m_outputPipe;
    int m_childOutputEnd = -1;
    QSocketNotifier *m_outputArrived = nullptr;
    QTimer *m_outputGathering = nullptr;
    bool m_outputGathers = false;
    std::optional<ProcessResult::End> m_stopReason;
    TailBuffer m_output{0};
    TailBuffer m_error{0};
    LineSplitter m_outputLines{0};
    LineSplitter m_errorLines{0};
    std::shared_ptr<Completion> m_completion = std::make_shared<Completion>();
};

// Runs a child to its end when nobody needs its lines as they come.
QCoro::Task<ProcessResult> runToEnd(ProcessSetup setup);
