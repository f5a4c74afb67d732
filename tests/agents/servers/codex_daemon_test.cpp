/*
 * Checks how the daemon's socket path, or a sentence that explains its absence, is derived from
 * what the `codex` command prints. One test hands literal output to the parser, and the others run
 * the command through a shell and expect results of the same type. The sentences are shared
 * constants, so the parsing and the running tests agree on the exact wording.
 */
#include "agents/servers/CodexDaemon.h"

#include "support/FakeCodexProxy.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;

namespace {

const QString notReported = QStringLiteral("Codex did not report its daemon's state.");
const QString notRunning = QStringLiteral("The Codex daemon does not run. Start `codex` in a terminal, then try again.");

// The daemon's version comes first and the command's second. The two-argument form of arg() fills
// both markers in one pass, so a percent sign in the first version is not taken for a marker.
QString versionSentence(const char *daemon, const char *command)
{
    return QStringLiteral("The Codex daemon has version %1, and the `codex` command has version %2. Run `codex "
                          "app-server daemon restart`, then try again.")
        .arg(QString::fromUtf8(daemon), QString::fromUtf8(command));
}

std::expected<CodexDaemon, AgentServerError> found(const char *socketPath)
{
    return CodexDaemon{QString::fromUtf8(socketPath)};
}

std::expected<CodexDaemon, AgentServerError> refused(QString sentence)
{
    return std::unexpected(AgentServerError{std::move(sentence)});
}

} // namespace

// Stands in the global namespace, where CodexDaemon lives, since gtest finds PrintTo by
// argument-dependent lookup, which does not look into an unnamed namespace.
inline void PrintTo(const std::expected<CodexDaemon, AgentServerError> &result, std::ostream *out)
{
    if (result)
        *out << "daemon at \"" << result->socketPath.toStdString() << '"';
    else
        *out << "error \"" << result.error().message.toStdString() << '"';
}

TEST(CodexDaemon, ReadsTheLastJsonLineOfTheVersionOutput)
{
    struct Case {
        const char *name;
        QByteArray output;
        std::expected<CodexDaemon, AgentServerError> want;
    };
    // The last line that begins with a brace decides, even if it is broken: a good line followed
    // by `{"status":` still gives notReported. A missing version or one that is no text counts as
    // "?" once the other is known, so cliVersion 1 against appServerVersion "?" compares equal and
    // the daemon is found, while "?" against 0.9.1 is refused.
    const Case cases[] = {
        {"log lines around the state",
         "starting\n{\"status\":\"stopped\"}\n\n{\"status\":\"running\",\"socketPath\":\"/run/codex.sock\","
         "\"cliVersion\":\"0.9.1\",\"appServerVersion\":\"0.9.1\"}\ndone\n",
         found("/run/codex.sock")},
        {"both versions missing", R"({"status":"running","socketPath":"/s"})", found("/s")},
        {"the daemon's version missing", R"({"status":"running","socketPath":"/s","cliVersion":"0.9.1"})",
         refused(versionSentence("?", "0.9.1"))},
        {"versions differ",
         R"({"status":"running","socketPath":"/s","cliVersion":"0.9.2","appServerVersion":"0.9.1"})",
         refused(versionSentence("0.9.1", "0.9.2"))},
        {"a version that is no text", R"({"status":"running","socketPath":"/s","cliVersion":1,"appServerVersion":"?"})",
         found("/s")},
        {"stopped", R"({"status":"stopped","socketPath":"/s"})", refused(notRunning)},
        {"an empty object", "{}", refused(notRunning)},
        {"no socket path", R"({"status":"running","socketPath":null})", refused(notRunning)},
        {"no JSON line", "codex: command not found\n", refused(notReported)},
        {"nothing", "", refused(notReported)},
        {"the last brace line is broken", "{\"status\":\"running\",\"socketPath\":\"/s\"}\n{\"status\":\n",
         refused(notReported)},
        {"an array", "{ is not here\n[1]\n{1}\n", refused(notReported)},
        {"invalid UTF-8 elsewhere", "\xff\xfe\n{\"status\":\"running\",\"socketPath\":\"/s\"}\n", found("/s")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexDaemon::fromVersionOutput(c.output), c.want) << c.name;
}

TEST(CodexDaemon, AsksTheCodexCommandThroughTheLoginShell)
{
    struct Case {
        const char *name;
        QJsonObject scenario;
        std::expected<CodexDaemon, AgentServerError> want;
    };
    // A scenario that names no daemonState lets the fake report a running daemon at its own fixed
    // socket path, which the first row expects.
    const Case cases[] = {
        {"running", QJsonDocument::fromJson(R"({"daemonLog": ["codex 0.0.0-fake"]})").object(),
         found("/tmp/fake-codex/daemon.sock")},
        {"not running", QJsonDocument::fromJson(R"({"daemonState": {"status": "stopped"}})").object(),
         refused(notRunning)},
    };
    for (const Case &c : cases) {
        // Each row gets its own fake, which lives until the task has been run to its end.
        FakeCodexProxy fake(c.scenario);
        EXPECT_EQ(runTask(CodexDaemon::find(fake.shellPath(), fake.codexPath())), c.want) << c.name;
    }
}

TEST(CodexDaemon, ACommandThatPrintsNoStateOrCannotStartSaysSo)
{
    FakePrograms programs;
    const QString shell = QStringLiteral("/bin/sh");
    // The usage text goes to standard error, so standard output holds no state. The result is the
    // same sentence as for empty output, whatever the exit status of 2 says.
    const QString silent = programs.add(QStringLiteral("codex"), "echo 'Usage: codex [OPTIONS]' >&2\nexit 2\n");
    EXPECT_EQ(runTask(CodexDaemon::find(shell, silent)), refused(notReported));

    // Here the shell itself is missing, so no command ever runs. The message must be another one
    // than notReported, but its wording is left open because it depends on why the start failed.
    const auto missingShell = runTask(CodexDaemon::find(programs.binDir() + QStringLiteral("/no-shell"), silent));
    ASSERT_FALSE(missingShell);
    EXPECT_NE(missingShell.error().message, notReported);
    EXPECT_FALSE(missingShell.error().message.isEmpty());
}
