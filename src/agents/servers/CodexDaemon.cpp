/*
 * Asks the `codex` command for the state of its daemon and accepts the daemon only if it runs,
 * names a socket and has the command's own version. find() runs the command through the login
 * shell and hands the output to fromVersionOutput(), which does all the judging and needs no
 * process. Each refusal carries a sentence meant for the user.
 */
#include "agents/servers/CodexDaemon.h"

#include "process/LoginShell.h"
#include "process/Process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

// "?" stands for a version that is missing or not a text. One missing version therefore reads as a
// mismatch, while two missing ones compare equal.
QString versionText(const QJsonObject &state, const QString &key)
{
    const QJsonValue value = state.value(key);
    return value.isString() ? value.toString() : QStringLiteral("?");
}

} // namespace

std::expected<CodexDaemon, AgentServerError> CodexDaemon::fromVersionOutput(QByteArrayView output)
{
    QString stateLine;
    // Called on a temporary, tokenize takes the string over, so the views stay valid throughout
    // the loop. The chosen line is copied because it outlives them.
    for (const QStringView line : QString::fromUtf8(output).tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'{'))
            stateLine = line.toString();
    }
    // Without any line that begins with "{" the text is empty, which does not parse as an object
    // and ends in the error below.
    const QJsonDocument document = QJsonDocument::fromJson(stateLine.toUtf8());
    if (!document.isObject())
        return std::unexpected(AgentServerError{QStringLiteral("Codex did not report its daemon's state.")});
    const QJsonObject state = document.object();
    if (state.value(QStringLiteral("status")) != QJsonValue(QStringLiteral("running"))
        || !state.value(QStringLiteral("socketPath")).isString()) {
        return std::unexpected(
            AgentServerError{QStringLiteral("The Codex daemon does not run. Start `codex` in a terminal, then try again.")});
    }
    const QString daemonVersion = versionText(state, QStringLiteral("appServerVersion"));
    const QString commandVersion = versionText(state, QStringLiteral("cliVersion"));
    if (daemonVersion != commandVersion) {
        return std::unexpected(AgentServerError{QStringLiteral("The Codex daemon has version %1, and the `codex` command has "
                                                      "version %2. Run `codex app-server daemon restart`, then try "
                                                      "again.")
                                           .arg(daemonVersion, commandVersion)});
    }
    return CodexDaemon{state.value(QStringLiteral("socketPath")).toString()};
}

QCoro::Task<std::expected<CodexDaemon, AgentServerError>> CodexDaemon::find(QString shell, QString codexPath)
{
    const QStringList command{QStringLiteral("app-server"), QStringLiteral("daemon"), QStringLiteral("version")};
    ProcessSetup setup(shell, loginShellArguments(codexPath, command), versionTimeLimit);
    setup.environment = processEnvironment(childEnvironment(shell));
    const ProcessResult result = co_await runToEnd(std::move(setup));
    // Only a shell that could not start reports its own error here.
    if (result.end == ProcessResult::End::failedToStart)
        co_return std::unexpected(AgentServerError{result.startError});
    // Whatever the command printed counts, even when the time limit ended it or it failed.
    co_return fromVersionOutput(result.standardOutput.bytes);
}
