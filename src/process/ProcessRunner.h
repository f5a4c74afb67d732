// The runner of the agent subsystems and worktree setups: one child to its end
// under a time limit, with every way of failing turned into a sentence.
#pragma once

#include "core/Async.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>

// The error of the process runner and of the agent programs it starts; the
// message is shown unchanged.
struct AgentServerError {
    QString message;
    bool canceled = false;

    bool operator==(const AgentServerError &) const = default;
};

struct ProcessRun {
    static constexpr qsizetype keptOutputBytes = 262'144;

    // No default time limit: every caller says how long its program may take.
    ProcessRun(QString executable, QStringList arguments, QString name, std::chrono::milliseconds timeLimit);

    // Started directly, never through a shell.
    QString executable;
    QStringList arguments;
    // Names the program in messages.
    QString name;
    // Zero or less stops the program as soon as it has started, as a time-out.
    std::chrono::milliseconds timeLimit;
    // The child's whole environment: nothing of ours is inherited.
    QMap<QString, QString> environment;
    // The child's working folder as the file system's bytes; empty keeps ours.
    QByteArray folder;
    // Receives the lines of standard output and error as they arrive, whole while
    // the child runs and the unfinished rest of each at its end. Called only while
    // the run is awaited, so it may capture what the awaiting coroutine owns.
    std::function<void(const QString &)> progress;
    // Standard error joins standard output in the order the child wrote them, so a caller that
    // reads the output by lines sees them as a terminal would; a failed exit is then reported as
    // "<name> failed (status N)." alone.
    bool mergeErrorIntoOutput = false;
    CancellationToken cancellation;
};

// A program's failed exit told as a sentence that names it: "<name> failed (status N): " and the
// end of what it wrote to its standard error (the login shell's notices left out), or
// "<name> failed (status N)." when it wrote nothing.
QString failedExitSentence(const QString &name, int status, const QString &errorOutput);

// Returns the child's standard output (its last 256 KiB, from the first whole
// line) when it ends with status 0. A failure's message is the tail of the error
// output; with a progress callback it is "<name> failed (status N): " and that tail,
// so the sentence read alone still names the program.
QCoro::Task<std::expected<QString, AgentServerError>> runProcess(ProcessRun run);
