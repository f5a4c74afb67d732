/*
 * Turns a ticket's kind, prompt and folders into the command lines and JSON documents that its
 * agent starts with. The two Gemini builders share one prefix, and both opencode configurations
 * come from one document builder that differs in the folder it measures from and in whether it
 * limits the folders outside. What remoteLaunch returns has the shape that sshTerminalArguments
 * takes, arguments plus environment. For Gemini, opencode and Codex turns alike, an empty list of
 * worktrees means a session that may write nowhere. The functions keep no state between calls, so
 * their order does not matter.
 */
#include "agents/sessions/TicketAgentSettings.h"

#include "process/RandomToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace TicketAgentSettings {

namespace {

// Folders travel as bytes because a Linux file name need not be valid UTF-8. They become text only
// here, where an argument or a JSON document needs it.
QString pathOf(const QByteArray &folder)
{
    return QFile::decodeName(folder);
}

QStringList geminiStart(const QString &policyFile, const QList<QByteArray> &worktrees)
{
    // A session that writes nowhere plans only, under the policy that keeps git and edits away.
    if (!worktrees.isEmpty())
        return {};
    // These options come before the prompt options that both callers append.
    return {QStringLiteral("--approval-mode"), QStringLiteral("plan"), QStringLiteral("--policy"), policyFile};
}

QString standardizedPath(const QByteArray &folder)
{
    return QDir::cleanPath(pathOf(folder));
}

// A TOML basic string: quotes, backslashes and control characters escaped.
QString tomlString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar character : text) {
        // A quote gets its backslash here and is then appended by the else branch below. No
        // character meets both conditions, so an escape is never doubled.
        if (character == QLatin1Char('"') || character == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            quoted += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += character;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

QStringList geminiArguments(const QString &policyFile, const QString &prompt, const QList<QByteArray> &worktrees)
{
    // Gemini CLI asks the person whether to trust the folder, as it does when they start it there.
    return geminiStart(policyFile, worktrees) + QStringList{QStringLiteral("--prompt-interactive"), prompt};
}

QStringList geminiArgumentsWithBriefFile(const QString &policyFile, const QString &briefFile, const QString &folder,
                                         const QList<QByteArray> &worktrees)
{
    // The prompt holds just the path, so its length does not grow with the brief. The brief's
    // folder goes in through --include-directories below, which lets Gemini CLI read a file
    // outside its workspace.
    const QString prompt = QStringLiteral("Your brief is the file @%1. Read all of it and follow it.").arg(briefFile);
    return geminiStart(policyFile, worktrees)
           + QStringList{QStringLiteral("--include-directories"), folder, QStringLiteral("--prompt-interactive"), prompt};
}

// Kinds without a read-only launch get an empty Launch, which a caller can tell by its empty
// arguments. The switch has no default, so a compiler can warn when a new kind is not handled.
Launch remoteLaunch(AgentKind kind, const QString &prompt)
{
    switch (kind) {
    case AgentKind::claude:
        // The list names reading, searching and web tools only; neither an editing tool nor a
        // shell is among them.
        return {{prompt, QStringLiteral("--tools"), QStringLiteral("Read,Grep,Glob,WebFetch,WebSearch")}, {}};
    case AgentKind::codex:
        // Codex reads the value after -c as TOML, so the string carries quotes of its own inside
        // the argument.
        return {{QStringLiteral("--sandbox"), QStringLiteral("read-only"), QStringLiteral("--ask-for-approval"),
                 QStringLiteral("never"), QStringLiteral("-c"), QStringLiteral("web_search=\"live\""), prompt},
                {}};
    case AgentKind::opencode: {
        // The name goes both to --agent and into the configuration, and the two must match for
        // these rules to apply. The random part makes a clash with an agent already defined on the
        // other machine unlikely.
        const QString agent = QStringLiteral("mirelo-ticket-") + makeRandomToken().first(8);
        // The configuration travels in the environment, so no file has to be put on the other
        // machine. The folder "/" has no effect here: it is only used to shorten writable folders,
        // and there are none.
        return {{QStringLiteral("--agent"), agent, QStringLiteral("--prompt"), prompt},
                {{QStringLiteral("OPENCODE_CONFIG_CONTENT"), opencodeConfig(agent, "/", std::nullopt, {})}}};
    }
    case AgentKind::gemini:
    case AgentKind::hermes:
    case AgentKind::droid:
        break;
    }
    return {};
}

std::expected<QStringList, QString> sshTerminalArguments(const RemoteAgent &agent, const QStringList &arguments,
                                                         const QMap<QString, QString> &environment)
{
    // The record comes from the settings file, which anything running as the user can edit.
    if (const auto valid = agent.validateForConnect(); !valid)
        return std::unexpected(valid.error().message);
    // ssh hands the remote shell a single command text, not an argument vector, so arguments and
    // environment are folded into one string that becomes the last element below.
    const std::expected<QString, AgentServerError> script = agent.remoteCommand(arguments, environment);
    if (!script)
        return std::unexpected(script.error().message);
    // The limit counts bytes, not QString's UTF-16 units: "é" is one unit but two bytes in UTF-8.
    // A command of exactly 131071 bytes still passes.
    const qsizetype bytes = script->toUtf8().size();
    if (bytes > argumentByteLimit) {
        // The size is rounded up to whole KiB, so 131073 bytes reads as 129 KiB; rounding down
        // would name the very 128 KiB that the sentence gives as the limit.
        return std::unexpected(
            QStringLiteral("The brief for %1 is too long to send over SSH: its command takes %2 KiB, and a command "
                           "line holds at most 128 KiB. Shorten the brief or work the ticket with a local agent.")
                .arg(agent.name.isEmpty() ? agent.host : agent.name)
                .arg((bytes + 1023) / 1024));
    }
    return QStringList{QStringLiteral("/usr/bin/ssh")} + agent.sshArguments(true)
           + QStringList{QStringLiteral("--"), agent.host, *script};
}

namespace {

// Builds the document behind both public configurations. An empty `writable` adds no rules for
// edits or commands; a `reachable` without a value writes no external_directory rules, while one
// with a value denies what it does not list.
QJsonObject opencodeDocument(const QString &agent, const QByteArray &folder, const std::optional<MireloToolsEndpoint> &tools,
                             const QList<QByteArray> &writable, const std::optional<QList<QByteArray>> &reachable)
{
    // The "*" entry denies whatever is not named, so edit and bash stay denied unless they are
    // added below. QJsonObject sorts its keys and "*" comes before letters, which lets the later,
    // more specific rules win. "mirelo_*" matches the tools of the server that is named "mirelo"
    // further down.
    QJsonObject permission{
        {QStringLiteral("*"), QStringLiteral("deny")},       {QStringLiteral("read"), QStringLiteral("allow")},
        {QStringLiteral("glob"), QStringLiteral("allow")},   {QStringLiteral("grep"), QStringLiteral("allow")},
        {QStringLiteral("list"), QStringLiteral("allow")},   {QStringLiteral("webfetch"), QStringLiteral("allow")},
        {QStringLiteral("websearch"), QStringLiteral("allow")}, {QStringLiteral("mirelo_*"), QStringLiteral("allow")},
    };
    if (!writable.isEmpty()) {
        QJsonObject edits{{QStringLiteral("*"), QStringLiteral("deny")}};
        // The slash at the end keeps "/work/app2" from counting as a folder below "/work/app". For
        // the folder "/" the base is "//", which no cleaned path starts with, so only the pattern
        // without its leading slash is written.
        const QString base = standardizedPath(folder) + QLatin1Char('/');
        for (const QByteArray &folderBytes : writable) {
            const QString path = standardizedPath(folderBytes);
            edits.insert(path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0) + QStringLiteral("/**"), QStringLiteral("allow"));
            // opencode matches edits against paths relative to its folder too.
            if (path.startsWith(base))
                edits.insert(path.mid(base.size()) + QStringLiteral("/**"), QStringLiteral("allow"));
        }
        permission.insert(QStringLiteral("edit"), edits);
        permission.insert(QStringLiteral("bash"), QStringLiteral("ask"));
        permission.insert(QStringLiteral("todowrite"), QStringLiteral("allow"));
        permission.insert(QStringLiteral("todoread"), QStringLiteral("allow"));
    }
    if (reachable) {
        // opencode asks for a folder outside its own as "<folder>/*" and lets the last matching rule
        // decide; the keys come out sorted, so "*" stays first.
        QJsonObject outside{{QStringLiteral("*"), QStringLiteral("deny")}};
        // "*" also sorts before "/", so the denial stays ahead of these absolute paths.
        for (const QByteArray &folderBytes : *reachable)
            outside.insert(standardizedPath(folderBytes) + QStringLiteral("/*"), QStringLiteral("allow"));
        permission.insert(QStringLiteral("external_directory"), outside);
    }
    // The rules stand both at the top level and in the agent's own entry, so neither level is
    // looser than the other.
    QJsonObject document{
        {QStringLiteral("default_agent"), agent},
        {QStringLiteral("permission"), permission},
        {QStringLiteral("agent"),
         QJsonObject{{agent, QJsonObject{{QStringLiteral("mode"), QStringLiteral("primary")},
                                         {QStringLiteral("permission"), permission}}}}},
    };
    if (tools) {
        // The document names the variable and not the token: opencode fills in
        // {env:MIRELO_MCP_TOKEN} when it reads its configuration, so its process needs that
        // variable in its environment.
        document.insert(
            QStringLiteral("mcp"),
            QJsonObject{{QStringLiteral("mirelo"),
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("remote")},
                                     {QStringLiteral("url"), tools->url.toString(QUrl::FullyEncoded)},
                                     {QStringLiteral("headers"),
                                      QJsonObject{{QStringLiteral("Authorization"),
                                                   QStringLiteral("Bearer {env:MIRELO_MCP_TOKEN}")}}}}}});
    }
    return document;
}

} // namespace

