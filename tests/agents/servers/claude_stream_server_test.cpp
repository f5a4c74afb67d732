/*
 * Runs ClaudeStreamServer against a fake Claude Code program and checks both ends of the exchange.
 * A test builds a server with make(), launches the fake through a login shell with start(), and
 * writes a message with send(). What the fake prints comes back as messages, requests, usage and
 * errors on the fixture's conversation, while the fake's records show the arguments, environment
 * and input it was given. Replies arrive through the event loop, so tests wait for a condition
 * before they look at results. TearDown() stops the last server, so a test may end while its agent
 * still runs.
 */
#include "ConversationPrinters.h"
#include "agents/servers/ClaudeStreamServer.h"

#include "agents/FakeHome.h"
#include "core/PrivateTemp.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using Role = Message::Role;

namespace {

// One step of a scripted turn: the fake prints the given text as a line of its output. The text is
// kept as a string and not parsed, so a step can also hold something that is not JSON.
QJsonObject print(const QByteArray &line)
{
    return QJsonObject{{"print", QString::fromUtf8(line)}};
}

// The shortest turn that ends well, for tests that care about something other than the reply.
const QByteArray success = R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})";

// A whole turn as Claude Code prints it: start-up noise, text, a tool use, usage and the result.
const QJsonArray wholeTurn{
    print(R"({"type":"system","subtype":"init","session_id":"ignored","tools":["Read"]})"),
    print(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"text","text":"Reading the parser."}]}})"),
    print(R"({"type":"assistant","message":{"id":"msg_2","content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"src/parser.cpp"}}]}})"),
    print(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"..."}]}})"),
    print("not json at all"),
    print(R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":0.25,"resetsAt":1700000000}}}})"),
    print(R"({"type":"assistant","message":{"id":"msg_3","content":[{"type":"text","text":"The parser is fixed."}]}})"),
    print(R"({"type":"result","subtype":"success","is_error":false,"result":"Done.","total_cost_usd":0.0421,"usage":{"input_tokens":1200,"output_tokens":450}})"),
};

// Members are destroyed in reverse order of declaration. The server holds a pointer to the
// conversation, so it is declared after it and goes first; a new member that the server uses
// belongs above it too.
class ClaudeStreamServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before it is overwritten, so that TearDown() can put it back for later tests in
        // the same process.
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The pipe goes into a private folder of this test's own, where nothing else makes pipes.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        conversation.onTurnEnd = [this] { ++turnEnds; };
        // One callback receives both kinds of report. They are sorted here so that a test can
        // check spending and usage windows apart from each other.
        conversation.onUsage = [this](const AgentUsage::Report &report) {
            if (report.kind == AgentUsage::Report::Kind::claudeSpend)
                spends.append(report.spend);
            else
                usage += report.windows;
        };
    }

    // The process is asked to end and then waited for while the conversation and the scratch
    // folders still exist. A test that has already called stop() comes through here again, so both
    // calls must bear being repeated.
    void TearDown() override
    {
        if (server) {
            server->stop();
            runTask(server->waitForExit());
        }
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    // Calling this again replaces the server: the new one is built first, then the old one is
    // destroyed. The conversation, exits and counters are not reset, so a test that makes several
    // servers sees what the earlier ones left there.
    ClaudeStreamServer &make(TicketLaunch launch = {}, std::optional<MireloToolsEndpoint> tools = std::nullopt)
    {
        server = std::make_unique<ClaudeStreamServer>(&conversation, std::move(launch), std::move(tools));
        return *server;
    }

    // Runs the event loop until the start has succeeded or failed. The agent works in the scratch
    // folder, and its exit, whenever it comes, is added to exits; an empty status there means that
    // it ended without an exit code.
    AgentServer::Result start(const QString &program, const QString &shell = QStringLiteral("/bin/sh"))
    {
        return runTask(server->start(shell, program, QFile::encodeName(folder.path()),
                                     [this](std::optional<int> status) { exits.push_back(status); }));
    }

    AgentServer::Result send(const QString &text) { return runTask(server->send(text)); }

    bool waitFor(const std::function<bool()> &done) { return eventually(done); }

    // Lists the pipes that still have a name in the private folder. QDir leaves pipes out unless
    // QDir::System is given. When there is no private folder the list holds a text instead of
    // being empty, so a comparison with an empty list fails rather than passing for the wrong
    // reason.
    QStringList pipesLeft() const
    {
        const auto root = privateTempRoot();
        return root ? QDir(*root).entryList({"mirelo-claude-*"}, QDir::System | QDir::AllEntries | QDir::Hidden)
                    : QStringList{"no private folder"};
    }

    // Stand-ins for the programs Claude Code's sandbox needs, where the login shell finds them.
    void provideSandboxPrograms()
    {
        // The last argument makes the files executable, and each one ends with status 0 without
        // doing anything.
        for (const char *name : {"bwrap", "socat"})
            home.write(QStringLiteral(".local/bin/") + QLatin1String(name), "#!/bin/sh\nexit 0\n", true);
    }

    // Returns the argument after the first occurrence of the flag. The loop stops one short of the
    // end, so a flag in last place gives an empty string, just as a missing flag does.
    QString argumentAfter(const QString &flag) const
    {
        const QJsonArray arguments = fake.arguments();
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments.at(i) == flag)
                return arguments.at(i + 1).toString();
        }
        return {};
    }

    ScratchDir m_runtime;
    QByteArray m_previousRuntime;
    FakeHome home;
    FakeClaude fake;
    ScratchDir folder;
    AgentConversation conversation;
    std::unique_ptr<ClaudeStreamServer> server;
    std::vector<std::optional<int>> exits;
    int turnEnds = 0;
    QList<AgentUsage::Window> usage;
    QList<AgentUsage::Spend> spends;
};

