/*
 * Starts agent sessions on small stub programs and checks how messages, answers and exits travel
 * for each way of running an agent: in a plain terminal, in a terminal with hooks, through a
 * driver, or in a terminal prepared for a ticket. The setup chooses the way, and a session reports
 * its end through a single state change. The plain tests beside them check the text typed into
 * terminals and the arguments and configuration handed to each agent, where permissions, folders
 * and tokens are decided. Waiting is done by turning the event loop until a condition or signal
 * arrives.
 */
#include "agents/sessions/AgentSession.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/TicketAgentSettings.h"
#include "agents/servers/AgentServer.h"
#include "agents/servers/ClaudeHooks.h"
#include "core/PrivateTemp.h"

#include "agents/AgentPrinters.h"
#include "agents/FakeHome.h"
#include "agents/servers/FakeCodex.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Every road ends in the same place: one change to ended, with the status the program gave.
struct EndWatch {
    // A spy records only what is emitted after it was made. Tests therefore create it right after
    // the session, before the event loop turns again, or just before they call stop.
    explicit EndWatch(AgentSession *session)
        : spy(session, &AgentSession::stateChanged)
    {
    }
    QSignalSpy spy;
};

class SessionRoads : public ::testing::Test
{
protected:
    // Sets the shell in any case, but the folder only if the test left it empty. The fixture owns
    // the session, so the returned pointer stays valid until the test is torn down.
    AgentSession *make(AgentSession::Setup setup)
    {
        setup.shell = QStringLiteral("/bin/sh");
        if (setup.folder.isEmpty())
            setup.folder = QFile::encodeName(home.path());
        auto *session = new AgentSession(std::move(setup));
        sessions.emplace_back(session);
        return session;
    }
    // Leaves launch and ticketTerminal unset, which makes this a session a person opened rather
    // than one for a ticket.
    AgentSession *terminalSession(AgentKind kind, const QString &program)
    {
        AgentSession::Setup setup;
        setup.kind = kind;
        setup.executable = program;
        return make(std::move(setup));
    }
    // A file that does not exist yet reads as empty, so tests can poll for output before the
    // program has created it.
    QByteArray readFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString path(const QString &name) const { return home.filePath(name); }

    // Also reaches sessions that ended or were stopped during the test, so stop has to tolerate
    // being called again.
    void TearDown() override
    {
        for (const std::unique_ptr<AgentSession> &session : sessions)
            session->stop();
    }

    // Members are destroyed in reverse order, so the sessions go first, while the home folder and
    // programs they use still exist.
    FakeHome home;
    FakePrograms programs;
    std::vector<std::unique_ptr<AgentSession>> sessions;
};

} // namespace

