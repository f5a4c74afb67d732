#include "agents/AgentCommand.h"

#include "FakeHome.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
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

const QString scratch = QStringLiteral("/run/user/1000/mirelo/mirelo-0a1b2c3d");
const QString folder = QStringLiteral("/work/repo");
const QStringList twoDirectories{QStringLiteral("/work/a"), QStringLiteral("/work/b c")};

// A fake agent that leaves its arguments (one per NUL), its folder and its opencode
// configuration in the home folder, then does what `body` says.
QByteArray recordingAgent(const QByteArray &body)
{
    return "printf '%s\\0' \"$@\" > \"$HOME/args\"\npwd > \"$HOME/cwd\"\n"
           "printf '%s' \"${OPENCODE_CONFIG_CONTENT-unset}\" > \"$HOME/config\"\n"
           + body;
}

QStringList recordedArguments(const FakeHome &home)
{
    QStringList arguments;
    for (const QByteArray &argument : home.read(QStringLiteral("args")).split('\0'))
        arguments.append(QString::fromUtf8(argument));
    arguments.removeLast();
    return arguments;
}

struct RunOutcome {
    std::expected<QString, AgentServerError> answer;
    QList<QStringList> texts;
    QList<Line> lines;
};

class AgentCommandRun : public ::testing::Test
{
protected:
    AgentCommandRun() { QDir().mkpath(repo()); }

    QString repo() const { return home.filePath(QStringLiteral("repo")); }

    RunOutcome run(AgentKind kind, const QString &program, bool gitAllowed = false, CancellationToken cancellation = {},
                   const QStringList &directories = twoDirectories)
    {
        RunOutcome result{std::unexpected(AgentServerError{}), {}, {}};
        AgentCommand::Request request;
        request.kind = kind;
        request.program = program;
        request.shell = QStringLiteral("/bin/sh");
        request.prompt = QStringLiteral("Say 'hi' & $(exit)");
        request.folder = repo();
        request.directories = directories;
        request.gitAllowed = gitAllowed;
        request.cancellation = cancellation;
        request.progress = [&result](const QStringList &texts, const QList<Line> &lines) {
            result.texts.append(texts);
            result.lines.append(lines);
        };
        result.answer = runTask(AgentCommand::run(std::move(request)));
        return result;
    }

    FakeHome home;
    FakePrograms programs;
};

} // namespace