TEST_F(ClaudeStreamServerTest, RunAWholeTurnFromMessageToResult)
{
    make();
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{wholeTurn}}})), AgentServer::Result());
    EXPECT_EQ(conversation.activity(), Activity::idle);
    // A new session has no id to offer until a message has been sent; the same call gives the id
    // further down.
    EXPECT_EQ(server->sessionID(), std::nullopt);
    // The pipe's name is gone once both ends are open.
    EXPECT_EQ(pipesLeft(), QStringList());

    ASSERT_EQ(send("Fix the parser."), AgentServer::Result());
    EXPECT_EQ(conversation.activity(), Activity::working);
    ASSERT_TRUE(waitFor([&] { return conversation.activity() == Activity::idle; }));

    // One message from the person and three from the agent. The init event, the tool result and
    // the line that is not JSON add none, and the turn goes on after them.
    ASSERT_EQ(conversation.messages().size(), 4);
    EXPECT_EQ(conversation.messages().at(0).role, Role::person);
    EXPECT_EQ(conversation.messages().at(0).text, "Fix the parser.");
    EXPECT_EQ(conversation.messages().mid(1),
              (QList<Message>{{"msg_1-0", Role::agent, "Reading the parser.", false},
                              {"toolu_1", Role::action, "Read src/parser.cpp", false},
                              {"msg_3-0", Role::agent, "The parser is fixed.", false}}));
    EXPECT_EQ(turnEnds, 1);
    EXPECT_EQ(conversation.error(), std::nullopt);
    ASSERT_EQ(usage.size(), 1);
    // The event's utilization of 0.25 is reported as 25 percent.
    EXPECT_EQ(usage.first().percent, 25);
    EXPECT_EQ(spends, (QList<AgentUsage::Spend>{{.inputTokens = 1200, .outputTokens = 450, .costUSD = 0.0421}}));

    // The comparison is byte for byte, so it also fixes the order of the keys: content before
    // role, and message before type.
    EXPECT_EQ(fake.input(), QList<QByteArray>{R"({"message":{"content":"Fix the parser.","role":"user"},"type":"user"})"});
    const QJsonArray arguments = fake.arguments();
    EXPECT_EQ(arguments.first(), "-p");
    const QString session = argumentAfter("--session-id");
    EXPECT_EQ(server->sessionID(), session);
    // Checks that the id is in lower case; the next line checks that it is a valid UUID.
    EXPECT_EQ(session, session.toLower());
    EXPECT_FALSE(QUuid::fromString(session).isNull()) << session.toStdString();
    // A run that only reads asks through the hook receiver, and keeps Mirelo's tools allowed.
    const QJsonObject hooks = QJsonDocument::fromJson(argumentAfter("--settings").toUtf8()).object()["hooks"].toObject();
    EXPECT_EQ(hooks.keys(), (QStringList{"PermissionRequest", "PreToolUse"}));
    // The canonical path is used so that a symbolic link on the way to the scratch folder makes no
    // difference.
    EXPECT_EQ(QFile::decodeName(fake.folder()), QDir(folder.path()).canonicalPath());
}