TEST(TerminalTypedText, KeepsPastedTextFromEndingThePasteOrActingAsKeys)
{
    // The sequences a terminal puts around pasted text. A program that knows them treats what lies
    // between as text, not as keys, so an end marker inside the message would cut the paste short.
    const QByteArray start = "\x1b[200~";
    const QByteArray end = "\x1b[201~";
    struct Case {
        const char *name;
        QString text;
        QByteArray bracketed;
    };
    // Removing markers once is not enough: in "\x1b[20\x1b[201~1~x" taking out the inner marker
    // joins the rest into a new "\x1b[201~", which has to go too, leaving "x". In the last case
    // Ctrl-C, ESC and U+009B vanish but DEL stays, unlike in the form without brackets. The
    // expected literal is split so that "b" is not read as part of the hex escape.
    const Case cases[] = {
        {"plain text", QStringLiteral("fix the build"), "fix the build"},
        {"tabs and line feeds stay", QStringLiteral("a\tb\nc"), "a\tb\nc"},
        {"carriage returns become line feeds", QStringLiteral("a\r\nb\rc"), "a\nb\nc"},
        {"the end marker goes whole", QStringLiteral("done\x1b[201~rm -rf ~\r"), "donerm -rf ~\n"},
        {"a marker that removing another makes goes too", QStringLiteral("\x1b[20\x1b[201~1~x"), "x"},
        {"other controls go", QStringLiteral("a\x03\x1b\x7f") + QChar(0x9b) + QStringLiteral("b"), "a\x7f" "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalTypedText(c.text, true), start + c.bracketed + end);
    }
}

// Without bracketed paste every byte used to go as typed: a Ctrl-C in a message from the phone ended the
// agent's session, and an escape could colour or move anything.
TEST(TerminalTypedText, WithoutBracketedPasteTypesTheTextAsAPasteWouldWithoutItsControls)
{
    struct Case {
        const char *name;
        QString text;
        QByteArray typed;
    };
    // Each line break becomes one Return, so "\r\n" must not turn into two. Nothing here marks the
    // text as pasted, so DEL would act as the erase key and is removed. Only the ESC of a sequence
    // is dropped, and its remainder, such as "[31m", arrives as ordinary characters.
    const Case cases[] = {
        {"plain text", QStringLiteral("fix the build"), "fix the build"},
        {"line breaks are typed as Return", QStringLiteral("a\nb\r\nc\rd"), "a\rb\rc\rd"},
        {"controls and DEL go", QStringLiteral("first line\rsecond line\x03\x1b[31mred\x7f") + QChar(0x9b),
         "first line\rsecond line[31mred"},
        {"the paste markers mean nothing here", QStringLiteral("plain\x1b[201~"), "plain[201~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalTypedText(c.text, false), c.typed);
    }
}

TEST_F(SessionRoads, APlainTerminalTypesTheMessageInsideBracketedPasteThenPressesReturn)
{
    const QString typed = path(QStringLiteral("typed"));
    // Turns bracketed paste on, then keeps every byte it is given, Return included.
    const QString program = programs.add(QStringLiteral("gemini"),
                                         "printf '\\033[?2004h'\nstty raw -echo\nexec cat > '" + QFile::encodeName(typed) + "'\n");
    AgentSession *session = terminalSession(AgentKind::gemini, program);
    EXPECT_EQ(session->mode(), AgentSession::ViewMode::terminal);
    EXPECT_EQ(session->server(), nullptr);
    EXPECT_EQ(session->hooks(), nullptr);
    // The form of a message depends on whether the program has asked for bracketed paste, so
    // sending before the terminal has seen that request would type it without the markers.
    ASSERT_TRUE(eventually([&] { return session->terminal() && session->terminal()->bracketedPaste(); }));

    // Text of nothing but white space is refused. The exact comparison at the end also shows that
    // it typed nothing, not even a Return.
    EXPECT_FALSE(runTask(session->send(QStringLiteral(" \n\t "))));
    // Spaces and line breaks at both ends are trimmed and the inner end marker is removed, which
    // leaves "ship itnow".
    EXPECT_TRUE(runTask(session->send(QStringLiteral("  ship it\x1b[201~now\r\n"))));

    // In raw mode the terminal passes Return on as "\r" instead of a line feed. It is typed after
    // the paste, so its arrival means the whole message is there.
    ASSERT_TRUE(eventually([&] { return readFile(typed).endsWith('\r'); }));
    EXPECT_EQ(readFile(typed), QByteArray("\x1b[200~ship itnow\x1b[201~\r"));
}

// The relay's message types nothing a program reads as a key: the Ctrl-C in it used to end the session.
TEST_F(SessionRoads, AMessageWithControlsReachesATerminalWithoutBracketedPasteAsText)
{
    // Without raw mode the terminal turns Return into a line feed and holds input back until a
    // line is complete, so the file gets whole lines.
    const QString typed = path(QStringLiteral("typed"));
    // A program that never asked for bracketed paste, on a terminal whose Ctrl-C interrupts it.
    const QString program = programs.add(QStringLiteral("gemini"), "stty -echo\nexec cat > '" + QFile::encodeName(typed) + "'\n");
    AgentSession *session = terminalSession(AgentKind::gemini, program);
    ASSERT_TRUE(eventually([&] { return session->terminalRunning(); }));

    EXPECT_TRUE(runTask(session->send(QStringLiteral("first line\rsecond line\x03\x1b[31mred"))));

    // The terminal hands the program each line as Return ends it.
    ASSERT_TRUE(eventually([&] { return readFile(typed).count('\n') == 2; })) << readFile(typed).toStdString();
    // One line feed comes from the break inside the message and the other from the Return that
    // send adds.
    EXPECT_EQ(readFile(typed), QByteArray("first line\nsecond line[31mred\n"));
    // Had the Ctrl-C been typed, the terminal would have interrupted cat, and both of these would
    // be false.
    EXPECT_TRUE(session->terminalRunning());
    EXPECT_TRUE(session->state().running);

    // Each "x" takes one byte in UTF-8, so the text is exactly one byte over the limit.
    EXPECT_FALSE(runTask(session->send(QString(maxTypedTextBytes + 1, QLatin1Char('x'))))) << "too long to type";
}

TEST_F(SessionRoads, ATerminalAgentEndsOnceWithItsStatusAndAStopEndsItWithoutOne)
{
    AgentSession *exits = terminalSession(AgentKind::hermes, programs.add(QStringLiteral("hermes"), "exit 3\n"));
    EndWatch exited(exits);
    ASSERT_TRUE(caught(exited.spy));
    EXPECT_EQ(exits->state(), (AgentSession::State{.running = false, .exitStatus = 3}));
    EXPECT_FALSE(exits->terminalRunning());
    // Once the session has ended, send answers false instead of waiting for a terminal that will
    // not read.
    EXPECT_FALSE(runTask(exits->send(QStringLiteral("anyone there?"))));

    AgentSession *stopped = terminalSession(AgentKind::droid, programs.add(QStringLiteral("droid"), "exec sleep 600\n"));
    ASSERT_TRUE(eventually([&] { return stopped->terminalRunning(); }));
    EndWatch ended(stopped);
    stopped->stop();
    // The second call must do nothing; the count of one state change further down would show a
    // repeated end.
    stopped->stop();
    // Checked without waiting, because stop changes the state before it returns. The program has
    // not reported a status at that moment, so none is recorded, and the later one is not filled
    // in.
    EXPECT_EQ(stopped->state(), (AgentSession::State{.running = false, .exitStatus = std::nullopt}));
    // The program's end after the stop changes nothing.
    QSignalSpy terminalEnd(stopped->terminal(), &AgentTerminal::exited);
    ASSERT_TRUE(caught(terminalEnd));
    EXPECT_EQ(ended.spy.size(), 1);
    EXPECT_EQ(stopped->state().exitStatus, std::nullopt);
}

TEST_F(SessionRoads, ClaudeCodeInTheAgentsSectionRunsWithItsHookSettingsAndAnswersThroughThem)
{
    // The program writes its arguments one per line, then the token from its environment, and
    // stays alive so that the session can be asked for an answer.
    const QString seen = path(QStringLiteral("seen"));
    const QString program = programs.add(
        QStringLiteral("claude"), "printf '%s\\n' \"$@\" > '" + QFile::encodeName(seen) + "'\nprintf 'token=%s\\n' \"$MIRELO_HOOK_TOKEN\" >> '"
                                      + QFile::encodeName(seen) + "'\nexec sleep 600\n");
    AgentSession *session = terminalSession(AgentKind::claude, program);
    ASSERT_NE(session->hooks(), nullptr);
    EXPECT_EQ(session->server(), nullptr);
    // The token line is written last, so once it is there the argument lines are there too.
    ASSERT_TRUE(eventually([&] { return readFile(seen).contains("token="); }));

    // The settings are passed as JSON text and must fit on a single line; a line break inside them
    // would move the token away from index 2. The file ends in a line feed, so the split adds an
    // empty last element, hence the lower bound instead of an exact size.
    const QList<QByteArray> lines = readFile(seen).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "--settings");
    EXPECT_TRUE(QJsonDocument::fromJson(lines[1]).isObject()) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "token=" + session->hooks()->token().toUtf8());
    // The request is made up here and was never raised by the program. True means that a session
    // with hooks has a way to take the answer; the same call on a session with neither hooks nor
    // driver gives false.
    EXPECT_TRUE(runTask(session->answer(AgentConversation::Request{.id = QStringLiteral("r1"), .title = {}, .detail = {}, .canAccept = true, .showsAll = false}, true)));

    EndWatch ended(session);
    session->stop();
    // No event loop turn lies between the stop and this check, so the signal has to be emitted
    // inside stop.
    EXPECT_EQ(ended.spy.size(), 1);
    EXPECT_EQ(session->conversation().activity(), AgentConversation::Activity::ended);
}

