// One coding agent run without a terminal on one prompt, limited to reading files: no shell, no
// command, no write. Its progress is reported as it happens and its final answer returned.
//
// Each program loads the settings of the folder it starts in (hooks, tool servers, plugins), and
// those start programs before any rule on tools applies. So the agent starts in an empty folder of
// the run's own, with the person's own settings, and reads the folders it is given from there.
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
    // The folders the agent may read.
    QStringList directories;
    // Called on the main thread, one delivery after the other.
    ProgressCallback progress;
    CancellationToken cancellation;
};

// Whether Mirelo can hold the kind to reading: Hermes and Droid have no way to start without
// their shells and file edits.
bool runsReadOnly(AgentKind kind);

// Returns the agent's final answer, or its whole output when no answer can be found in it. A kind
// that cannot run read-only is refused with a sentence and never started.
QCoro::Task<std::expected<QString, AgentServerError>> run(Request request);

// The empty folder the agent starts in, inside the run's scratch folder.
QString workFolder(const QString &scratch);

// The agent's command line, for a kind that runs read-only. `scratch` is the run's own folder: it
// holds the Gemini CLI policy and trusted folders and the Codex answer, and its name doubles as
// opencode's agent name.
QStringList arguments(AgentKind kind, const QString &prompt, const QStringList &directories, const QString &scratch);

// Variables the agent needs on top of the login shell's environment.
QMap<QString, QString> environment(AgentKind kind, const QString &scratch);

// Gemini CLI's trusted folders for the run: only the run's own empty folder, which Mirelo made.
// Gemini CLI refuses to run headless in a folder it does not trust; a repository stays untrusted,
// so its settings are never loaded.
QByteArray geminiTrustedFolders(const QString &scratch);

// Gemini CLI's policy file: reading tools only. Headless runs keep web and tool servers off; a
// ticket session's terminal allows them.
QString geminiPolicy(bool webAndToolServersAllowed);

QString policyRule(const QString &tool, const QString &decision, int priority,
                   const std::optional<QString> &extraLine = std::nullopt);

} // namespace AgentCommand