TEST_F(ClaudeStreamServerTest, KeepTokensInTheEnvironmentAndOffEveryCommandLine)
{
    // A login shell of the test's own records the command line it was given before running it.
    const QString shell = fake.filePath("recording-sh");
    // The script writes each argument on a line of its own and then hands the same arguments to
    // the real shell with exec, so the launch goes on as usual.
    QFile script(shell);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(fake.filePath("shell-arguments")) +
                 "'\nexec /bin/sh \"$@\"\n");
    // QFile buffers what is written, so the script must be closed before the shell is run.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const MireloToolsEndpoint tools{.url = QUrl("http://127.0.0.1:4711/mcp"), .token = QString(64, 'e')};
    make({}, tools);
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{QJsonArray{print(success)}}}}), shell), AgentServer::Result());
    ASSERT_EQ(send("hello"), AgentServer::Result());
    // The fake records what it was given before it reads its input, so the turn's end shows it is there.
    ASSERT_TRUE(waitFor([&] { return turnEnds == 1; }));

    const QJsonObject environment = fake.environment();
    const QString hookToken = environment["MIRELO_HOOK_TOKEN"].toString();
    EXPECT_EQ(hookToken.size(), 64);
    EXPECT_EQ(environment["MIRELO_MCP_TOKEN"].toString(), tools.token);

    QFile recorded(fake.filePath("shell-arguments"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QString shellLine = QString::fromUtf8(recorded.readAll());
    const QString agentLine = QString::fromUtf8(QJsonDocument(fake.arguments()).toJson());
    // Makes sure that the recording holds the real command line. With an empty file the checks for
    // missing tokens would pass without showing anything.
    ASSERT_TRUE(shellLine.contains("--mcp-config"));
    // There are two command lines to look at: the one given to the login shell and the one the
    // agent received from it.
    for (const QString &line : {shellLine, agentLine}) {
        EXPECT_FALSE(line.contains(hookToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(tools.token)) << line.toStdString();
        // The reference must reach the agent as plain text. Had the shell replaced it with its
        // value, the token would stand in the agent's arguments.
        EXPECT_TRUE(line.contains("${MIRELO_MCP_TOKEN}"));
    }
}

TEST_F(ClaudeStreamServerTest, AnswerPermissionRequestsThroughTheHooks)
{
    // Two permission requests in one turn, the first to be accepted and the second refused, so
    // both answers are tested on a single running agent.
    const QJsonArray asks{
        QJsonObject{{"permission", QJsonObject{{"tool_name", "WebFetch"}, {"tool_input", QJsonObject{{"url", "https://example.com"}}}}}},
        QJsonObject{{"permission", QJsonObject{{"tool_name", "Bash"}, {"tool_input", QJsonObject{{"command", "rm -rf build"}}}}}},
        print(success),
    };
    make();
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{asks}}})), AgentServer::Result());
    ASSERT_EQ(send("Look it up."), AgentServer::Result());

    for (const auto &[tool, accept, decision] : {std::tuple{"Allow WebFetch", true, "allow"},
                                                 std::tuple{"Allow Bash", false, "deny"}}) {
        // The agent asks while its turn is still running, so the card has to be waited for.
        ASSERT_TRUE(waitFor([&] { return !conversation.requests().isEmpty(); })) << tool;
        const AgentConversation::Request card = conversation.requests().first();
        EXPECT_EQ(card.title, tool);
        ASSERT_EQ(runTask(server->answer(card, accept)), AgentServer::Result());
        // The card must be gone as soon as the answer has been given, or the next round would take
        // the old card for the new one.
        EXPECT_TRUE(conversation.requests().isEmpty());
        // The fake prints what its hook request was answered.
        ASSERT_TRUE(waitFor([&] {
            return !conversation.messages().isEmpty() && conversation.messages().last().role == Role::agent;
        })) << tool;
        EXPECT_EQ(conversation.messages().last().text, decision);
        // Puts a message from the person at the end of the conversation. Without it the last
        // message would still be the agent's "allow" in the second round, and the wait above would
        // end before "deny" had arrived.
        conversation.upsert({"marker", Role::person, tool, false});
    }
    ASSERT_TRUE(waitFor([&] { return conversation.activity() == Activity::idle; }));
}