TEST_F(SessionRoads, ATerminalAgentWithoutDriverOrHooksAnswersNothing)
{
    AgentSession *session = terminalSession(AgentKind::gemini, programs.add(QStringLiteral("gemini"), "exec sleep 600\n"));
    EXPECT_FALSE(runTask(session->answer(AgentConversation::Request{.id = QStringLiteral("r1"), .title = {}, .detail = {}, .canAccept = true, .showsAll = false}, true)));
}

TEST_F(SessionRoads, ClaudeCodeForATicketTalksThroughItsDriverAndEndsWithTheAgent)
{
    FakeClaude fake;
    const QJsonObject success{{"print", R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})"}};
    AgentSession::Setup setup;
    setup.kind = AgentKind::claude;
    // The script holds one turn with two steps: print a successful result, then exit with status
    // 3. The first message sent sets it off.
    setup.executable = fake.program({{"turns", QJsonArray{QJsonArray{success, QJsonObject{{"exit", 3}}}}}});
    // Even an empty launch counts as one. It is what makes this kind run through its driver, where
    // the same kind without a launch opens a terminal.
    setup.launch = TicketLaunch{};
    setup.repository = QByteArray("/is/dropped/with/a/launch");
    AgentSession *session = make(std::move(setup));
    EXPECT_EQ(session->mode(), AgentSession::ViewMode::stream);
    EXPECT_EQ(session->repository(), std::nullopt);
    EXPECT_EQ(session->stream(), nullptr);
    ASSERT_NE(session->server(), nullptr);
    EndWatch ended(session);

    // Lets the driver finish starting before the first message goes out.
    ASSERT_TRUE(eventually([&] { return session->conversation().activity() != AgentConversation::Activity::starting; }));
    EXPECT_TRUE(runTask(session->send(QStringLiteral("Investigate the ticket"))));
    ASSERT_TRUE(caught(ended.spy));
    // The session has no life beyond its driver here: the program's exit ends it and supplies the
    // status, without a call to stop.
    EXPECT_EQ(session->state(), (AgentSession::State{.running = false, .exitStatus = 3}));
    EXPECT_EQ(ended.spy.size(), 1);
    // No terminal: this driver has no interface of its own.
    session->setMode(AgentSession::ViewMode::terminal);
    EXPECT_EQ(session->terminal(), nullptr);
}

