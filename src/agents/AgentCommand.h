// One coding agent run without a terminal on one prompt, limited to reading files: no shell, no
// command, no write. Its progress is reported as it happens and its final answer returned.
#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentOutput.h"
#include "core/Async.h"
#include "process/ProcessRunner.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <optional>

namespace AgentCommand {

inline constexpr std::chrono::seconds timeLimit{900};

struct Request {
    AgentKind kind = AgentKind::claude;
    // The agent's program as discovery found it.
    QString program;
    QString shell;
    // The whole instruction, passed as one argument.
    QString prompt;
    QString folder;
    // Further folders the agent may read besides its own.
    QStringList directories;
    // Called on the main thread, one delivery after the other.
    ProgressCallback progress;
    CancellationToken cancellation;
};

// Returns the agent's final answer, or its whole output when no answer can be found in it.
QCoro::Task<std::expected<QString, AgentServerError>> run(Request request);

// The agent's command line. `scratch` is the run's own folder: it holds the Gemini CLI
// policy and the Codex answer, and its name doubles as opencode's agent name.
QStringList arguments(AgentKind kind, const QString &prompt, const QString &folder, const QStringList &directories,
                      const QString &scratch);

// Variables the agent needs on top of the login shell's environment.
QMap<QString, QString> environment(AgentKind kind, const QString &scratch);

// Gemini CLI's policy file: reading tools only. Headless runs keep web and tool servers off; a
// ticket session's terminal allows them.
QString geminiPolicy(bool webAndToolServersAllowed);

QString policyRule(const QString &tool, const QString &decision, int priority,
                   const std::optional<QString> &extraLine = std::nullopt);

} // namespace AgentCommand
