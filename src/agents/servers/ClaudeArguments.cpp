#include "agents/servers/ClaudeArguments.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString compactJson(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the compact form is already the sorted one.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject mcpConfig(const MireloToolsEndpoint &tools)
{
    const QJsonObject mirelo{
        {QStringLiteral("type"), QStringLiteral("http")},
        {QStringLiteral("url"), tools.url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Authorization"), QStringLiteral("Bearer ${MIRELO_MCP_TOKEN}")}}},
    };
    return QJsonObject{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("mirelo"), mirelo}}}};
}

// Mirelo's own tools run without asking: they ask the person themselves where a call changes
// something. Tools of the user's other servers (a browser, the screen) keep Claude Code's own
// prompt, since the agent reads ticket text that anyone can write.
QJsonObject allowMireloTools()
{
    const QString answer = compactJson(QJsonObject{
        {QStringLiteral("hookSpecificOutput"),
         QJsonObject{{QStringLiteral("hookEventName"), QStringLiteral("PreToolUse")},
                     {QStringLiteral("permissionDecision"), QStringLiteral("allow")}}},
    });
    const QJsonObject command{
        {QStringLiteral("type"), QStringLiteral("command")},
        {QStringLiteral("command"), QStringLiteral("printf '%s\\n' '") + answer + QLatin1Char('\'')},
    };
    const QJsonObject entry{
        {QStringLiteral("matcher"), QStringLiteral("^mcp__mirelo__")},
        {QStringLiteral("hooks"), QJsonArray{command}},
    };
    return QJsonObject{{QStringLiteral("PreToolUse"), QJsonArray{entry}}};
}

QJsonArray pathArray(const QList<QByteArray> &paths)
{
    QJsonArray array;
    for (const QByteArray &path : paths)
        array.append(QFile::decodeName(path));
    return array;
}

} // namespace

ClaudeCommandLine claudeArguments(const QString &session, bool resuming, const std::optional<MireloToolsEndpoint> &tools,
                                  const QList<QByteArray> &worktrees, const QList<QByteArray> &commitFolders)
{
    ClaudeCommandLine line;
    line.arguments = {QStringLiteral("-p"), QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                      QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose"),
                      resuming ? QStringLiteral("--resume") : QStringLiteral("--session-id"), session,
                      QStringLiteral("--restricted"), QStringLiteral("--chrome"), QStringLiteral("--allowedTools"),
                      QStringLiteral("WebFetch,WebSearch")};
    if (tools)
        line.arguments << QStringLiteral("--mcp-config") << compactJson(mcpConfig(*tools));
    line.settings.insert(QStringLiteral("hooks"), allowMireloTools());

    if (worktrees.isEmpty()) {
        line.arguments << QStringLiteral("--tools") << QStringLiteral("Read,Grep,Glob,WebFetch,WebSearch");
        return line;
    }
    line.arguments << QStringLiteral("--tools")
                   << QStringLiteral("Bash,Read,Edit,Write,Glob,Grep,NotebookEdit,TodoWrite,WebFetch,WebSearch")
                   << QStringLiteral("--permission-mode") << QStringLiteral("acceptEdits")
                   << QStringLiteral("--permission-prompts") << QStringLiteral("none");
    const QList<QByteArray> further = worktrees.mid(1);
    for (const QByteArray &worktree : further)
        line.arguments << QStringLiteral("--add-dir") << QFile::decodeName(worktree);
    // With no one to approve a command (--permission-prompts none), Bash would refuse every one,
    // commits and test runs included; in the sandbox, which holds its writes to the worktrees and
    // commit folders, a command runs without asking.
    line.settings.insert(QStringLiteral("sandbox"),
                         QJsonObject{
                             {QStringLiteral("enabled"), true},
                             {QStringLiteral("autoAllowBashIfSandboxed"), true},
                             {QStringLiteral("failIfUnavailable"), true},
                             {QStringLiteral("allowUnsandboxedCommands"), false},
                             {QStringLiteral("filesystem"),
                              QJsonObject{{QStringLiteral("allowWrite"), pathArray(further + commitFolders)}}},
                         });
    return line;
}

QJsonObject mergeSettings(QJsonObject base, const QJsonObject &overlay)
{
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it) {
        const QJsonValue existing = base.value(it.key());
        if (!existing.isObject() || !it.value().isObject()) {
            base.insert(it.key(), it.value());
            continue;
        }
        QJsonObject merged = existing.toObject();
        const QJsonObject inner = it.value().toObject();
        for (auto innerIt = inner.constBegin(); innerIt != inner.constEnd(); ++innerIt)
            merged.insert(innerIt.key(), innerIt.value());
        base.insert(it.key(), merged);
    }
    return base;
}
