#include "agents/AgentCommand.h"

#include "core/PrivateTemp.h"
#include "process/LoginShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUuid>

namespace AgentCommand {

namespace {

const QString policyFileName = QStringLiteral("policy.toml");
const QString guardFolderName = QStringLiteral("bin");

// Subcommands that read, fetch or add worktrees. Naming git's own commands also keeps aliases out:
// git runs a built-in command before it looks for an alias of the same name.
const QStringList guardedSubcommands{
    QStringLiteral("branch"),     QStringLiteral("cat-file"),     QStringLiteral("describe"),
    QStringLiteral("diff"),       QStringLiteral("fetch"),        QStringLiteral("for-each-ref"),
    QStringLiteral("log"),        QStringLiteral("ls-files"),     QStringLiteral("ls-remote"),
    QStringLiteral("merge-base"), QStringLiteral("rev-list"),     QStringLiteral("rev-parse"),
    QStringLiteral("show"),       QStringLiteral("show-ref"),     QStringLiteral("status"),
    QStringLiteral("symbolic-ref"), QStringLiteral("worktree"),
};

std::expected<QString, AgentServerError> writeGitGuard(const QString &scratch, const QStringList &folders)
{
    const QString bin = QDir(scratch).filePath(guardFolderName);
    QSaveFile file(QDir(bin).filePath(QStringLiteral("git")));
    if (!QDir().mkpath(bin) || !file.open(QIODevice::WriteOnly) || file.write(gitGuard(folders).toUtf8()) < 0
        || !file.commit() || !QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::ExeOwner)) {
        return std::unexpected(
            AgentServerError{QStringLiteral("Mirelo cannot prepare git for the agent: %1").arg(file.errorString())});
    }
    return bin;
}
const QString answerFileName = QStringLiteral("answer");

std::expected<void, AgentServerError> writePolicy(const QString &scratch, bool gitAllowed)
{
    QSaveFile file(QDir(scratch).filePath(policyFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(geminiPolicy(gitAllowed, false).toUtf8()) < 0 || !file.commit()) {
        return std::unexpected(
            AgentServerError{QStringLiteral("Mirelo cannot write the Gemini CLI policy: %1").arg(file.errorString())});
    }
    return {};
}

QString chooseAnswer(AgentKind kind, const QString &output, const QString &scratch)
{
    switch (kind) {
    case AgentKind::codex: {
        QFile answer(QDir(scratch).filePath(answerFileName));
        return answer.open(QIODevice::ReadOnly) ? QString::fromUtf8(answer.readAll()) : output;
    }
    case AgentKind::hermes:
        return output;
    case AgentKind::claude:
    case AgentKind::opencode:
    case AgentKind::gemini:
    case AgentKind::droid:
        break;
    }
    return parse(output).answer.value_or(output);
}

} // namespace

QStringList arguments(AgentKind kind, const QString &prompt, const QString &folder, const QStringList &directories,
                      bool gitAllowed, const QString &scratch)
{
    QStringList list;
    switch (kind) {
    case AgentKind::claude:
        list = {QStringLiteral("-p"), prompt, QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                QStringLiteral("--verbose"), QStringLiteral("--no-session-persistence"), QStringLiteral("--strict-mcp-config"),
                QStringLiteral("--permission-mode"), QStringLiteral("dontAsk")};
        if (gitAllowed)
            list << QStringLiteral("--tools") << QStringLiteral("Bash") << QStringLiteral("--allowedTools")
                 << QStringLiteral("Bash(git:*)");
        else
            list << QStringLiteral("--tools") << QStringLiteral("Read,Grep,Glob");
        // A bare "--add-dir" is an error to Claude Code: the option needs at least one folder.
        if (!directories.isEmpty())
            list << QStringLiteral("--add-dir") << directories;
        return list;
    case AgentKind::codex:
        list = {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--skip-git-repo-check"),
                QStringLiteral("--ephemeral"), QStringLiteral("--color"), QStringLiteral("never"), QStringLiteral("-C"), folder,
                QStringLiteral("-o"), QDir(scratch).filePath(answerFileName)};
        if (gitAllowed) {
            for (const QString &directory : directories)
                list << QStringLiteral("--add-dir") << directory;
            list << QStringLiteral("--sandbox") << QStringLiteral("workspace-write") << QStringLiteral("-c")
                 << QStringLiteral("sandbox_workspace_write.network_access=true");
        } else {
            list << QStringLiteral("--sandbox") << QStringLiteral("read-only");
        }
        list << prompt;
        return list;
    case AgentKind::opencode:
        return {QStringLiteral("run"),     QStringLiteral("--format"), QStringLiteral("json"),
                QStringLiteral("--dir"),   folder,                     QStringLiteral("--agent"),
                QFileInfo(scratch).fileName(), prompt};
    case AgentKind::gemini:
        return {QStringLiteral("-p"),
                prompt,
                QStringLiteral("-o"),
                QStringLiteral("stream-json"),
                QStringLiteral("--skip-trust"),
                QStringLiteral("--approval-mode"),
                gitAllowed ? QStringLiteral("default") : QStringLiteral("plan"),
                QStringLiteral("--policy"),
                QDir(scratch).filePath(policyFileName),
                QStringLiteral("--include-directories"),
                directories.join(QLatin1Char(','))};
    case AgentKind::hermes:
        return {QStringLiteral("-z"), prompt, QStringLiteral("-t"), gitAllowed ? QStringLiteral("terminal") : QStringLiteral("file")};
    case AgentKind::droid:
        list = {QStringLiteral("exec"), QStringLiteral("--cwd"), folder, QStringLiteral("-o"), QStringLiteral("stream-json")};
        if (gitAllowed)
            list << QStringLiteral("--auto") << QStringLiteral("medium");
        list << prompt;
        return list;
    }
    Q_UNREACHABLE();
    return {};
}

QMap<QString, QString> environment(AgentKind kind, bool gitAllowed, const QString &scratch)
{
    if (kind != AgentKind::opencode)
        return {};
    // The scratch folder's name is "mirelo-" and hexadecimal digits, so it needs no escaping.
    const QString bash = gitAllowed ? QStringLiteral(R"(,"bash":{"*":"deny","git *":"allow"})") : QString();
    const QString config = QStringLiteral(R"({"agent":{")") + QFileInfo(scratch).fileName()
                           + QStringLiteral(R"(":{"mode":"primary","permission":{"*":"deny","read":"allow","glob":"allow",)"
                                            R"("grep":"allow","list":"allow","external_directory":"allow")")
                           + bash + QStringLiteral("}}}}");
    return {{QStringLiteral("OPENCODE_CONFIG_CONTENT"), config}};
}

QString policyRule(const QString &tool, const QString &decision, int priority, const std::optional<QString> &extraLine)
{
    return QStringLiteral("[[rule]]\ntoolName = \"") + tool + QStringLiteral("\"\n") + extraLine.value_or(QString())
           + QStringLiteral("decision = \"") + decision + QStringLiteral("\"\npriority = ") + QString::number(priority)
           + QLatin1Char('\n');
}

QString gitGuard(const QStringList &folders)
{
    QStringList quotedFolders;
    for (const QString &folder : folders) {
        // A folder is compared as text, so it is compared without its trailing slashes.
        QString trimmed = folder;
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        quotedFolders.append(shellQuoted(trimmed));
    }
    // The script takes itself off PATH before it runs the real git, so that git's own child gits
    // and anything they start see the PATH the agent started with.
    return QStringLiteral(R"(#!/bin/sh
refuse() {
    printf 'Mirelo allows only git commands that read, fetch or add worktrees: %s
' "$1" >&2
    exit 126
}
here=${0%/*}
set -f
kept=
IFS=:
for part in $PATH; do
    [ -n "$part" ] && [ "$part" != "$here" ] && kept=${kept:+$kept:}$part
done
unset IFS
PATH=$kept
export PATH
inside() {
    case $1 in
        *..*) return 1 ;;
    esac
    for folder in %1; do
        case $1 in
            "$folder" | "$folder"/*) return 0 ;;
        esac
    done
    return 1
}
expect=option
command=
for argument do
    case $expect in
        folder)
            inside "$argument" || refuse "-C $argument is outside the ticket's folders"
            expect=option
            ;;
        option)
            case $argument in
                -C) expect=folder ;;
                -*) refuse "$argument" ;;
                %2) command=$argument; expect=rest ;;
                *) refuse "git $argument" ;;
            esac
            ;;
        rest)
            case $argument in
                --upload-pack* | --receive-pack* | -u | -u?* | --exec* | --config* | --template* | --output*                     | --ext-diff | --textconv | --git-dir* | --work-tree* | --edit* | -O* | --open-files-in-pager*)
                    refuse "$argument" ;;
                *::*) refuse "$argument" ;;
            esac
            case $command:$argument in
                fetch:/* | fetch:.* | fetch:~* | fetch:file:* | ls-remote:/* | ls-remote:.* | ls-remote:~* | ls-remote:file:*)
                    refuse "$argument" ;;
            esac
            ;;
    esac
done
[ "$expect" = rest ] || refuse "a git command is missing"
GIT_PAGER=cat GIT_EDITOR=false GIT_SEQUENCE_EDITOR=false
export GIT_PAGER GIT_EDITOR GIT_SEQUENCE_EDITOR
exec git -c safe.bareRepository=explicit -c protocol.ext.allow=never "$@"
)")
        .arg(quotedFolders.join(QLatin1Char(' ')), guardedSubcommands.join(QStringLiteral(" | ")));
}

QString geminiPolicy(bool gitAllowed, bool webAndToolServersAllowed)
{
    const QString allow = QStringLiteral("allow");
    // Gemini CLI applies the highest priority that matches: everything not allowed below is denied.
    QStringList rules{policyRule(QStringLiteral("*"), QStringLiteral("deny"), 990),
                      policyRule(QStringLiteral("*"), webAndToolServersAllowed ? allow : QStringLiteral("deny"),
                                 webAndToolServersAllowed ? 995 : 999, QStringLiteral("mcpName = \"*\"\n"))};
    QStringList tools{QStringLiteral("read_file"), QStringLiteral("read_many_files"), QStringLiteral("list_directory"),
                      QStringLiteral("glob"), QStringLiteral("grep_search")};
    if (webAndToolServersAllowed)
        tools << QStringLiteral("web_fetch") << QStringLiteral("google_web_search");
    for (const QString &tool : tools)
        rules.append(policyRule(tool, allow, 995));
    if (gitAllowed)
        rules.append(policyRule(QStringLiteral("run_shell_command"), allow, 995, QStringLiteral("commandPrefix = \"git\"\n")));
    return rules.join(QLatin1Char('\n'));
}

QCoro::Task<std::expected<QString, AgentServerError>> run(Request request)
{
    const QString name = QStringLiteral("mirelo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const auto scratch = createScratchDir(name);
    if (!scratch)
        co_return std::unexpected(AgentServerError{scratch.error()});
    const auto removeScratch = qScopeGuard([path = *scratch] { removeTreeNoFollow(path); });

    if (request.kind == AgentKind::gemini) {
        if (const auto written = writePolicy(*scratch, request.gitAllowed); !written)
            co_return std::unexpected(written.error());
    }

    const QStringList agentArguments =
        arguments(request.kind, request.prompt, request.folder, request.directories, request.gitAllowed, *scratch);
    const QMap<QString, QString> extra = environment(request.kind, request.gitAllowed, *scratch);
    QString command = request.program;
    QStringList commandArguments = agentArguments;
    if (!extra.isEmpty()) {
        // Through env, the variables reach the agent alone, not the login shell's start-up files.
        QStringList assignments;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            assignments.append(it.key() + QLatin1Char('=') + it.value());
        commandArguments = assignments + QStringList{request.program} + agentArguments;
        command = QStringLiteral("/usr/bin/env");
    }
    if (request.gitAllowed) {
        // The guard goes first on PATH after the login shell has set PATH up, so that the agent's
        // `git` is the guard whatever the start-up files put in front.
        const QStringList folders =
            request.gitFolders.isEmpty() ? QStringList{request.folder} + request.directories : request.gitFolders;
        const auto guard = writeGitGuard(*scratch, folders);
        if (!guard)
            co_return std::unexpected(guard.error());
        commandArguments = QStringList{QStringLiteral("-c"), QStringLiteral(R"(PATH="$0:$PATH"; export PATH; exec "$@")"),
                                       *guard, command}
                           + commandArguments;
        command = QStringLiteral("/bin/sh");
    }

    Held held;
    ProcessRun process(request.shell, loginShellArguments(command, commandArguments), agentKindDisplayName(request.kind),
                       timeLimit);
    process.environment = childEnvironment(request.shell);
    process.folder = QFile::encodeName(request.folder);
    process.cancellation = request.cancellation;
    process.progress = [&held, &request](const QString &delivery) {
        handleProgress(delivery, request.kind, request.folder, held, request.progress);
    };
    const auto output = co_await runProcess(std::move(process));
    if (!output)
        co_return std::unexpected(output.error());
    co_return chooseAnswer(request.kind, *output, *scratch);
}

} // namespace AgentCommand