TEST_F(ClaudeStreamServerTest, EditInWorktreesWithoutTheHookReceiver)
{
    // A session with worktrees does not start unless both programs are found.
    provideSandboxPrograms();
    const ScratchDir second;
    make({.worktrees = {QFile::encodeName(folder.path()), QFile::encodeName(second.path())},
          .resume = "3b241101-e2bb-4255-8caf-4136c566a962",
          .commitFolders = {}});
    // A resumed session is worth resuming before anything is sent.
    EXPECT_EQ(server->sessionID(), "3b241101-e2bb-4255-8caf-4136c566a962");
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{QJsonArray{print(success)}}}})), AgentServer::Result());
    ASSERT_EQ(send("Implement it."), AgentServer::Result());
    ASSERT_TRUE(waitFor([&] { return turnEnds == 1; }));

    EXPECT_EQ(argumentAfter("--resume"), "3b241101-e2bb-4255-8caf-4136c566a962");
    // The first worktree is the folder the agent runs in, so just the second one is passed as an
    // extra folder. The same holds for allowWrite below.
    EXPECT_EQ(argumentAfter("--add-dir"), second.path());
    EXPECT_EQ(argumentAfter("--permission-mode"), "acceptEdits");
    const QJsonObject settings = QJsonDocument::fromJson(argumentAfter("--settings").toUtf8()).object();
    // PermissionRequest is absent here, unlike in a session without worktrees: edits are accepted
    // by the permission mode, and no one is asked.
    EXPECT_EQ(settings["hooks"].toObject().keys(), QStringList{"PreToolUse"});
    EXPECT_EQ(settings["sandbox"]["filesystem"]["allowWrite"].toArray(), QJsonArray{second.path()});
    // The variable is set even though nothing listens for it.
    EXPECT_EQ(fake.environment()["MIRELO_HOOK_TOKEN"].toString().size(), 64);
}

TEST_F(ClaudeStreamServerTest, RunCommandsInTheSandboxWithoutAnyoneToAsk)
{
    // Committing and running the tests are commands; with no one to approve them they must run on
    // the sandbox's word alone.
    provideSandboxPrograms();
    make({.worktrees = {QFile::encodeName(folder.path())}, .resume = std::nullopt, .commitFolders = {}});
    // The echo stands behind &&, so "ran" appears only if touch has succeeded.
    const QJsonArray turn{QJsonObject{{"bash", "touch committed && echo ran"}}, print(success)};
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{turn}}})), AgentServer::Result());
    ASSERT_EQ(send("Commit it."), AgentServer::Result());
    ASSERT_TRUE(waitFor([&] { return turnEnds == 1; }));

    ASSERT_FALSE(conversation.messages().isEmpty());
    // The person's own message is in the list as well, so the first one from the agent is searched
    // for. The check that follows must come before the iterator is used, as the end may not be
    // dereferenced.
    const auto answer = std::find_if(conversation.messages().cbegin(), conversation.messages().cend(),
                                     [](const Message &message) { return message.role == Role::agent; });
    ASSERT_NE(answer, conversation.messages().cend());
    EXPECT_EQ(answer->text.trimmed(), "ran");
    // The command named the file without a folder, so finding it here also shows that the command
    // ran in the worktree.
    EXPECT_TRUE(QFile::exists(folder.filePath("committed")));
    const QJsonObject settings = QJsonDocument::fromJson(argumentAfter("--settings").toUtf8()).object();
    EXPECT_EQ(settings["sandbox"]["allowUnsandboxedCommands"], QJsonValue(false));
}