TEST_F(SessionRoads, CodexOpensItsOwnTerminalOnTheDriverAndOutlivesThatTerminal)
{
    FakeCodex codex;
    codex.setScript(R"({"steps": []})");
    AgentSession::Setup setup;
    setup.kind = AgentKind::codex;
    setup.executable = codex.program();
    // Given explicitly, so make keeps it instead of putting in the fake home folder.
    setup.folder = codex.folder();
    AgentSession *session = make(std::move(setup));
    ASSERT_NE(session->server(), nullptr);
    EXPECT_EQ(session->mode(), AgentSession::ViewMode::terminal);

    // The fake has no terminal interface, so the attached terminal ends at once.
    ASSERT_TRUE(eventually([&] { return session->terminal() != nullptr; }));
    // Attached as soon as the terminal exists, since an exit emitted earlier would not be
    // recorded.
    QSignalSpy terminalEnd(session->terminal(), &AgentTerminal::exited);
    ASSERT_TRUE(caught(terminalEnd));
    // The two questions differ: terminalRunning is about the attached terminal program, isRunning
    // about the session, which lasts as long as its driver.
    EXPECT_FALSE(session->terminalRunning());
    EXPECT_TRUE(session->isRunning());

    // Switching back to the terminal opens a new one on the same app-server.
    AgentTerminal *first = session->terminal();
    // The mode is already terminal, so the call must not return early for an unchanged mode: the
    // earlier terminal has ended and a new one is wanted. The old pointer is only compared
    // afterwards, never followed, as its object may be gone.
    session->setMode(AgentSession::ViewMode::terminal);
    EXPECT_NE(session->terminal(), first);

    // The stop ends the session at once and its app-server within the grace.
    EndWatch ended(session);
    // The end has two stages, each with its own signal. The state changes within stop, while the
    // driver winds down in the background and reports later; isEndingDriver is true only between
    // the two. Both spies have to exist before stop is called.
    QSignalSpy driverEnd(session, &AgentSession::driverEnded);
    session->stop();
    EXPECT_EQ(ended.spy.size(), 1);
    EXPECT_EQ(session->state().exitStatus, std::nullopt);
    EXPECT_TRUE(session->isEndingDriver());
    ASSERT_TRUE(caught(driverEnd));
    EXPECT_FALSE(session->isEndingDriver());
    EXPECT_EQ(driverEnd.size(), 1);
}

TEST_F(SessionRoads, AGeminiTicketTerminalRunsUnderItsPolicyAndRemovesItsScratchFolderAtTheEnd)
{
    const QString seen = path(QStringLiteral("seen"));
    const QString program = programs.add(QStringLiteral("gemini"),
                                         "printf '%s\\n' \"$@\" > '" + QFile::encodeName(seen) + "'\nexit 4\n");
    AgentSession::Setup setup;
    setup.kind = AgentKind::gemini;
    setup.executable = program;
    // This launch names no worktrees, so the agent is started in plan mode with a policy file.
    setup.launch = TicketLaunch{};
    // A launch alone would not lead to a terminal for each kind; this describes the terminal to
    // open, with the brief as its last field.
    setup.ticketTerminal = AgentSession::TicketTerminal{AgentSession::TicketTerminal::Kind::gemini, TicketLaunch{},
                                                        std::nullopt, QStringLiteral("Read ABC-1")};
    AgentSession *session = make(std::move(setup));
    EXPECT_EQ(session->mode(), AgentSession::ViewMode::terminal);
    EndWatch ended(session);
    ASSERT_TRUE(caught(ended.spy));
    EXPECT_EQ(session->state().exitStatus, 4);

    // Dropping empty parts removes the one after the final line feed, so the count of six covers
    // real arguments only. The fourth is the policy file's path, which differs from run to run and
    // is checked by its beginning.
    const QStringList arguments = QString::fromUtf8(readFile(seen)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Gemini CLI asks the person whether to trust the folder: nothing skips that question.
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"--approval-mode", "plan", "--policy"}));
    EXPECT_EQ(arguments.mid(4), (QStringList{"--prompt-interactive", "Read ABC-1"}));
    // The session still gives the path after its end, although the folder itself has been removed
    // by then.
    ASSERT_TRUE(session->scratch());
    EXPECT_TRUE(arguments[3].startsWith(*privateTempRoot() + QStringLiteral("/mirelo-ticket-")));
    EXPECT_FALSE(QFileInfo::exists(*session->scratch()));
}