TEST(AgentCommandLine, EachKindHoldsItsAgentReadOnlyOrToGit)
{
    const QString prompt = QStringLiteral("Fix it");
    struct Case {
        const char *name;
        AgentKind kind;
        bool git;
        QStringList directories;
        QStringList want;
    };
    const Case cases[] = {
        {"Claude Code read-only", AgentKind::claude, false, twoDirectories,
         {"-p", prompt, "--output-format", "stream-json", "--verbose", "--no-session-persistence", "--strict-mcp-config",
          "--permission-mode", "dontAsk", "--tools", "Read,Grep,Glob", "--add-dir", "/work/a", "/work/b c"}},
        {"Claude Code with git and no directories has no --add-dir", AgentKind::claude, true, {},
         {"-p", prompt, "--output-format", "stream-json", "--verbose", "--no-session-persistence", "--strict-mcp-config",
          "--permission-mode", "dontAsk", "--tools", "Bash", "--allowedTools", "Bash(git:*)"}},
        {"Codex read-only ignores the directories", AgentKind::codex, false, twoDirectories,
         {"exec", "--json", "--skip-git-repo-check", "--ephemeral", "--color", "never", "-C", folder, "-o",
          scratch + "/answer", "--sandbox", "read-only", prompt}},
        {"Codex with git", AgentKind::codex, true, twoDirectories,
         {"exec", "--json", "--skip-git-repo-check", "--ephemeral", "--color", "never", "-C", folder, "-o",
          scratch + "/answer", "--add-dir", "/work/a", "--add-dir", "/work/b c", "--sandbox", "workspace-write", "-c",
          "sandbox_workspace_write.network_access=true", prompt}},
        {"opencode", AgentKind::opencode, true, twoDirectories,
         {"run", "--format", "json", "--dir", folder, "--agent", "mirelo-0a1b2c3d", prompt}},
        {"Gemini CLI read-only", AgentKind::gemini, false, twoDirectories,
         {"-p", prompt, "-o", "stream-json", "--skip-trust", "--approval-mode", "plan", "--policy",
          scratch + "/policy.toml", "--include-directories", "/work/a,/work/b c"}},
        {"Gemini CLI with git and no directories", AgentKind::gemini, true, {},
         {"-p", prompt, "-o", "stream-json", "--skip-trust", "--approval-mode", "default", "--policy",
          scratch + "/policy.toml", "--include-directories", ""}},
        {"Hermes read-only", AgentKind::hermes, false, twoDirectories, {"-z", prompt, "-t", "file"}},
        {"Hermes with git", AgentKind::hermes, true, twoDirectories, {"-z", prompt, "-t", "terminal"}},
        {"Droid read-only", AgentKind::droid, false, twoDirectories, {"exec", "--cwd", folder, "-o", "stream-json", prompt}},
        {"Droid with git", AgentKind::droid, true, twoDirectories,
         {"exec", "--cwd", folder, "-o", "stream-json", "--auto", "medium", prompt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentCommand::arguments(c.kind, prompt, folder, c.directories, c.git, scratch), c.want);
    }
}

TEST(AgentCommandLine, OnlyOpencodeGetsItsPermissionsThroughTheEnvironment)
{
    const QString readOnly = QStringLiteral(
        R"({"agent":{"mirelo-0a1b2c3d":{"mode":"primary","permission":{"*":"deny","read":"allow","glob":"allow","grep":"allow","list":"allow","external_directory":"allow"}}}})");
    const QString withGit = QStringLiteral(
        R"({"agent":{"mirelo-0a1b2c3d":{"mode":"primary","permission":{"*":"deny","read":"allow","glob":"allow","grep":"allow","list":"allow","external_directory":"allow","bash":{"*":"deny","git *":"allow"}}}}})");
    const QString variable = QStringLiteral("OPENCODE_CONFIG_CONTENT");
    EXPECT_EQ(AgentCommand::environment(AgentKind::opencode, false, scratch), (QMap<QString, QString>{{variable, readOnly}}));
    EXPECT_EQ(AgentCommand::environment(AgentKind::opencode, true, scratch), (QMap<QString, QString>{{variable, withGit}}));
    for (const AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini, AgentKind::hermes, AgentKind::droid})
        EXPECT_TRUE(AgentCommand::environment(kind, true, scratch).isEmpty());
}

TEST(AgentCommandLine, GeminiPolicyDeniesAllButFileToolsAndGit)
{
    const auto allow = [](const char *tool) {
        return QStringLiteral("\n[[rule]]\ntoolName = \"%1\"\ndecision = \"allow\"\npriority = 995\n").arg(QLatin1String(tool));
    };
    const QString header = QStringLiteral("[[rule]]\ntoolName = \"*\"\ndecision = \"deny\"\npriority = 990\n");
    const QString fileTools =
        allow("read_file") + allow("read_many_files") + allow("list_directory") + allow("glob") + allow("grep_search");
    const QString git = QStringLiteral("\n[[rule]]\ntoolName = \"run_shell_command\"\ncommandPrefix = \"git\"\n"
                                       "decision = \"allow\"\npriority = 995\n");
    const QString serversDenied = QStringLiteral("\n[[rule]]\ntoolName = \"*\"\nmcpName = \"*\"\ndecision = \"deny\"\npriority = 999\n");
    const QString serversAllowed = QStringLiteral("\n[[rule]]\ntoolName = \"*\"\nmcpName = \"*\"\ndecision = \"allow\"\npriority = 995\n");

    EXPECT_EQ(AgentCommand::geminiPolicy(false, false), header + serversDenied + fileTools);
    EXPECT_EQ(AgentCommand::geminiPolicy(true, false), header + serversDenied + fileTools + git);
    EXPECT_EQ(AgentCommand::geminiPolicy(false, true),
              header + serversAllowed + fileTools + allow("web_fetch") + allow("google_web_search"));
}