TEST_F(ClaudeStreamServerTest, SayWhatTheSandboxLacksBeforeLaunchingInWorktrees)
{
    // The opening shared by the three messages; each case adds which program is missing and the
    // command that installs it.
    const QString installWords = QStringLiteral("Claude Code needs bubblewrap and socat to keep its commands in a sandbox "
                                                "while it works in worktrees, and ");
    struct Case {
        const char *name;
        QStringList present;
        QString want;
    };
    const Case cases[] = {
        {"neither", {}, installWords + QStringLiteral("this computer has neither. Install them (for example with "
                                                      "\"sudo apt install bubblewrap socat\") and start the session again.")},
        {"no socat", {QStringLiteral("bwrap")}, installWords + QStringLiteral("socat is not installed. Install it (for example "
                                                                            "with \"sudo apt install socat\") and start the session again.")},
        {"no bubblewrap", {QStringLiteral("socat")}, installWords + QStringLiteral("bubblewrap is not installed. Install it (for "
                                                                                 "example with \"sudo apt install bubblewrap\") and start the session again.")},
    };
    // The user's profile decides the PATH, here one that holds only what the case provides.
    home.write(QStringLiteral(".profile"), "PATH=\"$HOME/bin\"; export PATH\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before has provided. Otherwise bwrap from the second case would
        // still be there in the third, which is meant to lack it.
        QDir(home.filePath(QStringLiteral("bin"))).removeRecursively();
        for (const QString &program : c.present)
            home.write(QStringLiteral("bin/") + program, "#!/bin/sh\nexit 0\n", true);
        make({.worktrees = {QFile::encodeName(folder.path())}, .resume = std::nullopt, .commitFolders = {}});
        // The whole message is compared, since it is what tells the person what to install.
        EXPECT_EQ(start(fake.program({{"turns", QJsonArray{QJsonArray{print(success)}}}})),
                  AgentServer::Result(std::unexpected(AgentServerError{c.want})));
        // The fake records its arguments when it runs, so an empty list shows that the start was
        // given up before the launch.
        EXPECT_TRUE(fake.arguments().isEmpty()) << "Claude Code was launched";
        EXPECT_EQ(pipesLeft(), QStringList());
    }

    // With both there, the session starts.
    home.write(QStringLiteral("bin/socat"), "#!/bin/sh\nexit 0\n", true);
    home.write(QStringLiteral("bin/bwrap"), "#!/bin/sh\nexit 0\n", true);
    make({.worktrees = {QFile::encodeName(folder.path())}, .resume = std::nullopt, .commitFolders = {}});
    EXPECT_EQ(start(fake.program({{"turns", QJsonArray{QJsonArray{print(success)}}}})), AgentServer::Result());
}

TEST_F(ClaudeStreamServerTest, ShowAFailedTurnAsTheConversationsError)
{
    make();
    const QJsonArray failed{print(R"({"type":"result","subtype":"success","is_error":true,"result":"Credit balance is too low"})")};
    // Two turns for one process: the first fails, the second succeeds. A failed turn does not end
    // the agent, so the second message needs no new start.
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{failed, QJsonArray{print(success)}}}})), AgentServer::Result());
    ASSERT_EQ(send("one"), AgentServer::Result());
    ASSERT_TRUE(waitFor([&] { return turnEnds == 1; }));
    // The subtype says success, but is_error decides, and the result's text becomes the error.
    EXPECT_EQ(conversation.error(), "Credit balance is too low");
    // A later successful turn leaves the error for the person to read.
    ASSERT_EQ(send("two"), AgentServer::Result());
    ASSERT_TRUE(waitFor([&] { return turnEnds == 2; }));
    EXPECT_EQ(conversation.error(), "Credit balance is too low");
}