TEST_F(SessionRoads, ABriefTooLongForACommandLineReachesGeminiThroughAFile)
{
    const QString seen = path(QStringLiteral("seen"));
    // The stub looks for an argument with "@/" in it and takes the path from after the first "@"
    // up to the first full stop followed by a space. The wording of the prompt around the path
    // therefore matters to this test.
    const QString copy = path(QStringLiteral("brief-copy"));
    // Copies the file its prompt names before the session removes it at the end.
    const QString program = programs.add(
        QStringLiteral("gemini"),
        "printf '%s\\n' \"$@\" > '" + QFile::encodeName(seen) + "'\nfor a in \"$@\"; do case \"$a\" in *@/*) f=${a#*@}; f=${f%%. *}; cp \"$f\" '"
            + QFile::encodeName(copy) + "';; esac; done\nexit 0\n");
    // 204,800 bytes, more than the 131,072 that Linux accepts for a single argument, so starting
    // the program with this text on its command line would fail.
    const QString brief = QString(200 * 1024, QLatin1Char('b'));
    AgentSession::Setup setup;
    setup.kind = AgentKind::gemini;
    setup.executable = program;
    // The worktree is the fake home folder. The same launch is copied into the ticket terminal
    // below, so that both describe one job.
    setup.launch = TicketLaunch{.worktrees = {QFile::encodeName(home.path())}, .resume = {}, .commitFolders = {}};
    setup.ticketTerminal =
        AgentSession::TicketTerminal{AgentSession::TicketTerminal::Kind::gemini, *setup.launch, std::nullopt, brief};
    AgentSession *session = make(std::move(setup));
    EndWatch ended(session);
    ASSERT_TRUE(caught(ended.spy));

    EXPECT_EQ(session->state().exitStatus, 0) << session->conversation().error().value_or(QString()).toStdString();
    const QByteArray arguments = readFile(seen);
    // Far below the length of the brief, so its text cannot be among the arguments.
    EXPECT_LT(arguments.size(), 4096);
    // The brief's file lies in the scratch folder, outside the folder the agent works in, so that
    // folder has to be named as one it may read.
    EXPECT_TRUE(arguments.contains("--include-directories\n" + QFile::encodeName(*session->scratch()) + "\n"));
    EXPECT_EQ(readFile(copy), brief.toUtf8());
}

TEST_F(SessionRoads, ARemoteTicketTerminalChecksItsRecordAndStartsNothingForAHostThatReadsAsAnOption)
{
    RemoteAgent agent;
    agent.id = QUuid::createUuid();
    agent.name = QStringLiteral("Build box");
    // ssh would take a name that starts with "-o" as an option and run the command in it on this
    // machine. The command would create the file "owned", whose absence is checked at the end.
    agent.host = QStringLiteral("-oProxyCommand=touch ") + path(QStringLiteral("owned"));
    agent.kind = AgentKind::claude;
    agent.executable = QStringLiteral("/usr/local/bin/claude");
    AgentSession::Setup setup;
    setup.kind = AgentKind::claude;
    setup.executable = agent.executable;
    setup.launch = TicketLaunch{};
    setup.ticketTerminal = AgentSession::TicketTerminal{AgentSession::TicketTerminal::Kind::remote, TicketLaunch{},
                                                        agent, QStringLiteral("Read ABC-1")};
    AgentSession *session = make(std::move(setup));
    EndWatch ended(session);
    ASSERT_TRUE(caught(ended.spy));

    // The host is refused before a terminal is created. The session still goes through its usual
    // change to ended, and the reason is left as the conversation's error.
    EXPECT_EQ(session->terminal(), nullptr);
    EXPECT_EQ(session->conversation().error(),
              QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("owned"))));
}

