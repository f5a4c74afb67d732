/*
 * Checks the arguments, environment and policy text that AgentCommand makes for each kind of
 * agent, and what a run does with them. The AgentCommandLine tests compare returned values with
 * literals and start nothing. The AgentCommandRun tests start a shell script in the agent's place,
 * which writes what it was given into the FakeHome, and read those files once the run has
 * returned. They have to use the home folder for this, because the run's scratch folder is removed
 * at its end.
 */
#include "agents/AgentCommand.h"

#include "core/PrivateTemp.h"

#include "FakeHome.h"
#include "support/FakePrograms.h"
#include "AgentPrinters.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using AgentCommand::Line;

namespace {

// The line tests just build strings from this path, so it need not exist. Its last part,
// mirelo-0a1b2c3d, is also the agent name that opencode is expected to get.
const QString scratch = QStringLiteral("/run/user/1000/mirelo/mirelo-0a1b2c3d");
const QString folder = QStringLiteral("/work/repo");
// The space in the second path shows that a directory stays one argument and is not split.
const QStringList twoDirectories{QStringLiteral("/work/a"), QStringLiteral("/work/b c")};

// A fake agent that leaves its arguments (one per NUL), its folder and its opencode
// configuration in the home folder, then does what `body` says.
QByteArray recordingAgent(const QByteArray &body)
{
    // The recording comes before `body`, so a body may shift the arguments away without losing
    // them. The shell's printf ends each argument with a NUL, a byte no argument can hold, so
    // spaces and newlines survive. "unset" is written when the variable does not exist; a variable
    // set to nothing would leave an empty file.
    return "printf '%s\\0' \"$@\" > \"$HOME/args\"\npwd > \"$HOME/cwd\"\n"
           "printf '%s' \"${OPENCODE_CONFIG_CONTENT-unset}\" > \"$HOME/config\"\n"
           + body;
}

// Reads back what recordingAgent wrote.
QStringList recordedArguments(const FakeHome &home)
{
    QStringList arguments;
    for (const QByteArray &argument : home.read(QStringLiteral("args")).split('\0'))
        arguments.append(QString::fromUtf8(argument));
    // Each argument ends with a NUL, so "a", NUL, "b", NUL splits into "a", "b" and an empty part,
    // which is dropped here. A missing file reads as empty and gives an empty list.
    arguments.removeLast();
    return arguments;
}

// What one run gave: `texts` keeps one entry for each progress call, while `lines` joins the lines
// of all calls into one list.
struct RunOutcome {
    std::expected<QString, AgentServerError> answer;
    QList<QStringList> texts;
    QList<Line> lines;
};

class AgentCommandRun : public ::testing::Test
{
protected:
    // Runs one request to its end and collects its progress. A test that must cancel from within
    // the progress callback builds its own request instead.
    RunOutcome run(AgentKind kind, const QString &program, CancellationToken cancellation = {},
                   const QStringList &directories = twoDirectories)
    {
        // An expected<QString> would start as an empty success, so this begins as an error until
        // the run's own result replaces it.
        RunOutcome result{std::unexpected(AgentServerError{}), {}, {}};
        AgentCommand::Request request;
        request.kind = kind;
        request.program = program;
        request.shell = QStringLiteral("/bin/sh");
        // Quotes, an ampersand and a command substitution: a shell that read this text as code
        // would change it or exit.
        request.prompt = QStringLiteral("Say 'hi' & $(exit)");
        request.directories = directories;
        request.cancellation = cancellation;
        // Holding `result` by reference is sound because runTask gives back the finished answer
        // before this method returns.
        request.progress = [&result](const QStringList &texts, const QList<Line> &lines) {
            result.texts.append(texts);
            result.lines.append(lines);
        };
        result.answer = runTask(AgentCommand::run(std::move(request)));
        return result;
    }

    // GoogleTest makes a new fixture for each test, so files recorded by one test are not seen by
    // the next. `$HOME` in the scripts is this folder.
    FakeHome home;
    FakePrograms programs;
};

} // namespace