QString opencodeConfig(const QString &agent, const QByteArray &folder, const std::optional<MireloToolsEndpoint> &tools,
                       const QList<QByteArray> &writable)
{
    return QString::fromUtf8(
        QJsonDocument(opencodeDocument(agent, folder, tools, writable, std::nullopt)).toJson(QJsonDocument::Compact));
}

// With worktrees, only they are reachable and writable, and `folder` itself is not listed. Without
// them `folder` is the one reachable folder, and as `worktrees` is also the writable list, no edit
// is allowed there.
QString opencodeUnattendedConfig(const QString &agent, const QByteArray &folder,
                                 const std::optional<MireloToolsEndpoint> &tools, const QList<QByteArray> &worktrees)
{
    // Its own folder holds none of them, so every rule names a folder by its full path.
    const QList<QByteArray> reachable = worktrees.isEmpty() ? QList{folder} : worktrees;
    return QString::fromUtf8(
        QJsonDocument(opencodeDocument(agent, QByteArrayLiteral("/"), tools, worktrees, reachable))
            .toJson(QJsonDocument::Compact));
}

QString opencodeFolderNote(const QByteArray &folder, const QList<QByteArray> &worktrees)
{
    QStringList paths;
    // Must choose the folders by the same rule as opencodeUnattendedConfig, or the agent would be
    // sent to a folder that its rules deny.
    for (const QByteArray &worktree : worktrees.isEmpty() ? QList{folder} : worktrees)
        paths.append(standardizedPath(worktree));
    const QString joined = paths.join(QStringLiteral(", "));
    if (worktrees.isEmpty()) {
        return QStringLiteral("Your own folder is an empty one. The ticket's repository is %1: read its files there "
                              "by their absolute paths.")
            .arg(joined);
    }
    return QStringLiteral("Your own folder is an empty one. The ticket's work is in %1: read and change the files "
                          "there by their absolute paths, and run commands there (give the folder as the command's "
                          "working directory).")
        .arg(joined);
}