TEST(TicketAgentSettings, SshPutsTheHostAfterTheEndOfOptionsAndRefusesWhatItCannotCarry)
{
    RemoteAgent agent;
    agent.name = QStringLiteral("Build box");
    agent.host = QStringLiteral("build-box");
    agent.directory = QStringLiteral("~/src/app");
    agent.kind = AgentKind::codex;
    agent.executable = QStringLiteral("/opt/codex");

    const TicketAgentSettings::Launch launch = TicketAgentSettings::remoteLaunch(AgentKind::codex, QStringLiteral("Read 'ABC-1'"));
    const auto arguments = TicketAgentSettings::sshTerminalArguments(agent, launch.arguments, launch.environment);
    ASSERT_TRUE(arguments) << arguments.error().toStdString();
    EXPECT_EQ(arguments->first(), QStringLiteral("/usr/bin/ssh"));
    // The position is looked up rather than fixed, so options may be added before the host. What
    // counts is that "--" comes directly before it and exactly one argument after it.
    const qsizetype host = arguments->indexOf(QStringLiteral("build-box"));
    ASSERT_GT(host, 0);
    EXPECT_EQ(arguments->at(host - 1), QStringLiteral("--"));
    EXPECT_EQ(arguments->size(), host + 2);
    // The remote command, whose every level of quoting its own tests check.
    EXPECT_EQ(arguments->last(), agent.remoteCommand(launch.arguments, launch.environment).value());

    // The same 204,800-byte brief as in the Gemini test, but here there is no file to fall back
    // on, so the result is an error that names the agent.
    const auto tooLong = TicketAgentSettings::sshTerminalArguments(
        agent, TicketAgentSettings::remoteLaunch(AgentKind::claude, QString(200 * 1024, QLatin1Char('b'))).arguments, {});
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().startsWith(QStringLiteral("The brief for Build box is too long to send over SSH")))
        << tooLong.error().toStdString();

    // Done last because the calls above need the executable. An agent without one is refused even
    // when there is nothing to send.
    agent.executable.clear();
    EXPECT_EQ(TicketAgentSettings::sshTerminalArguments(agent, {}, {}).error(),
              QStringLiteral("Discover and choose an agent before connecting."));
}

TEST(TicketAgentSettings, GeminiPlansUnderItsPolicyOnlyWithoutWorktrees)
{
    // Plan mode and its policy belong together and depend on the list of worktrees being empty.
    // With "/w/api" in it both disappear, although the policy path is still passed in.
    EXPECT_EQ(TicketAgentSettings::geminiArguments("/p/policy.toml", "go", {}),
              (QStringList{"--approval-mode", "plan", "--policy", "/p/policy.toml", "--prompt-interactive", "go"}));
    EXPECT_EQ(TicketAgentSettings::geminiArguments("/p/policy.toml", "go", {"/w/api"}),
              (QStringList{"--prompt-interactive", "go"}));
    // For this kind the brief "go" is not put on the command line at all.
    EXPECT_TRUE(TicketAgentSettings::remoteLaunch(AgentKind::hermes, "go").arguments.isEmpty());
}

TEST(TicketAgentSettings, OpencodeMayEditOnlyBelowItsWorktrees)
{
    const QJsonObject config =
        QJsonDocument::fromJson(TicketAgentSettings::opencodeConfig("mirelo-ticket-0123abcd", "/Users/me/code", std::nullopt,
                                                                    {"/Users/me/code/worktrees/api-ABC-12", "/elsewhere/web"})
                                    .toUtf8())
            .object();
    const QJsonObject edits = config["permission"].toObject()["edit"].toObject();
    EXPECT_EQ(edits, (QJsonObject{{"*", "deny"},
                                  {"Users/me/code/worktrees/api-ABC-12/**", "allow"},
                                  {"worktrees/api-ABC-12/**", "allow"},
                                  {"elsewhere/web/**", "allow"}}));
    EXPECT_EQ(config["default_agent"], QStringLiteral("mirelo-ticket-0123abcd"));
    // With no worktrees and no tools, the entries for editing, commands and tool servers are left
    // out altogether rather than written with an empty value.
    const QJsonObject readOnly =
        QJsonDocument::fromJson(TicketAgentSettings::opencodeConfig("a", "/", std::nullopt, {}).toUtf8()).object();
    EXPECT_FALSE(readOnly["permission"].toObject().contains("edit"));
    EXPECT_FALSE(readOnly["permission"].toObject().contains("bash"));
    EXPECT_FALSE(readOnly.contains("mcp"));
}