// No kind is given a shell, a command or a write: the agent reads text that others wrote. Each
// starts in the run's own empty folder, with the person's own settings, and is handed the folders to
// read, so that no folder's own hooks, tool servers or plugins start.
TEST(AgentCommandLine, EachKindHoldsItsAgentToReading)
{
    const QString prompt = QStringLiteral("Fix it");
    // The agent starts in this subfolder, while the answer and policy files lie beside it in the
    // scratch folder, so the folder it starts in stays empty.
    const QString work = scratch + QStringLiteral("/work");
    struct Case {
        const char *name;
        AgentKind kind;
        QStringList directories;
        QStringList want;
    };
    // The prompt follows "-p" for Claude Code and Gemini CLI and comes last for Codex and
    // opencode. "--add-dir" takes every value after it, so it stands at the end and is left out
    // when there is no directory. Gemini CLI gets its directories as one argument joined with
    // commas, and keeps the option with an empty value when there are none.
    const Case cases[] = {
        {"Claude Code", AgentKind::claude, twoDirectories,
         {"-p", prompt, "--output-format", "stream-json", "--verbose", "--no-session-persistence", "--setting-sources", "user",
          "--strict-mcp-config", "--permission-mode", "dontAsk", "--tools", "Read,Grep,Glob", "--add-dir", "/work/a",
          "/work/b c"}},
        {"Claude Code without directories has no --add-dir", AgentKind::claude, {},
         {"-p", prompt, "--output-format", "stream-json", "--verbose", "--no-session-persistence", "--setting-sources", "user",
          "--strict-mcp-config", "--permission-mode", "dontAsk", "--tools", "Read,Grep,Glob"}},
        {"Codex goes without its shell and reads no directory", AgentKind::codex, twoDirectories,
         {"exec", "--json", "--skip-git-repo-check", "--ephemeral", "--color", "never", "-C", work, "-o", scratch + "/answer",
          "--sandbox", "read-only", "-c", "features.shell_tool=false", "-c", "features.multi_agent=false", "-c",
          "web_search=\"disabled\"", prompt}},
        {"opencode", AgentKind::opencode, twoDirectories,
         {"run", "--format", "json", "--dir", work, "--agent", "mirelo-0a1b2c3d", prompt}},
        {"Gemini CLI", AgentKind::gemini, twoDirectories,
         {"-p", prompt, "-o", "stream-json", "--approval-mode", "plan", "--policy", scratch + "/policy.toml",
          "--include-directories", "/work/a,/work/b c"}},
        {"Gemini CLI without directories", AgentKind::gemini, {},
         {"-p", prompt, "-o", "stream-json", "--approval-mode", "plan", "--policy", scratch + "/policy.toml",
          "--include-directories", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentCommand::arguments(c.kind, prompt, c.directories, scratch), c.want);
        // The comparison above ties `want` to the real arguments, so this also keeps the option
        // from being added to both together.
        EXPECT_FALSE(c.want.contains(QStringLiteral("--skip-trust")));
    }
}

TEST(AgentCommandLine, OpencodeGetsItsPermissionsAndGeminiItsTrustedFoldersThroughTheEnvironment)
{
    // Compared as text, so a changed order of the keys fails as well. The name under "agent" has
    // to be the one passed with "--agent", or the permissions would apply to another agent.
    const QString readOnly = QStringLiteral(
        R"({"agent":{"mirelo-0a1b2c3d":{"mode":"primary","permission":{"*":"deny","read":"allow","glob":"allow","grep":"allow","list":"allow","external_directory":"allow"}}}})");
    EXPECT_EQ(AgentCommand::environment(AgentKind::opencode, scratch),
              (QMap<QString, QString>{{QStringLiteral("OPENCODE_CONFIG_CONTENT"), readOnly}}));
    EXPECT_EQ(AgentCommand::environment(AgentKind::gemini, scratch),
              (QMap<QString, QString>{{QStringLiteral("GEMINI_CLI_TRUSTED_FOLDERS_PATH"), scratch + "/trusted-folders.json"}}));
    // Only the run's own empty folder is trusted; a repository stays as untrusted as it was.
    EXPECT_EQ(AgentCommand::geminiTrustedFolders(scratch), QByteArray(R"({"/run/user/1000/mirelo/mirelo-0a1b2c3d/work":"TRUST_FOLDER"})"));
    // These two get their limits through arguments alone, so nothing is added to their
    // environment.
    for (const AgentKind kind : {AgentKind::claude, AgentKind::codex})
        EXPECT_TRUE(AgentCommand::environment(kind, scratch).isEmpty());
}

TEST(AgentCommandLine, GeminiPolicyDeniesAllButFileTools)
{
    // Builds the rule for one tool. Its leading newline sets it apart from the rule before, and
    // its priority of 995 puts it above the general deny at 990.
    const auto allow = [](const char *tool) {
        return QStringLiteral("\n[[rule]]\ntoolName = \"%1\"\ndecision = \"allow\"\npriority = 995\n").arg(QLatin1String(tool));
    };
    const QString header = QStringLiteral("[[rule]]\ntoolName = \"*\"\ndecision = \"deny\"\npriority = 990\n");
    const QString fileTools =
        allow("read_file") + allow("read_many_files") + allow("list_directory") + allow("glob") + allow("grep_search");
    // At 999 this deny stands above the 995 of the allowed file tools. When servers are allowed,
    // the rule in the same place drops to 995, which is still above the general deny.
    const QString serversDenied = QStringLiteral("\n[[rule]]\ntoolName = \"*\"\nmcpName = \"*\"\ndecision = \"deny\"\npriority = 999\n");
    const QString serversAllowed = QStringLiteral("\n[[rule]]\ntoolName = \"*\"\nmcpName = \"*\"\ndecision = \"allow\"\npriority = 995\n");

    EXPECT_EQ(AgentCommand::geminiPolicy(false), header + serversDenied + fileTools);
    // Passing true does two things: it turns the servers' rule into an allow and adds the two web
    // tools after the file tools.
    EXPECT_EQ(AgentCommand::geminiPolicy(true),
              header + serversAllowed + fileTools + allow("web_fetch") + allow("google_web_search"));
}

TEST_F(AgentCommandRun, ClaudeCodeRunsInTheLoginShellAndAnswersWithItsResult)
{
    // The first line printed is no JSON, like a greeting from a login shell. The one assistant
    // event holds both a text and a tool call, and the result event comes last.
    const QString claude = programs.add(
        QStringLiteral("claude"),
        recordingAgent(R"(printf '%s\n' 'Last login: today' '{"type":"assistant","message":{"content":[{"type":"text","text":"Reading."},{"type":"tool_use","name":"Read","input":{"file_path":"a.txt"}}]}}'
printf '%s\n' '{"type":"result","result":"The answer."}'
)"));
    const RunOutcome result = run(AgentKind::claude, claude);

    EXPECT_EQ(result.answer, QStringLiteral("The answer."));
    // The single assistant event becomes two lines, the tool's made of its name and its file path.
    // Neither the greeting nor the result shows up as a line.
    EXPECT_EQ(result.lines, (QList<Line>{{Line::Kind::message, QStringLiteral("Reading.")}, {Line::Kind::tool, QStringLiteral("Read a.txt")}}));
    // The prompt reaches the agent as one argument, never read by the shell.
    const QStringList arguments = recordedArguments(home);
    ASSERT_GE(arguments.size(), 2);
    EXPECT_EQ(arguments.mid(0, 2), (QStringList{QStringLiteral("-p"), QStringLiteral("Say 'hi' & $(exit)")}));
    // Claude Code gets no extra environment, so the script finds no opencode configuration and
    // writes its fallback word.
    EXPECT_EQ(home.read(QStringLiteral("config")), "unset");
    // It started in an empty folder of the run's own, which is gone with the run.
    const QString started = QString::fromUtf8(home.read(QStringLiteral("cwd"))).chopped(1);
    EXPECT_TRUE(started.startsWith(*privateTempRoot() + QLatin1Char('/'))) << started.toStdString();
    EXPECT_TRUE(started.endsWith(QStringLiteral("/work"))) << started.toStdString();
    EXPECT_FALSE(QFileInfo::exists(started));
}

TEST_F(AgentCommandRun, ClaudeCodeWithoutFurtherFoldersIsGivenNoBareAddDir)
{
    // Claude Code refuses an "--add-dir" with nothing after it, in these words.
    const QString claude = programs.add(QStringLiteral("claude"), recordingAgent(R"(for last in "$@"; do :; done
if [ "$last" = --add-dir ]; then
    echo "error: option '--add-dir <directories...>' argument missing" >&2
    exit 1
fi
printf '%s\n' '{"type":"result","result":"Read it."}'
)"));
    // The last argument replaces the default directories with an empty list. The script's loop
    // leaves the final argument in `last`, so a bare "--add-dir" at the end would make it fail as
    // Claude Code does.
    EXPECT_EQ(run(AgentKind::claude, claude, {}, {}).answer, QStringLiteral("Read it."));
    EXPECT_FALSE(recordedArguments(home).contains(QStringLiteral("--add-dir")));
}

TEST_F(AgentCommandRun, CodexAnswersFromItsAnswerFileOrWithItsWholeOutput)
{
    const QByteArray events = R"({"type":"item.started","item":{"type":"command_execution","command":"/bin/zsh -lc ls"}})";
    // The script drops arguments until "-o" comes first; the one after it is the path of the
    // answer file. Its own output is the event line, so the answer can come from the file alone.
    const QString writes = programs.add(QStringLiteral("codex"), recordingAgent("echo '" + events + R"('
while [ "$1" != -o ]; do shift; done
printf 'From the file.' > "$2"
)"));
    const RunOutcome answered = run(AgentKind::codex, writes);
    EXPECT_EQ(answered.answer, QStringLiteral("From the file."));
    const QString started = QString::fromUtf8(home.read(QStringLiteral("cwd"))).chopped(1);
    // One progress call with one text: the "/bin/zsh -lc" around the command is taken off and the
    // folder the agent started in is added.
    EXPECT_EQ(answered.texts, QList<QStringList>{{QStringLiteral("$ ls in ") + started}});
    const QStringList arguments = recordedArguments(home);
    // indexOf gives -1 for a missing option, which becomes 0 here, so the assertion below catches
    // it before at() is called.
    const qsizetype answerAt = arguments.indexOf(QStringLiteral("-o")) + 1;
    ASSERT_GT(answerAt, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(arguments.at(answerAt)).path())) << "the scratch folder is left behind";

    // This agent writes no answer file, so the run falls back to everything that was printed.
    const QString silent = programs.add(QStringLiteral("codex-silent"), recordingAgent("echo '" + events + "'\n"));
    // An interactive shell without a terminal may say so first; that is output too.
    const auto whole = run(AgentKind::codex, silent).answer;
    ASSERT_TRUE(whole) << whole.error().message.toStdString();
    EXPECT_TRUE(whole->endsWith(QString::fromUtf8(events) + QLatin1Char('\n'))) << whole->toStdString();
}

TEST_F(AgentCommandRun, OpencodeReceivesItsConfigurationThroughEnv)
{
    const QString opencode = programs.add(QStringLiteral("opencode"), recordingAgent(R"(echo '{"type":"text","part":{"text":"Done."}}')"));
    const RunOutcome result = run(AgentKind::opencode, opencode);
    EXPECT_EQ(result.answer, QStringLiteral("Done."));
    const QStringList arguments = recordedArguments(home);
    // The eight are run, --format, json, --dir, the folder, --agent, the name and the prompt,
    // which puts the name at index 6.
    ASSERT_EQ(arguments.size(), 8);
    const QString agentName = arguments.at(6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mirelo-[0-9a-f]{8}$")).match(agentName).hasMatch()) << agentName.toStdString();
    // The name is random for each run, so the expected configuration is made from the recorded
    // name. A bare name can stand in for the scratch path because the configuration takes just the
    // path's last part.
    EXPECT_EQ(QString::fromUtf8(home.read(QStringLiteral("config"))),
              AgentCommand::environment(AgentKind::opencode, agentName).value(QStringLiteral("OPENCODE_CONFIG_CONTENT")));
}

TEST_F(AgentCommandRun, GeminiCliReadsItsPolicyFile)
{
    // The policy lies in the scratch folder, which is gone after the run, so the script copies it
    // to the home folder.
    const QString gemini = programs.add(QStringLiteral("gemini"), recordingAgent(R"(while [ "$1" != --policy ]; do shift; done
cp "$2" "$HOME/policy"
printf '%s\n' '{"type":"message","role":"assistant","content":"All "}' '{"type":"message","role":"assistant","content":"read."}'
)"));
    const RunOutcome result = run(AgentKind::gemini, gemini);
    // The two assistant messages are pieces of one answer and are joined with nothing between
    // them: "All " and "read.".
    EXPECT_EQ(result.answer, QStringLiteral("All read."));
    EXPECT_EQ(QString::fromUtf8(home.read(QStringLiteral("policy"))), AgentCommand::geminiPolicy(false));
}

// Hermes and Droid have no way to start without their shells and edits: they are never started.
TEST_F(AgentCommandRun, AKindThatCannotRunReadOnlyIsRefusedWithoutStarting)
{
    for (const AgentKind kind : {AgentKind::hermes, AgentKind::droid}) {
        const QString program = programs.add(QStringLiteral("agent"), recordingAgent("echo started\n"));
        const RunOutcome result = run(kind, program);
        ASSERT_FALSE(result.answer);
        EXPECT_EQ(result.answer.error().message,
                  QStringLiteral("Mirelo cannot start %1 read-only.").arg(agentKindDisplayName(kind)));
        // Writing this file is the first thing the script does, so its absence shows that the
        // script never started.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("args"))));
        EXPECT_FALSE(AgentCommand::runsReadOnly(kind));
    }
}

TEST_F(AgentCommandRun, AFailedAgentIsNamedWithItsStatusAndTheTailOfItsErrors)
{
    // The error goes to standard error and is JSON, so it can appear both in the progress and in
    // the failure's message.
    const QString opencode = programs.add(QStringLiteral("opencode"),
                                       recordingAgent(R"(echo '{"type":"assistant","text":"Working."}'
echo '{"type":"error","message":"No credits left."}' >&2
exit 3
)"));
    const RunOutcome result = run(AgentKind::opencode, opencode);
    // The progress shows the error as it happens, and the failure still says it when read alone
    // (after what an interactive shell without a terminal may have said first).
    ASSERT_FALSE(result.answer);
    const QString message = result.answer.error().message;
    // Start and end are checked apart, which leaves room for a shell's own remarks between them.
    EXPECT_TRUE(message.startsWith(QStringLiteral("opencode failed (status 3): "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(R"({"type":"error","message":"No credits left."})"))) << message.toStdString();
    // The progress has the text taken out of the JSON, while the failure above quotes the raw
    // line.
    EXPECT_TRUE(result.lines.contains(Line{Line::Kind::message, QStringLiteral("No credits left.")}));
}

TEST_F(AgentCommandRun, CancellingStopsTheAgentAndRemovesTheScratchFolder)
{
    // exec puts sleep in the shell's place instead of making it a child. It would run far longer
    // than the test, so the run ends soon only if cancelling works.
    const QString codex = programs.add(QStringLiteral("codex"), recordingAgent(R"(echo '{"type":"item.started","item":{"type":"command_execution","command":"sleep"}}'
exec sleep 1000
)"));
    // Copies of the token share one state: the request holds one copy and the progress callback
    // cancels through another.
    CancellationToken cancellation;
    AgentCommand::Request request;
    request.kind = AgentKind::codex;
    request.program = codex;
    request.shell = QStringLiteral("/bin/sh");
    request.prompt = QStringLiteral("Wait");
    request.cancellation = cancellation;
    // The agent is surely running once its first line arrives.
    request.progress = [cancellation](const QStringList &, const QList<Line> &) { cancellation.cancel(); };
    const auto answer = runTask(AgentCommand::run(std::move(request)));

    ASSERT_FALSE(answer);
    // The flag tells a cancelled run from one whose agent failed.
    EXPECT_TRUE(answer.error().canceled);
    // The script records its arguments before it prints the line that triggers the cancelling, so
    // the file is complete by now.
    const QStringList arguments = recordedArguments(home);
    const qsizetype answerAt = arguments.indexOf(QStringLiteral("-o")) + 1;
    ASSERT_GT(answerAt, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(arguments.at(answerAt)).path()));
}