QJsonObject codexConfig(const QByteArray &folder, const std::optional<MireloToolsEndpoint> &tools)
{
    QJsonObject config{{QStringLiteral("web_search"), QStringLiteral("live")}};
    // Only Mirelo's server is approved up front; the user's own servers keep Codex's approval.
    if (tools) {
        // Codex too gets the variable's name instead of the token. The timeout lets a single tool
        // call run for an hour.
        config.insert(QStringLiteral("mcp_servers"),
                      QJsonObject{{QStringLiteral("mirelo"),
                                   QJsonObject{{QStringLiteral("url"), tools->url.toString(QUrl::FullyEncoded)},
                                               {QStringLiteral("bearer_token_env_var"), QStringLiteral("MIRELO_MCP_TOKEN")},
                                               {QStringLiteral("default_tools_approval_mode"), QStringLiteral("approve")},
                                               {QStringLiteral("tool_timeout_sec"), 3600}}}});
    }
    return QJsonObject{
        {QStringLiteral("cwd"), pathOf(folder)},
        {QStringLiteral("approvalPolicy"), QStringLiteral("never")},
        {QStringLiteral("sandbox"), QStringLiteral("read-only")},
        {QStringLiteral("config"), config},
    };
}

QJsonObject codexTurnSettings(const QList<QByteArray> &worktrees, const QList<QByteArray> &commitFolders)
{
    // `commitFolders` count only together with a worktree; without one they are ignored and the
    // turn stays read-only.
    if (worktrees.isEmpty())
        return {{QStringLiteral("sandboxPolicy"), QJsonObject{{QStringLiteral("type"), QStringLiteral("readOnly")}}}};
    QJsonArray roots;
    for (const QByteArray &worktree : worktrees)
        roots.append(pathOf(worktree));
    for (const QByteArray &commitFolder : commitFolders)
        roots.append(pathOf(commitFolder));
    return {{QStringLiteral("sandboxPolicy"), QJsonObject{{QStringLiteral("type"), QStringLiteral("workspaceWrite")},
                                                          {QStringLiteral("writableRoots"), roots},
                                                          {QStringLiteral("networkAccess"), false}}}};
}