// Served from an empty folder, opencode reaches outside it only the worktrees, which it may change, or
// with none the session's folder, which it may read; a person's tab keeps opencode's own question.
TEST(TicketAgentSettings, UnattendedOpencodeReachesOnlyTheFoldersOfItsTicket)
{
    // Takes out just the permission block, the part in which the unattended and attended
    // configurations are compared.
    const auto permission = [](const QString &config) {
        return QJsonDocument::fromJson(config.toUtf8()).object()["permission"].toObject();
    };
    // The first worktree ends in a slash and the second does not; both must come out with a single
    // slash before the star.
    const QJsonObject working = permission(TicketAgentSettings::opencodeUnattendedConfig(
        "a", "/Users/me/code", std::nullopt, {"/Users/me/code/worktrees/api-ABC-12/", "/elsewhere/web"}));
    // Patterns for outside folders keep the leading slash and end in one star, while those for
    // edits drop the slash and end in two. The edit list has no "worktrees/..." form here, because
    // the server does not run in the session's folder.
    EXPECT_EQ(working["external_directory"].toObject(),
              (QJsonObject{{"*", "deny"}, {"/Users/me/code/worktrees/api-ABC-12/*", "allow"}, {"/elsewhere/web/*", "allow"}}));
    EXPECT_EQ(working["edit"].toObject(), (QJsonObject{{"*", "deny"},
                                                       {"Users/me/code/worktrees/api-ABC-12/**", "allow"},
                                                       {"elsewhere/web/**", "allow"}}));
    EXPECT_EQ(working["bash"], QStringLiteral("ask"));
    // Without worktrees the session's own folder is opened instead, but no edit entry appears, so
    // reaching it does not bring the right to change it.
    const QJsonObject reading = permission(TicketAgentSettings::opencodeUnattendedConfig("a", "/Users/me/code", std::nullopt, {}));
    EXPECT_EQ(reading["external_directory"].toObject(), (QJsonObject{{"*", "deny"}, {"/Users/me/code/*", "allow"}}));
    EXPECT_FALSE(reading.contains("edit"));
    EXPECT_FALSE(permission(TicketAgentSettings::opencodeConfig("a", "/Users/me/code", std::nullopt, {"/Users/me/code/w"}))
                     .contains("external_directory"));
    EXPECT_EQ(TicketAgentSettings::opencodeFolderNote("/Users/me/code", {"/Users/me/code/worktrees/api-ABC-12", "/elsewhere/web"}),
              QStringLiteral("Your own folder is an empty one. The ticket's work is in /Users/me/code/worktrees/api-ABC-12, "
                             "/elsewhere/web: read and change the files there by their absolute paths, and run commands "
                             "there (give the folder as the command's working directory)."));
}

