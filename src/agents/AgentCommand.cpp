/*
 * Runs one agent program on one prompt inside a scratch folder made for that run, and returns its
 * answer. The path starts in run, which turns away kinds it cannot restrict, creates the folder,
 * writes the files Gemini CLI needs, and only then builds the command line and variables that
 * point at them. The other functions share nothing but the scratch path: each derives its file
 * names from it, so both sides of a hand-over agree. The folder must outlast the process and the
 * reading of the answer, since Codex leaves its answer there.
 */
#include "agents/AgentCommand.h"

#include "core/PrivateTemp.h"
#include "process/LoginShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUuid>

namespace AgentCommand {

namespace {

// Each name is used in two places, once to create or request the file and once to point at or read
// it, so both sides must keep using the constant.
const QString policyFileName = QStringLiteral("policy.toml");
const QString trustedFoldersFileName = QStringLiteral("trusted-folders.json");
const QString answerFileName = QStringLiteral("answer");

// QSaveFile writes to a temporary file and renames it in commit, so a failure at any of the three
// steps leaves no half-written policy under the final name.
std::expected<void, AgentServerError> writeScratchFile(const QString &scratch, const QString &name, const QByteArray &bytes)
{
    QSaveFile file(QDir(scratch).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        return std::unexpected(
            AgentServerError{QStringLiteral("Mirelo cannot write the Gemini CLI settings: %1").arg(file.errorString())});
    }
    return {};
}

// Codex is told by arguments to put its answer in a file; for the other kinds the answer is parsed
// out of the output. Either way the raw output is the fallback.
QString chooseAnswer(AgentKind kind, const QString &output, const QString &scratch)
{
    if (kind == AgentKind::codex) {
        QFile answer(QDir(scratch).filePath(answerFileName));
        return answer.open(QIODevice::ReadOnly) ? QString::fromUtf8(answer.readAll()) : output;
    }
    return parse(output).answer.value_or(output);
}

} // namespace

// Works by exclusion: a kind added to AgentKind passes this test until it is named here, and then
// also needs its own case in arguments.
bool runsReadOnly(AgentKind kind)
{
    return kind != AgentKind::hermes && kind != AgentKind::droid;
}

// Only computes the path; run creates the folder. Being one level down keeps the policy and answer
// files out of the folder the agent starts in.
QString workFolder(const QString &scratch)
{
    return QDir(scratch).filePath(QStringLiteral("work"));
}

// Each list element is one argument, unquoted. Only the Claude and Gemini cases use the
// directories.
QStringList arguments(AgentKind kind, const QString &prompt, const QStringList &directories, const QString &scratch)
{
    QStringList list;
    switch (kind) {
    case AgentKind::claude:
        // The person's own settings only: the folders read are someone else's, and so is a
        // project's hooks' command line.
        list = {QStringLiteral("-p"), prompt, QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                QStringLiteral("--verbose"), QStringLiteral("--no-session-persistence"), QStringLiteral("--setting-sources"),
                QStringLiteral("user"), QStringLiteral("--strict-mcp-config"), QStringLiteral("--permission-mode"),
                QStringLiteral("dontAsk")};
        list << QStringLiteral("--tools") << QStringLiteral("Read,Grep,Glob");
        // A bare "--add-dir" is an error to Claude Code: the option needs at least one folder.
        if (!directories.isEmpty())
            list << QStringLiteral("--add-dir") << directories;
        return list;
    case AgentKind::codex:
        // Codex reads files only through its shell, and a shell runs whatever a repository's text
        // talks the model into: the turn goes without one, and without the web.
        list = {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--skip-git-repo-check"),
                QStringLiteral("--ephemeral"), QStringLiteral("--color"), QStringLiteral("never"), QStringLiteral("-C"),
                workFolder(scratch), QStringLiteral("-o"), QDir(scratch).filePath(answerFileName)};
        // A second barrier beside the disabled shell tool.
        list << QStringLiteral("--sandbox") << QStringLiteral("read-only");
        for (const char *setting : {"features.shell_tool=false", "features.multi_agent=false",
                                    "web_search=\"disabled\""})
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        list << prompt;
        return list;
    // The value after --agent must equal the key that environment writes into the configuration.
    // Both take the scratch folder's name, so change them together.
    case AgentKind::opencode:
        return {QStringLiteral("run"),
                QStringLiteral("--format"),
                QStringLiteral("json"),
                QStringLiteral("--dir"),
                workFolder(scratch),
                QStringLiteral("--agent"),
                QFileInfo(scratch).fileName(),
                prompt};
    case AgentKind::gemini:
        return {QStringLiteral("-p"),
                prompt,
                QStringLiteral("-o"),
                QStringLiteral("stream-json"),
                QStringLiteral("--approval-mode"),
                QStringLiteral("plan"),
                QStringLiteral("--policy"),
                QDir(scratch).filePath(policyFileName),
                QStringLiteral("--include-directories"),
                directories.join(QLatin1Char(','))};
    // Not reached from run, which refuses these kinds first; another caller gets an empty list.
    case AgentKind::hermes:
    case AgentKind::droid:
        break;
    }
    return {};
}

// Building the object through QJsonObject escapes any special character in the path.
QByteArray geminiTrustedFolders(const QString &scratch)
{
    return QJsonDocument(QJsonObject{{workFolder(scratch), QStringLiteral("TRUST_FOLDER")}}).toJson(QJsonDocument::Compact);
}

// An empty map tells run to start the program directly instead of through env.
QMap<QString, QString> environment(AgentKind kind, const QString &scratch)
{
    if (kind == AgentKind::gemini)
        return {{QStringLiteral("GEMINI_CLI_TRUSTED_FOLDERS_PATH"), QDir(scratch).filePath(trustedFoldersFileName)}};
    if (kind != AgentKind::opencode)
        return {};
    // The scratch folder's name is "mirelo-" and hexadecimal digits, so it needs no escaping.
    const QString config = QStringLiteral(R"({"agent":{")") + QFileInfo(scratch).fileName()
                           + QStringLiteral(R"(":{"mode":"primary","permission":{"*":"deny","read":"allow","glob":"allow",)"
                                            R"("grep":"allow","list":"allow","external_directory":"allow"}}}})");
    return {{QStringLiteral("OPENCODE_CONFIG_CONTENT"), config}};
}

// The values go in unescaped, so they must hold no quotes or backslashes. An extra line lands
// between toolName and decision and must bring its own line feed.
QString policyRule(const QString &tool, const QString &decision, int priority, const std::optional<QString> &extraLine)
{
    return QStringLiteral("[[rule]]\ntoolName = \"") + tool + QStringLiteral("\"\n") + extraLine.value_or(QString())
           + QStringLiteral("decision = \"") + decision + QStringLiteral("\"\npriority = ") + QString::number(priority)
           + QLatin1Char('\n');
}

// The priorities decide the outcome. A read_file call matches the general deny at 990 and its own
// allow at 995, so it is allowed. With tool servers off, their deny at 999 beats every allow here;
// with them on, their allow at 995 beats only the general deny.
QString geminiPolicy(bool webAndToolServersAllowed)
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
    return rules.join(QLatin1Char('\n'));
}

// The request is taken by value so that it lives in the coroutine's frame, where the progress
// callback can still refer to it while the process runs.
QCoro::Task<std::expected<QString, AgentServerError>> run(Request request)
{
    if (!runsReadOnly(request.kind)) {
        co_return std::unexpected(AgentServerError{
            QStringLiteral("Mirelo cannot start %1 read-only.").arg(agentKindDisplayName(request.kind))});
    }
    // The first eight characters of a UUID are hexadecimal digits before its first hyphen, giving
    // a name such as mirelo-1a2b3c4d.
    const QString name = QStringLiteral("mirelo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const auto scratch = createScratchDir(name);
    if (!scratch)
        co_return std::unexpected(AgentServerError{scratch.error()});
    // Placed right after the folder exists, so each later return removes it, early failures
    // included.
    const auto removeScratch = qScopeGuard([path = *scratch] { removeTreeNoFollow(path); });

    const QString work = workFolder(*scratch);
    if (!QDir().mkdir(work)) {
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot make the folder %1.").arg(work)});
    }
    if (request.kind == AgentKind::gemini) {
        // Both files must be in place before the process starts, because its arguments and
        // environment already name them. The second is skipped once the first has failed.
        auto written = writeScratchFile(*scratch, policyFileName, geminiPolicy(false).toUtf8());
        if (written)
            written = writeScratchFile(*scratch, trustedFoldersFileName, geminiTrustedFolders(*scratch));
        if (!written)
            co_return std::unexpected(written.error());
    }

    const QStringList agentArguments = arguments(request.kind, request.prompt, request.directories, *scratch);
    const QMap<QString, QString> extra = environment(request.kind, *scratch);
    QString command = request.program;
    QStringList commandArguments = agentArguments;
    if (!extra.isEmpty()) {
        // Through env, the variables reach the agent alone, not the login shell's start-up files.
        QStringList assignments;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            assignments.append(it.key() + QLatin1Char('=') + it.value());
        // The order is what env expects: assignments first, then the program, then its arguments.
        commandArguments = assignments + QStringList{request.program} + agentArguments;
        command = QStringLiteral("/usr/bin/env");
    }
    // Kept outside the callback so that one delivery can leave state for the next.
    Held held;
    ProcessRun process(request.shell, loginShellArguments(command, commandArguments), agentKindDisplayName(request.kind),
                       timeLimit);
    process.environment = childEnvironment(request.shell);
    process.folder = QFile::encodeName(work);
    process.cancellation = request.cancellation;
    // Held and request are captured by reference, which holds because this coroutine stays
    // suspended in its frame until runProcess finishes.
    process.progress = [&held, &request, work](const QString &delivery) {
        handleProgress(delivery, request.kind, work, held, request.progress);
    };
    const auto output = co_await runProcess(std::move(process));
    if (!output)
        co_return std::unexpected(output.error());
    // The answer is worked out before the guard runs, so the Codex file is still there to read.
    co_return chooseAnswer(request.kind, *output, *scratch);
}

} // namespace AgentCommand
