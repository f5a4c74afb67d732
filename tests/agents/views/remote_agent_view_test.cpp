// The remote agents' SSH sessions and their page, end to end: a fake ssh on PATH records its
// arguments and runs the remote command in a shell here, as the far side's login would, and that
// command starts a fake agent in the agent's folder.
#include "agents/sessions/AgentTerminal.h"
#include "agents/views/RemoteAgentSession.h"
#include "agents/views/RemoteAgentView.h"
#include "terminal/views/TerminalView.h"
#include "ui/PageStates.h"

#include "../FakeHome.h"
#include "AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/Pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// Run by the remote command: says where it runs, echoes one line and ends with status 7.
const QByteArray fakeAgent = R"(#!/bin/sh
printf 'agent ready in %s\n' "$PWD"
IFS= read -r line
printf 'agent got %s\n' "$line"
exit 7
)";

// ssh: keeps its arguments, then runs the remote command as the far side's sshd would.
const QByteArray fakeSsh = R"(printf '%s\0' "$@" > "$HOME/ssh-args"
for last; do :; done
export SHELL=/bin/sh
exec /bin/sh -c "$last"
)";

QString screenText(AgentTerminal *terminal)
{
    if (!terminal)
        return {};
    const auto all = terminal->emulator().selectAll();
    return all ? terminal->emulator().copyText(*all) : QString();
}

} // namespace

class RemoteAgents : public AgentsStoreFixture
{
protected:
    void SetUp() override
    {
        home.write(QStringLiteral("bin/agent"), fakeAgent, true);
        QDir(home.path()).mkpath(QStringLiteral("proj"));
    }

    RemoteAgent agent() const
    {
        RemoteAgent made;
        made.name = QStringLiteral("Build box");
        made.host = QStringLiteral("build-box");
        made.directory = QStringLiteral("~/proj");
        made.kind = AgentKind::codex;
        made.executable = home.filePath(QStringLiteral("bin/agent"));
        return made;
    }
    // The arguments the last ssh was started with, argument zero left out.
    QStringList sshArguments() const
    {
        QStringList arguments;
        const QList<QByteArray> parts = home.read(QStringLiteral("ssh-args")).split('\0');
        for (qsizetype index = 0; index + 1 < parts.size(); ++index)
            arguments.append(QString::fromUtf8(parts[index]));
        return arguments;
    }
    bool shows(RemoteAgentSession *session, const QString &text)
    {
        return eventually([&] { return screenText(session->terminal()).contains(text); });
    }
    QString ready() const { return QStringLiteral("agent ready in ") + home.filePath(QStringLiteral("proj")); }

    FakeHome home;
    FakePrograms programs;
    QString ssh = programs.add(QStringLiteral("ssh"), fakeSsh);
    RemoteAgentSessions sessions{store, ssh};
};

TEST_F(RemoteAgents, ConnectsOverSshAndRunsTheAgentInItsFolderUntilItEnds)
{
    const RemoteAgent record = agent();
    ASSERT_TRUE(store.saveRemote(record));
    RemoteAgentSession *session = sessions.open(record);
    EXPECT_TRUE(session->running());
    ASSERT_TRUE(shows(session, ready())) << screenText(session->terminal()).toStdString();

    const QStringList arguments = sshArguments();
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.mid(0, arguments.size() - 3), record.sshArguments(true));
    EXPECT_EQ(arguments.mid(arguments.size() - 3, 2), (QStringList{"--", "build-box"}));
    EXPECT_EQ(arguments.last(), record.remoteCommand({}, {}).value());

    // Opening the agent again finds the same connection, which goes on.
    EXPECT_EQ(sessions.open(record), session);
    AgentTerminal *terminal = session->terminal();
    terminal->write("hello\r");
    ASSERT_TRUE(eventually([&] { return !session->running(); }));
    EXPECT_EQ(session->exitStatus(), 7);
    EXPECT_EQ(session->error(), std::nullopt);
    EXPECT_EQ(session->terminal(), terminal);
    EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("agent got hello")));
    EXPECT_EQ(sessions.open(record), session);
    EXPECT_FALSE(session->running());
}

TEST_F(RemoteAgents, AStopReportsNoStatusAndAStartAtOnceOutlivesTheOldConnection)
{
    const RemoteAgent record = agent();
    ASSERT_TRUE(store.saveRemote(record));
    RemoteAgentSession *session = sessions.open(record);
    ASSERT_TRUE(shows(session, ready()));
    QSignalSpy changes(session, &RemoteAgentSession::changed);

    session->stop();
    EXPECT_FALSE(session->running());
    EXPECT_EQ(changes.size(), 1);
    const QPointer<AgentTerminal> old = session->terminal();
    ASSERT_TRUE(eventually([&] { return old->hasExited(); }));
    EXPECT_EQ(session->exitStatus(), std::nullopt);
    session->stop();
    EXPECT_EQ(changes.size(), 1);

    session->start();
    session->stop();
    session->start();
    ASSERT_TRUE(session->running());
    AgentTerminal *latest = session->terminal();
    EXPECT_NE(latest, old);
    ASSERT_TRUE(shows(session, ready()));
    // The replaced terminals are gone with their ssh; the last connection still runs.
    ASSERT_TRUE(eventually([&] { return old.isNull(); }));
    EXPECT_TRUE(session->running());
    EXPECT_EQ(session->terminal(), latest);
}