TEST_F(ClaudeStreamServerTest, WriteABriefLargerThanThePipeWithoutBlocking)
{
    const QString gate = fake.filePath("gate");
    make();
    ASSERT_EQ(start(fake.program({{"gate", gate}, {"turns", QJsonArray{QJsonArray{print(success)}}}})),
              AgentServer::Result());
    // 1,048,579 characters, far more than the 64 KiB a Linux pipe holds by default, so the message
    // cannot be written in one go while nobody reads. The "end" shows up if the tail gets lost.
    const QString brief = QString(1024 * 1024, 'x') + "end";

    std::optional<AgentServer::Result> sent;
    // The coroutine reaches its captures through this lambda object, so the lambda has a name and
    // stays alive until the send has finished. Calling a temporary one would leave the captures
    // dangling after the first suspension.
    auto sending = [&]() -> QCoro::Task<> { sent = co_await server->send(brief); };
    // Runs until the write has to wait and then returns here. runTask() would not return before
    // the send was complete, and the gate could never be opened.
    sending();
    EXPECT_FALSE(sent.has_value());
    // The fake reads nothing until the gate opens; a timer opening it proves the loop still turns.
    QTimer::singleShot(0, [&] { QFile(gate).open(QIODevice::WriteOnly); });
    ASSERT_TRUE(waitFor([&] { return sent.has_value(); }));
    EXPECT_EQ(*sent, AgentServer::Result());
    ASSERT_TRUE(waitFor([&] { return conversation.activity() == Activity::idle; }));
    // Despite its size the message must arrive as a single line, since each line is one message to
    // the agent.
    ASSERT_EQ(fake.input().size(), 1);
    const QJsonObject line = QJsonDocument::fromJson(fake.input().first()).object();
    EXPECT_EQ(line["message"]["content"].toString(), brief);
}

TEST_F(ClaudeStreamServerTest, FailToSendWhenNotRunningOrWhenTheAgentHasGone)
{
    // The same error is expected before the start and after a stop; an agent that has exited by
    // itself gets a different one.
    const AgentServer::Result notRunning = std::unexpected(AgentServerError{"Claude Code is not running."});
    make();
    EXPECT_EQ(send("too early"), notRunning);

    // The agent finishes its turn and then exits with status 3 on its own, without stop() being
    // called.
    ASSERT_EQ(start(fake.program({{"turns", QJsonArray{QJsonArray{print(success), QJsonObject{{"exit", 3}}}}}})),
              AgentServer::Result());
    ASSERT_EQ(send("first"), AgentServer::Result());
    // Sending before the exit is known could still find the agent reading, so the test waits for
    // the exit first.
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<std::optional<int>>{3});
    EXPECT_EQ(send("second"),
              AgentServer::Result(std::unexpected(
                  AgentServerError{"Claude Code is no longer reading its input; it may have exited."})));

    server->stop();
    EXPECT_EQ(send("after stop"), notRunning);
}

