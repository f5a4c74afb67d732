// What a ticket session's agent is started with: the Gemini CLI ticket terminal's arguments, the
// read-only launch of an agent on another machine and the SSH command line that carries it, and
// the settings documents of the Codex and opencode drivers. Pure functions: nothing here starts a
// program or writes a file.
#pragma once

#include "agents/AgentKind.h"
#include "agents/RemoteAgent.h"
#include "agents/servers/MireloMCPServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace TicketAgentSettings {

// Linux refuses to start a program when one of its arguments takes 128 KiB or more
// (MAX_ARG_STRLEN, the terminating NUL included), so a longer prompt must travel another way.
inline constexpr qsizetype argumentByteLimit = 128 * 1024 - 1;

// A program and its arguments for a terminal; `environment` is added over the child environment.
struct Launch {
    QStringList arguments;
    QMap<QString, QString> environment;

    bool operator==(const Launch &) const = default;
};

// Gemini CLI in a ticket terminal: the plan mode under the policy file when the session writes
// nowhere, then the prompt that opens the interactive session.
QStringList geminiArguments(const QString &policyFile, const QString &prompt, const QList<QByteArray> &worktrees);

// Gemini CLI reads a prompt too long for its command line from a file of `folder`: the folder is
// added to its workspace and the prompt names the file with Gemini CLI's "@" reference.
QStringList geminiArgumentsWithBriefFile(const QString &policyFile, const QString &briefFile, const QString &folder,
                                         const QList<QByteArray> &worktrees);

// An agent on another machine works a ticket read-only and without the application's tools.
Launch remoteLaunch(AgentKind kind, const QString &prompt);

// The whole argument vector of /usr/bin/ssh for an interactive terminal on `agent`, its first
// element the program. The stored record is checked first, and "--" ends ssh's options before the
// host, so a host that reads as an option starts nothing. Fails with the user's sentence.
std::expected<QStringList, QString> sshTerminalArguments(const RemoteAgent &agent, const QStringList &arguments,
                                                         const QMap<QString, QString> &environment);

// opencode's configuration of the ticket's agent `agent`: reading and the web everywhere, edits
// only below the writable folders, every shell command asked, and the tools server when given,
// whose tools alone run without asking.
QString opencodeConfig(const QString &agent, const QByteArray &folder, const std::optional<MireloToolsEndpoint> &tools,
                       const QList<QByteArray> &writable);

// The same for a tab that no one watches, whose server runs in an empty folder of Mirelo's own:
// outside it the agent reaches only `worktrees`, which it may read and change, or with none the
// session's `folder`, which it may read.
QString opencodeUnattendedConfig(const QString &agent, const QByteArray &folder,
                                 const std::optional<MireloToolsEndpoint> &tools, const QList<QByteArray> &worktrees);

// What tells such an agent where its ticket's work is.
QString opencodeFolderNote(const QByteArray &folder, const QList<QByteArray> &worktrees);

// The settings of a ticket's Codex thread: its folder, no approvals asked, a read-only sandbox and
// Mirelo's server approved up front. The thread never asks for a sandbox that writes: Codex's
// app-server takes that as the answer to its trust question and records the folder as trusted in
// the person's own configuration.
QJsonObject codexConfig(const QByteArray &folder, const std::optional<MireloToolsEndpoint> &tools);

// What every turn of a ticket's Codex thread adds: the sandbox that `worktrees` and `commitFolders`
// open for writing, or a read-only one.
QJsonObject codexTurnSettings(const QList<QByteArray> &worktrees, const QList<QByteArray> &commitFolders);

// What a Codex app-server adds to its command line for a ticket's tab. A tab that no one watches
// holds each of `folders` untrusted, whatever the person's own configuration says, so that the
// folders' project configuration (its MCP servers, hooks and rules) stays off; a person's tab adds
// nothing and Codex decides from the person's own trust.
QStringList codexServerArguments(bool unattended, const QList<QByteArray> &folders);

} // namespace TicketAgentSettings
