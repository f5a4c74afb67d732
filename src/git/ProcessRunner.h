#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// The error of the process runner and of the agent programs it starts; the
// message is shown unchanged.
struct AgentServerError {
    QString message;
    bool canceled = false;

    bool operator==(const AgentServerError &) const = default;
};

struct ProcessRun {
    QString executable;
    QStringList arguments;
    // The child's whole environment: nothing of ours is inherited.
    QMap<QString, QString> environment;
    QString folder;
    // Names the program in messages.
    QString name;
    std::chrono::milliseconds timeLimit{0};
    // Receives whole lines of standard output and error together while the
    // child runs; called on the runner's thread.
    std::function<void(const QString &)> progress;
    // Set from any thread to stop the child and its descendants.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
};

// Runs one child to its end under a time limit and returns its standard output
// (at most the last 256 KiB). Blocks its thread: call it off the main thread.
std::expected<QString, AgentServerError> runProcess(const ProcessRun &run);

// The text a capture file ends with, starting at a line when it was cut.
QString readOutputTail(const QString &path, qint64 limit = 262'144);