TEST_F(RemoteAgents, ARecordThatCannotConnectStartsNoSsh)
{
    const QString badHost = QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username.");
    const QString badUser = QStringLiteral("Enter a valid SSH username.");
    const QString badPath = QStringLiteral("Paths must not contain control characters.");
    const QString choose = QStringLiteral("Discover and choose an agent before connecting.");
    struct Case {
        const char *name;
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
        RemoteAgentSession session(record, RemoteAgentSession::Setup{ssh, {}});
        session.start();
        EXPECT_FALSE(session.running());
        EXPECT_EQ(session.error(), c.error);
        EXPECT_EQ(session.terminal(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ssh-args"))));
    }
}

TEST_F(RemoteAgents, RemovingTheAgentHangsItsConnectionUp)
{
    const RemoteAgent record = agent();
    ASSERT_TRUE(store.saveRemote(record));
    RemoteAgentSession *session = sessions.open(record);
    ASSERT_TRUE(shows(session, ready()));
    const pid_t pid = session->terminal()->pid();
    QSignalSpy dropped(&sessions, &RemoteAgentSessions::sessionsChanged);

    store.removeRemote(record.id);
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(sessions.session(record.id), nullptr);
    // Reaped: the process is gone and its id no longer answers.
    ASSERT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0; }));
}

class RemoteAgentPage : public RemoteAgents
{
protected:
    // What the page's header and body show, as a person reads them.
    QStringList shown(RemoteAgentView &page) { return shownTexts(&page); }
    TerminalView *shownTerminal(RemoteAgentView &page)
    {
        for (TerminalView *view : page.findChildren<TerminalView *>())
            if (view->isVisibleTo(&page))
                return view;
        return nullptr;
    }
    void click(RemoteAgentView &page, const QString &text)
    {
        auto *button = childWithText<StyledButton>(&page, text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        button->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(RemoteAgentPage, ShowsTheConnectionAndEndsAndRestartsIt)
{
    const RemoteAgent record = agent();
    ASSERT_TRUE(store.saveRemote(record));
    RemoteAgentView page(sessions, record);
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{QStringLiteral("Build box"), QStringLiteral("Remote agent")}));
    EXPECT_EQ(shown(page), QStringList{QStringLiteral("Connecting…")});

    page.resize(900, 600);
    page.show();
    RemoteAgentSession *session = page.session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(shows(session, ready()));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnect")}));
    AgentTerminal *first = session->terminal();
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), first);
    savePicture(&page, QStringLiteral("remote-agent-page"));

    click(page, QStringLiteral("Disconnect"));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnected"),
                                        QStringLiteral("Reconnect")}));
    // The last screen stays.
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), first);
    EXPECT_TRUE(screenText(first).contains(ready()));

    click(page, QStringLiteral("Reconnect"));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnect")}));
    AgentTerminal *second = session->terminal();
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(shows(session, ready()));

    second->write("bye\r");
    ASSERT_TRUE(eventually([&] { return childWithText<StyledButton>(&page, QStringLiteral("Reconnect")) != nullptr; }));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"),
                                        QStringLiteral("Disconnected (status 7)"), QStringLiteral("Reconnect")}));
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), second);
}

TEST_F(RemoteAgentPage, LeavingThePageKeepsTheConnectionForTheNextPage)
{
    const RemoteAgent record = agent();
    ASSERT_TRUE(store.saveRemote(record));
    QPointer<AgentTerminal> terminal;
    {
        RemoteAgentView page(sessions, record);
        page.show();
        ASSERT_TRUE(shows(page.session(), ready()));
        ASSERT_NE(shownTerminal(page), nullptr);
        terminal = qobject_cast<AgentTerminal *>(shownTerminal(page)->channel());
    }
    RemoteAgentSession *session = sessions.session(record.id);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->running());
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(session->terminal(), terminal);

    RemoteAgentView again(sessions, record);
    again.show();
    EXPECT_EQ(again.session(), session);
    ASSERT_NE(shownTerminal(again), nullptr);
    EXPECT_EQ(shownTerminal(again)->channel(), terminal);
    EXPECT_TRUE(childWithText<StyledButton>(&again, QStringLiteral("Disconnect")));
    EXPECT_TRUE(screenText(terminal).contains(ready()));
}

TEST_F(RemoteAgentPage, ARecordWithoutAProgramShowsWhyItCannotConnect)
{
    RemoteAgent record = agent();
    record.directory.clear();
    record.executable.clear();
    RemoteAgentView page(sessions, record);
    page.resize(900, 600);
    page.show();
    const QStringList banner{QStringLiteral("~"), QStringLiteral("Disconnected"), QStringLiteral("Reconnect"),
                             QStringLiteral("Could not connect"),
                             QStringLiteral("Discover and choose an agent before connecting."), QStringLiteral("Try Again")};
    QStringList texts = shown(page);
    ASSERT_FALSE(texts.isEmpty());
    // An empty folder is the home folder.
    EXPECT_EQ(texts.takeFirst(), QStringLiteral("Codex · build-box · ~"));
    EXPECT_EQ(texts, banner.mid(1));
    QCoreApplication::sendPostedEvents();
    savePicture(&page, QStringLiteral("remote-agent-page-failed"));

    click(page, QStringLiteral("Try Again"));
    EXPECT_EQ(shown(page).mid(1), banner.mid(1));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ssh-args"))));
}
