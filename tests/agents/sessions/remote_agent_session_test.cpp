// The remote agents' SSH sessions end to end, through the fake ssh and the fake agent it starts.
#include "../RemoteAgentFixture.h"

#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QUuid>

#include <functional>

#include <signal.h>

#include <gtest/gtest.h>

using RemoteAgentSessionTest = RemoteAgentFixture;

// Follows one connection from open() to the agent's own exit. The fake ssh leaves its arguments
// behind, so the command line can be compared with the record, and the line written to the
// terminal makes the agent end with status 7.
TEST_F(RemoteAgentSessionTest, ConnectsOverSshAndRunsTheAgentInItsFolderUntilItEnds)
{
    const RemoteAgent record = agent();
    RemoteAgentSession *session = sessions.open(record);
    EXPECT_TRUE(session->running());
    ASSERT_TRUE(shows(session, ready())) << screenText(session->terminal()).toStdString();

    const QStringList arguments = sshArguments();
    // The size is asserted first because the checks below count back from the end: the record's
    // own options, then "--" and the host, then the whole remote command as one last argument.
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.mid(0, arguments.size() - 3), record.sshArguments(true));
    EXPECT_EQ(arguments.mid(arguments.size() - 3, 2), (QStringList{"--", "build-box"}));
    EXPECT_EQ(arguments.last(), record.remoteCommand({}, {}).value());

    // Opening the agent again finds the same connection, which goes on.
    EXPECT_EQ(sessions.open(record), session);
    // Kept so that the checks after the exit can tell that the ended session still shows this
    // terminal and the text on its screen.
    AgentTerminal *terminal = session->terminal();
    terminal->write("hello\r");
    ASSERT_TRUE(eventually([&] { return !session->running(); }));
    EXPECT_EQ(session->exitStatus(), 7);
    // A status other than zero belongs to the agent and is no error of the session: 7 is in
    // exitStatus() while error() stays empty.
    EXPECT_EQ(session->error(), std::nullopt);
    EXPECT_EQ(session->terminal(), terminal);
    EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("agent got hello")));
    // Opening an agent whose connection has ended hands back the ended session and does not
    // connect again.
    EXPECT_EQ(sessions.open(record), session);
    EXPECT_FALSE(session->running());
}

TEST_F(RemoteAgentSessionTest, AStopReportsNoStatusAndAStartAtOnceOutlivesTheOldConnection)
{
    const RemoteAgent record = agent();
    RemoteAgentSession *session = sessions.open(record);
    ASSERT_TRUE(shows(session, ready()));
    // Set up once the agent is ready, so the count leaves out the changes of connecting and holds
    // just what stop() reports.
    QSignalSpy changes(session, &RemoteAgentSession::changed);

    session->stop();
    // running() turns false within stop() itself, before the process is gone; the exit is waited
    // for separately below.
    EXPECT_FALSE(session->running());
    EXPECT_EQ(changes.size(), 1);
    // The pointer clears itself when the terminal is deleted, which is how the test later sees
    // that the replaced terminal is gone.
    const QPointer<AgentTerminal> old = session->terminal();
    ASSERT_TRUE(eventually([&] { return old->hasExited(); }));
    // Even after the process has exited, a stopped connection has no status, unlike the 7 of an
    // agent that ends by itself.
    EXPECT_EQ(session->exitStatus(), std::nullopt);
    // Stopping again changes nothing and signals nothing, so the count stays at 1.
    session->stop();
    EXPECT_EQ(changes.size(), 1);

    // The test does not wait between these calls, so the middle connection is given up while it is
    // still starting. An exit that arrives late from an earlier terminal must not be taken for the
    // end of the last one.
    session->start();
    session->stop();
    session->start();
    ASSERT_TRUE(session->running());
    AgentTerminal *latest = session->terminal();
    EXPECT_NE(latest, old);
    ASSERT_TRUE(shows(session, ready()));
    // The replaced terminals are gone with their ssh; the last connection still runs.
    ASSERT_TRUE(eventually([&] { return old.isNull(); }));
    // Checked after the old terminal has been deleted, since its late exit could otherwise still
    // mark the new connection as ended.
    EXPECT_TRUE(session->running());
    EXPECT_EQ(session->terminal(), latest);
}

