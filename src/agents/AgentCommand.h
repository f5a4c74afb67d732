// One coding agent run without a terminal on one prompt: read-only, or allowed git and
// nothing else, with its progress reported as it happens and its final answer returned.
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
    bool gitAllowed = false;
    // With git allowed, the folders (and what lies inside them) that git may be pointed at with -C;
    // empty means the folder and the further folders.
    QStringList gitFolders = {};
    // Called on the main thread, one delivery after the other.
    ProgressCallback progress;
    CancellationToken cancellation;
};

// Returns the agent's final answer, or its whole output when no answer can be found in it.
QCoro::Task<std::expected<QString, AgentServerError>> run(Request request);

// The agent's command line. `scratch` is the run's own folder: it holds the Gemini CLI
// policy and the Codex answer, and its name doubles as opencode's agent name.
QStringList arguments(AgentKind kind, const QString &prompt, const QString &folder, const QStringList &directories,
                      bool gitAllowed, const QString &scratch);

// Variables the agent needs on top of the login shell's environment.
QMap<QString, QString> environment(AgentKind kind, bool gitAllowed, const QString &scratch);

// The `git` that a run with git allowed finds first on its PATH: a POSIX shell script that passes
// to the real git only the read and worktree commands that start no other program (no -c,
// --exec-path, --config-env, aliases, hooks from a changed configuration, upload or receive
// programs, transport helpers, editors or pagers) in `folders`, and refuses the rest with status 126.
// The agent reads text that others wrote, so git's own ways of running programs are closed.
QString gitGuard(const QStringList &folders);

// Gemini CLI's policy file. Headless runs keep web and tool servers off; a ticket session's
// terminal allows them.
QString geminiPolicy(bool gitAllowed, bool webAndToolServersAllowed);

QString policyRule(const QString &tool, const QString &decision, int priority,
                   const std::optional<QString> &extraLine = std::nullopt);

} // namespace AgentCommand