// An agent that ended at its start used to be told as one that took 60 seconds, without its own words.
TEST_F(ClaudeStreamServerTest, FailToStartWhenTheAgentEndsBeforeItOpensItsInput)
{
    make();
    // /bin/false ends with status 1 and prints nothing, so the message has the status alone, with
    // no text after it.
    EXPECT_EQ(start(fake.program({}), "/bin/false"),
              AgentServer::Result(std::unexpected(AgentServerError{"Claude Code failed (status 1)."})));
    EXPECT_EQ(pipesLeft(), QStringList());
    // A failed start leaves the activity where it was and does not turn it to idle, which would
    // tell the person that messages can be sent.
    EXPECT_EQ(conversation.activity(), Activity::starting);

    // As a Claude Code that refuses its arguments: its last lines and its status.
    const QString refusing = fake.filePath("refusing-shell");
    QFile script(refusing);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Both lines go to standard error, and the start's message must give them after the status, in
    // the order they were printed.
    script.write("#!/bin/sh\necho 'starting' >&2\necho \"error: unknown option '--bad'\" >&2\nexit 3\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    make();
    EXPECT_EQ(start(fake.program({}), refusing),
              AgentServer::Result(std::unexpected(AgentServerError{"Claude Code failed (status 3): starting\nerror: unknown option '--bad'"})));
    EXPECT_EQ(pipesLeft(), QStringList());

    // A login shell that cannot be run at all is reported in the system's words.
    make();
    const AgentServer::Result missing = start(fake.program({}), fake.filePath("no-such-shell"));
    ASSERT_FALSE(missing.has_value());
    // The system's wording can differ, so the test checks that the message is neither empty nor
    // the one for a timeout.
    EXPECT_NE(missing.error().message, "Claude Code did not start within 60 seconds.");
    EXPECT_FALSE(missing.error().message.isEmpty());
    EXPECT_EQ(pipesLeft(), QStringList());
}

TEST_F(ClaudeStreamServerTest, AStopEndsTheWaitForAnAgentThatRunsButNeverOpensItsInput)
{
    // A login shell that starts but never reaches the agent, so nothing opens the pipe.
    const QString running = fake.filePath("shell-running");
    const QString shell = fake.filePath("stalling-shell");
    QFile script(shell);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Creates an empty file as a sign that the shell is running. The exec then replaces the shell
    // with sleep, so the process lives on without ever launching the agent.
    script.write("#!/bin/sh\n: > '" + QFile::encodeName(running) + "'\nexec sleep 600\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    make();
    std::optional<AgentServer::Result> started;
    const QString program = fake.program(QJsonObject());
    // As with a long send, the start is left pending while the test goes on, and the named lambda
    // keeps its captures alive until then.
    auto starting = [&]() -> QCoro::Task<> {
        started = co_await server->start(shell, program, QFile::encodeName(folder.path()), AgentServer::ExitAction());
    };
    starting();
    // Stopping earlier could hit the server before the shell was running, which would be a
    // different case from the one tested here.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(running); }));
    EXPECT_FALSE(started.has_value());
    server->stop();
    ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
    // A start ended by stop() is told as not running, not as a timeout or a failure of the agent.
    EXPECT_EQ(*started, AgentServer::Result(std::unexpected(AgentServerError{"Claude Code is not running."})));
    EXPECT_EQ(pipesLeft(), QStringList());
}

TEST_F(ClaudeStreamServerTest, StopTheAgentWithEverythingItStarted)
{
    const QString childFile = fake.filePath("child-pid");
    make();
    ASSERT_EQ(start(fake.program({{"spawn", childFile}, {"holdAtEnd", true}})), AgentServer::Result());
    // The file is there once the child has been started. Without this wait the agent could be
    // stopped before it had a child to leave behind.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(childFile); }));
    QFile pidFile(childFile);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QByteArray child = pidFile.readAll();

    server->stop();
    runTask(server->waitForExit());
    // The exit is waited for separately, so the test does not depend on whether it is reported
    // before or after waitForExit() returns.
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    // SIGTERM ended it: no exit status of its own.
    EXPECT_EQ(exits, std::vector<std::optional<int>>{std::nullopt});
    // The agent's own child went with its group (a zombie waiting for its reaper counts as gone).
    EXPECT_TRUE(waitFor([&] {
        // The state is the field after the command name, which stands in parentheses and may
        // itself contain a closing one, so the last ")" is searched for. In "123 (sleep) Z 1" it
        // is at 10, and adding 2 for itself and the space gives the Z at 12.
        QFile stat("/proc/" + child + "/stat");
        // No such file means that the process is gone altogether.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = stat.readAll();
        return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
    }));
}

TEST_F(ClaudeStreamServerTest, KillAnAgentThatIgnoresTheRequestToEnd)
{
    make();
    // Waiting for a driver that never started returns at once.
    runTask(server->waitForExit());

    // This agent ignores SIGTERM, so waitForExit() can return only if the server goes on to
    // something stronger.
    ASSERT_EQ(start(fake.program({{"ignoreTerm", true}, {"holdAtEnd", true}})), AgentServer::Result());
    server->stop();
    runTask(server->waitForExit());
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    // An exit without a status shows that a signal ended the agent and that it did not leave by
    // itself.
    EXPECT_EQ(exits, std::vector<std::optional<int>>{std::nullopt});
}

} // namespace