TEST_F(RemoteAgentSessionTest, ARecordThatCannotConnectStartsNoSsh)
{
    const QString badHost = QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username.");
    const QString badUser = QStringLiteral("Enter a valid SSH username.");
    const QString badPath = QStringLiteral("Paths must not contain control characters.");
    const QString choose = QStringLiteral("Discover and choose an agent before connecting.");
    struct Case {
        const char *name;
        // Spoils one field of a record that is otherwise able to connect, so the expected message
        // can come from that field alone.
        std::function<void(RemoteAgent &)> change;
        QString error;
    };
    // Records come from the settings file, which anything running as the user can write.
    const Case cases[] = {
        {"a host that reads as an option", [](RemoteAgent &a) { a.host = QStringLiteral("-oProxyCommand=touch owned"); }, badHost},
        {"a host and a user in one", [](RemoteAgent &a) { a.host = QStringLiteral("root@box"); }, badHost},
        {"a host with a space", [](RemoteAgent &a) { a.host = QStringLiteral("box -v"); }, badHost},
        {"a user that reads as an option", [](RemoteAgent &a) { a.user = QStringLiteral("-oProxyCommand=x"); }, badUser},
        {"a user with a space", [](RemoteAgent &a) { a.user = QStringLiteral("me -v"); }, badUser},
        {"a folder with a line break", [](RemoteAgent &a) { a.directory = QStringLiteral("~/a\ntouch owned"); }, badPath},
        {"an identity file with a line break", [](RemoteAgent &a) { a.identityFile = QStringLiteral("~/k\r-v"); }, badPath},
        {"no program", [](RemoteAgent &a) { a.executable.clear(); }, choose},
        {"a relative program", [](RemoteAgent &a) { a.executable = QStringLiteral("codex"); }, choose},
        {"no name", [](RemoteAgent &a) { a.name = QStringLiteral(" "); }, choose},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RemoteAgent record = agent();
        c.change(record);
        // Made directly and not through `sessions`, so each case has a session of its own that
        // ends with the loop's turn.
        RemoteAgentSession session(record, RemoteAgentSession::Setup{ssh, {}});
        session.start();
        EXPECT_FALSE(session.running());
        EXPECT_EQ(session.error(), c.error);
        EXPECT_EQ(session.terminal(), nullptr);
        // The file appears when the fake ssh runs, so its absence shows that the record was
        // refused before a process was started.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ssh-args"))));
    }
}

TEST_F(RemoteAgentSessionTest, AnAgentLeavingTheListHangsItsConnectionUp)
{
    const RemoteAgent record = agent();
    RemoteAgent other = agent();
    // Sessions are found by the agent's id, so the copy needs a new one to get a connection of its
    // own.
    other.id = QUuid::createUuid();
    other.name = QStringLiteral("Other box");
    RemoteAgentSession *session = sessions.open(record);
    RemoteAgentSession *kept = sessions.open(other);
    ASSERT_TRUE(shows(session, ready()));
    ASSERT_TRUE(shows(kept, ready()));
    // Read before keepOnly(), which drops this session; afterwards the pointer must not be used,
    // and the number is all that is left to ask about the process.
    const pid_t pid = session->terminal()->pid();
    QSignalSpy dropped(&sessions, &RemoteAgentSessions::sessionsChanged);

    sessions.keepOnly({other});
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(sessions.session(record.id), nullptr);
    EXPECT_EQ(sessions.session(other.id), kept);
    EXPECT_TRUE(kept->running());
    // Reaped: the process is gone and its id no longer answers.
    ASSERT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0; }));

    // The same list again drops nothing.
    sessions.keepOnly({other});
    // Still 1: the signal stands for a change of the sessions, not for a call of keepOnly().
    EXPECT_EQ(dropped.size(), 1);
}