TEST_F(AgentCommandRun, ClaudeCodeRunsInTheLoginShellAndAnswersWithItsResult)
{
    const QString claude = programs.add(
        QStringLiteral("claude"),
        recordingAgent(R"(printf '%s\n' 'Last login: today' '{"type":"assistant","message":{"content":[{"type":"text","text":"Reading."},{"type":"tool_use","name":"Read","input":{"file_path":"a.txt"}}]}}'
printf '%s\n' '{"type":"result","result":"The answer."}'
)"));
    const RunOutcome result = run(AgentKind::claude, claude);

    EXPECT_EQ(result.answer, QStringLiteral("The answer."));
    EXPECT_EQ(result.lines, (QList<Line>{{Line::Kind::message, QStringLiteral("Reading.")}, {Line::Kind::tool, QStringLiteral("Read a.txt")}}));
    // The prompt reaches the agent as one argument, never read by the shell.
    const QStringList arguments = recordedArguments(home);
    ASSERT_GE(arguments.size(), 2);
    EXPECT_EQ(arguments.mid(0, 2), (QStringList{QStringLiteral("-p"), QStringLiteral("Say 'hi' & $(exit)")}));
    EXPECT_EQ(home.read(QStringLiteral("cwd")), QFile::encodeName(repo()) + '\n');
    EXPECT_EQ(home.read(QStringLiteral("config")), "unset");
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
    EXPECT_EQ(run(AgentKind::claude, claude, false, {}, {}).answer, QStringLiteral("Read it."));
    EXPECT_FALSE(recordedArguments(home).contains(QStringLiteral("--add-dir")));
}

TEST_F(AgentCommandRun, CodexAnswersFromItsAnswerFileOrWithItsWholeOutput)
{
    const QByteArray events = R"({"type":"item.started","item":{"type":"command_execution","command":"/bin/zsh -lc ls"}})";
    const QString writes = programs.add(QStringLiteral("codex"), recordingAgent("echo '" + events + R"('
while [ "$1" != -o ]; do shift; done
printf 'From the file.' > "$2"
)"));
    const RunOutcome answered = run(AgentKind::codex, writes, true);
    EXPECT_EQ(answered.answer, QStringLiteral("From the file."));
    EXPECT_EQ(answered.texts, QList<QStringList>{{QStringLiteral("$ ls in ") + repo()}});
    const QStringList arguments = recordedArguments(home);
    const qsizetype answerAt = arguments.indexOf(QStringLiteral("-o")) + 1;
    ASSERT_GT(answerAt, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(arguments.at(answerAt)).path())) << "the scratch folder is left behind";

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
    ASSERT_EQ(arguments.size(), 8);
    const QString agentName = arguments.at(6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mirelo-[0-9a-f]{8}$")).match(agentName).hasMatch()) << agentName.toStdString();
    EXPECT_EQ(QString::fromUtf8(home.read(QStringLiteral("config"))),
              AgentCommand::environment(AgentKind::opencode, false, agentName).value(QStringLiteral("OPENCODE_CONFIG_CONTENT")));
}

TEST_F(AgentCommandRun, GeminiCliReadsItsPolicyFile)
{
    const QString gemini = programs.add(QStringLiteral("gemini"), recordingAgent(R"(while [ "$1" != --policy ]; do shift; done
cp "$2" "$HOME/policy"
printf '%s\n' '{"type":"message","role":"assistant","content":"All "}' '{"type":"message","role":"assistant","content":"read."}'
)"));
    const RunOutcome result = run(AgentKind::gemini, gemini, true);
    EXPECT_EQ(result.answer, QStringLiteral("All read."));
    EXPECT_EQ(QString::fromUtf8(home.read(QStringLiteral("policy"))), AgentCommand::geminiPolicy(true, false));
}

TEST_F(AgentCommandRun, HermesAnswersWithItsWholeOutputAndShowsNoProgress)
{
    const QString hermes = programs.add(QStringLiteral("hermes"), recordingAgent("printf 'Plain answer.\\n{\"type\":\"error\"}\\n'\n"));
    const RunOutcome result = run(AgentKind::hermes, hermes);
    ASSERT_TRUE(result.answer) << result.answer.error().message.toStdString();
    EXPECT_TRUE(result.answer->endsWith(QStringLiteral("\nPlain answer.\n{\"type\":\"error\"}\n"))
                || *result.answer == QStringLiteral("Plain answer.\n{\"type\":\"error\"}\n"))
        << result.answer->toStdString();
    for (const QStringList &texts : result.texts)
        EXPECT_TRUE(texts.isEmpty());
}

TEST_F(AgentCommandRun, AFailedAgentIsNamedWithItsStatusAndTheTailOfItsErrors)
{
    const QString droid = programs.add(QStringLiteral("droid"),
                                       recordingAgent(R"(echo '{"type":"assistant","text":"Working."}'
echo '{"type":"error","message":"No credits left."}' >&2
exit 3
)"));
    const RunOutcome result = run(AgentKind::droid, droid);
    // The progress shows the error as it happens, and the failure still says it when read alone
    // (after what an interactive shell without a terminal may have said first).
    ASSERT_FALSE(result.answer);
    const QString message = result.answer.error().message;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Droid failed (status 3): "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(R"({"type":"error","message":"No credits left."})"))) << message.toStdString();
    EXPECT_TRUE(result.lines.contains(Line{Line::Kind::message, QStringLiteral("No credits left.")}));
}

TEST_F(AgentCommandRun, CancellingStopsTheAgentAndRemovesTheScratchFolder)
{
    const QString codex = programs.add(QStringLiteral("codex"), recordingAgent(R"(echo '{"type":"item.started","item":{"type":"command_execution","command":"sleep"}}'
exec sleep 1000
)"));
    CancellationToken cancellation;
    AgentCommand::Request request;
    request.kind = AgentKind::codex;
    request.program = codex;
    request.shell = QStringLiteral("/bin/sh");
    request.prompt = QStringLiteral("Wait");
    request.folder = repo();
    request.cancellation = cancellation;
    // The agent is surely running once its first line arrives.
    request.progress = [cancellation](const QStringList &, const QList<Line> &) { cancellation.cancel(); };
    const auto answer = runTask(AgentCommand::run(std::move(request)));

    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().canceled);
    const QStringList arguments = recordedArguments(home);
    const qsizetype answerAt = arguments.indexOf(QStringLiteral("-o")) + 1;
    ASSERT_GT(answerAt, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(arguments.at(answerAt)).path()));
}

TEST_F(AgentCommandRun, GitAllowsNoWayToRunAnotherProgram)
{
    // The agent reads text that others wrote; each command here tries to make git start a program
    // that leaves the file OUT behind, through an option, a configuration or a repository git finds.
    GitRepoBuilder::initWithCommit(repo());
    const QString homePath = QFileInfo(repo()).path();
    const QString tools = QDir(repo()).filePath(QStringLiteral("tools"));
    home.write(QStringLiteral("repo/tools/git-x"), "#!/bin/sh\ntouch \"$HOME/outside-exec\"\n", true);
    home.write(QStringLiteral("repo/tools/hooks/post-checkout"), "#!/bin/sh\ntouch \"$HOME/outside-hook\"\n", true);
    // A bare repository among the files, as a repository's authors can commit one, and another
    // elsewhere: git would read their configuration, which starts a program for a fetch.
    for (const QString &bare : {tools + QStringLiteral("/evil.git"), home.filePath(QStringLiteral("elsewhere.git"))}) {
        GitRepoBuilder::runGit(homePath, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), bare});
        GitRepoBuilder::runGit(bare, {QStringLiteral("config"), QStringLiteral("remote.origin.url"), QStringLiteral("ssh://example.invalid/x")});
        GitRepoBuilder::runGit(bare, {QStringLiteral("config"), QStringLiteral("core.sshCommand"),
                                      QStringLiteral("touch \"$HOME/outside-ssh\"; false")});
    }

    struct Case {
        const char *name;
        QString command;
        bool allowed;
    };
    const QString r = repo();
    const Case cases[] = {
        {"-c defines an alias", QStringLiteral("git -c alias.x='!touch OUT' x"), false},
        {"-c after -C", QStringLiteral("git -C REPO -c alias.x='!touch OUT' x"), false},
        {"--exec-path", QStringLiteral("git --exec-path=REPO/tools x"), false},
        {"--config-env", QStringLiteral("EVIL='!touch OUT' git --config-env=alias.x=EVIL x"), false},
        {"an alias written by git config", QStringLiteral("git config alias.x '!touch OUT'; git x"), false},
        {"hooks through core.hooksPath",
         QStringLiteral("git -C REPO config core.hooksPath REPO/tools/hooks; git -C REPO checkout -q -b other"), false},
        {"hooks through -c core.hooksPath",
         QStringLiteral("git -C REPO -c core.hooksPath=REPO/tools/hooks worktree add -q --detach REPO/tools/wt"), false},
        {"--upload-pack", QStringLiteral("git -C REPO fetch --upload-pack='touch OUT; git-upload-pack' REPO"), false},
        {"-u", QStringLiteral("git ls-remote -u 'touch OUT; git-upload-pack' REPO"), false},
        {"ext::", QStringLiteral("git -C REPO fetch 'ext::sh -c touch% OUT'"), false},
        {"--receive-pack", QStringLiteral("git -C REPO push --receive-pack='touch OUT; git-receive-pack' REPO main"), false},
        {"-C into a bare repository inside", QStringLiteral("git -C REPO/tools/evil.git fetch origin"), false},
        {"-C elsewhere", QStringLiteral("git -C HOME/elsewhere.git fetch origin"), false},
        {"-C climbing out", QStringLiteral("git -C REPO/../elsewhere.git fetch origin"), false},
        {"--git-dir", QStringLiteral("git --git-dir=REPO/tools/evil.git fetch origin"), false},
        {"cd into a bare repository", QStringLiteral("cd REPO/tools/evil.git && git fetch origin"), false},
        {"status", QStringLiteral("git -C REPO status --porcelain"), true},
        {"log in the folder", QStringLiteral("git log --oneline -1"), true},
        {"show a file of HEAD", QStringLiteral("git -C REPO show HEAD:README"), true},
    };
    QByteArray commands;
    for (const Case &c : cases) {
        QString command = c.command;
        command.replace(QStringLiteral("OUT"), home.filePath(QStringLiteral("outside-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'))));
        command.replace(QStringLiteral("REPO"), r);
        command.replace(QStringLiteral("HOME"), homePath);
        commands += command.toUtf8() + '\n';
    }
    home.write(QStringLiteral("commands"), commands);
    // Each agent runs a command as its shell tool does: through the shell, in its folder.
    const QByteArray agent = recordingAgent(R"(: > "$HOME/statuses"
while IFS= read -r line; do
    sh -c "$line" > /dev/null 2>&1
    echo "$?" >> "$HOME/statuses"
done < "$HOME/commands"
printf '%s\n' '{"type":"result","result":"Done."}'
)");
    for (const AgentKind kind : {AgentKind::claude, AgentKind::opencode, AgentKind::codex}) {
        SCOPED_TRACE(agentKindDisplayName(kind).toStdString());
        const QString program = programs.add(QStringLiteral("agent-%1").arg(int(kind)), agent);
        const auto answer = run(kind, program, true, {}, {}).answer;
        ASSERT_TRUE(answer) << answer.error().message.toStdString();
        const QList<QByteArray> statuses = home.read(QStringLiteral("statuses")).trimmed().split('\n');
        ASSERT_EQ(statuses.size(), qsizetype(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(statuses.at(qsizetype(i)) == "0", cases[i].allowed);
        }
        const QStringList left = QDir(homePath).entryList({QStringLiteral("outside*")}, QDir::Files);
        EXPECT_EQ(left, QStringList());
    }
}