QStringList codexServerArguments(bool unattended, const QList<QByteArray> &folders)
{
    if (!unattended || folders.isEmpty())
        return {};
    // An inline TOML table under `projects`, which Codex merges over the person's own, entry by entry.
    // Codex looks a folder up by its path with links resolved too.
    QStringList paths;
    for (const QByteArray &folder : folders) {
        paths.append(standardizedPath(folder));
        // canonicalFilePath is empty for a folder that does not exist, and then only the written
        // path is listed. For a link "/a/link" to "/b/repo", both paths get an entry.
        if (const QString canonical = QFileInfo(pathOf(folder)).canonicalFilePath(); !canonical.isEmpty())
            paths.append(canonical);
    }
    // Without links both forms are the same path, and TOML rejects a table that defines one key
    // twice.
    paths.removeDuplicates();
    QStringList entries;
    // The path is a quoted key because a bare TOML key cannot hold a slash, and a dot would split
    // it. "/repo" gives projects={"/repo"={trust_level="untrusted"}}.
    for (const QString &path : std::as_const(paths))
        entries.append(tomlString(path) + QStringLiteral("={trust_level=\"untrusted\"}"));
    return {QStringLiteral("-c"), QStringLiteral("projects={") + entries.join(QLatin1Char(',')) + QLatin1Char('}')};
}

} // namespace TicketAgentSettings
