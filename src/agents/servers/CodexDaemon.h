// The user's running Codex daemon, which the Codex driver joins through `codex app-server proxy`
// and whose socket it hands to the terminals that attach to the same threads.
#pragma once

#include "process/ProcessRunner.h"

#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>

struct CodexDaemon {
    static constexpr std::chrono::seconds versionTimeLimit{10};

    // The daemon's local socket, as the daemon reports it.
    QString socketPath;

    bool operator==(const CodexDaemon &) const = default;

    // Runs `codex app-server daemon version` through the login shell `shell` and reads its answer.
    static QCoro::Task<std::expected<CodexDaemon, AgentServerError>> find(QString shell, QString codexPath);

    // Reads the command's standard output: the last line that begins with "{" is its state.
    static std::expected<CodexDaemon, AgentServerError> fromVersionOutput(QByteArrayView output);
};