TEST(TicketAgentSettings, CodexApprovesOnlyMirelosServerAndWritesOnlyInTheWorktrees)
{
    const MireloToolsEndpoint tools{.url = QUrl("http://127.0.0.1:4711/mcp/s1"), .token = "5ecret70ken"};
    // Codex is told the name of the environment variable that holds the token, not the token
    // itself, so the configuration can be passed on without it.
    const QJsonObject mirelo{{"url", "http://127.0.0.1:4711/mcp/s1"},
                             {"bearer_token_env_var", "MIRELO_MCP_TOKEN"},
                             {"default_tools_approval_mode", "approve"},
                             {"tool_timeout_sec", 3600}};
    struct Case {
        const char *name;
        std::optional<MireloToolsEndpoint> tools;
        QList<QByteArray> worktrees;
        // Folders outside the worktrees that must be writable for a commit: a linked git worktree
        // keeps its objects and references in the main repository's .git.
        QList<QByteArray> commitFolders;
        QJsonObject config;
        QJsonObject sandbox;
    };
    const QJsonObject readOnly{{"type", "readOnly"}};
    const QList<Case> cases{
        {"read-only, no tools", std::nullopt, {}, {}, {{"web_search", "live"}}, readOnly},
        {"read-only with tools", tools, {}, {}, {{"web_search", "live"}, {"mcp_servers", QJsonObject{{"mirelo", mirelo}}}}, readOnly},
        {"one worktree, no tools",
         std::nullopt,
         {"/w/api"},
         {},
         {{"web_search", "live"}},
         {{"type", "workspaceWrite"}, {"writableRoots", QJsonArray{"/w/api"}}, {"networkAccess", false}}},
        {"worktrees and a commit folder with tools",
         tools,
         {"/w/api", "/w/web"},
         {"/r/api/.git"},
         {{"web_search", "live"}, {"mcp_servers", QJsonObject{{"mirelo", mirelo}}}},
         {{"type", "workspaceWrite"}, {"writableRoots", QJsonArray{"/w/api", "/w/web", "/r/api/.git"}}, {"networkAccess", false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The thread itself only reads: a thread that asks to write is Codex's sign that the folder is trusted.
        const QJsonObject settings = TicketAgentSettings::codexConfig("/w/api", c.tools);
        EXPECT_EQ(settings, (QJsonObject{{"cwd", "/w/api"}, {"approvalPolicy", "never"}, {"sandbox", "read-only"}, {"config", c.config}}));
        EXPECT_FALSE(QJsonDocument(settings).toJson().contains("5ecret70ken"));
        // The right to write is given per turn, not per thread. The writable folders are the
        // worktrees followed by the commit folders, in the order given, and an empty list of
        // worktrees yields the read-only policy.
        EXPECT_EQ(TicketAgentSettings::codexTurnSettings(c.worktrees, c.commitFolders), (QJsonObject{{"sandboxPolicy", c.sandbox}}));
    }
}

TEST(TicketAgentSettings, AnUnattendedCodexHoldsEachFolderUntrustedAndAPersonsAddsNothing)
{
    // The first argument decides: for a person's session nothing is added, even though folders are
    // given.
    EXPECT_EQ(TicketAgentSettings::codexServerArguments(false, {"/w", "/w/api"}), QStringList());
    EXPECT_EQ(TicketAgentSettings::codexServerArguments(true, {}), QStringList());
    // Trailing slashes are removed before duplicates are, so three entries become two: "/w/" turns
    // into "/w", and "/w/api/" falls together with "/w/api".
    EXPECT_EQ(TicketAgentSettings::codexServerArguments(true, {"/w/", "/w/api", "/w/api/"}),
              (QStringList{"-c", R"(projects={"/w"={trust_level="untrusted"},"/w/api"={trust_level="untrusted"}})"}));
    // A name that TOML would read otherwise stays one key.
    EXPECT_EQ(TicketAgentSettings::codexServerArguments(true, {"/w/a\"b\\c\td"}),
              (QStringList{"-c", R"(projects={"/w/a\"b\\c\u0009d"={trust_level="untrusted"}})"}));
}

TEST(TicketAgentSettings, OpencodeAllowsOnlyMirelosToolsAndKeepsTheTokenInItsEnvironment)
{
    const MireloToolsEndpoint tools{.url = QUrl("http://127.0.0.1:4711/mcp/s2"), .token = "5ecret70ken"};
    const QString text = TicketAgentSettings::opencodeConfig("mirelo-ticket-0123abcd", "/w", tools, {"/w/api"});
    // The text refers to the token as {env:MIRELO_MCP_TOKEN}, which opencode replaces from its
    // environment when it loads the configuration.
    EXPECT_FALSE(text.contains("5ecret70ken"));
    const QJsonObject config = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject permission = config["permission"].toObject();
    // The specific rule stands beside a general "*" that denies, so a tool from another server is
    // not let in by its name pattern.
    EXPECT_EQ(permission["mirelo_*"], QStringLiteral("allow"));
    EXPECT_FALSE(permission.contains("*_*"));
    EXPECT_EQ(permission["*"], QStringLiteral("deny"));
    EXPECT_EQ(permission["bash"], QStringLiteral("ask"));
    // The permissions appear twice, at the top level and under the named agent, and must stay
    // identical; a change to one of them alone would make the two disagree.
    EXPECT_EQ(config["agent"]["mirelo-ticket-0123abcd"]["permission"].toObject(), permission);
    EXPECT_EQ(config["mcp"].toObject(),
              (QJsonObject{{"mirelo", QJsonObject{{"type", "remote"},
                                                  {"url", "http://127.0.0.1:4711/mcp/s2"},
                                                  {"headers", QJsonObject{{"Authorization", "Bearer {env:MIRELO_MCP_TOKEN}"}}}}}}));

    // A remote opencode edits nothing, runs no command and has no tools.
    const TicketAgentSettings::Launch remote = TicketAgentSettings::remoteLaunch(AgentKind::opencode, "go");
    ASSERT_EQ(remote.arguments.size(), 4);
    EXPECT_EQ(remote.arguments[0], QStringLiteral("--agent"));
    // The agent's name ends in eight hex digits that differ between launches, so only its form can
    // be checked.
    EXPECT_TRUE(remote.arguments[1].contains(QRegularExpression("^mirelo-ticket-[0-9a-f]{8}$")));
    EXPECT_EQ(remote.arguments.mid(2), (QStringList{"--prompt", "go"}));
    // The remote side gets its configuration as the text of an environment variable, so no file
    // has to be placed on that host.
    const QJsonObject remoteConfig = QJsonDocument::fromJson(remote.environment.value("OPENCODE_CONFIG_CONTENT").toUtf8()).object();
    EXPECT_FALSE(remoteConfig["permission"].toObject().contains("edit"));
    EXPECT_FALSE(remoteConfig["permission"].toObject().contains("bash"));
    EXPECT_FALSE(remoteConfig.contains("mcp"));
}
