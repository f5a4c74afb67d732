#include "agents/AgentDiscovery.h"
#include "agents/RemoteAgent.h"

#include "AgentPrinters.h"
#include "FakeHome.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

RemoteAgent remote(const QString &host, const QString &user = {}, const QString &port = {}, const QString &identity = {})
{
    RemoteAgent agent;
    agent.host = host;
    agent.user = user;
    agent.port = port;
    agent.identityFile = identity;
    return agent;
}

const QStringList batchOptions{"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=10",
                               "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ForwardAgent=no",
                               "-o", "ClearAllForwardings=yes", "-o", "ControlMaster=no", "-o", "ControlPath=none"};

} // namespace

TEST(RemoteAgent, RefusesEntriesSshCouldMisread)
{
    const QString badHost = QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username.");
    const QString badUser = QStringLiteral("Enter a valid SSH username.");
    const QString badPort = QStringLiteral("The port must be between 1 and 65535, or empty to use SSH config.");
    const QString badPath = QStringLiteral("Paths must not contain control characters.");
    struct Case {
        const char *name;
        RemoteAgent agent;
        std::optional<QString> error;
    };
    RemoteAgent controlInFolder = remote(QStringLiteral("box"));
    controlInFolder.directory = QStringLiteral("/srv/a\nb");
    const Case cases[] = {
        {"an alias, an address and IPv6", remote(QStringLiteral("build-box.local:22")), std::nullopt},
        {"a full entry", remote(QStringLiteral("10.0.0.2"), QStringLiteral("zoë.m_1"), QStringLiteral("65535"), QStringLiteral("~/id")), std::nullopt},
        {"an empty host", remote(QString()), badHost},
        {"a host that reads as an option", remote(QStringLiteral("-oProxyCommand=x")), badHost},
        {"a user in the host", remote(QStringLiteral("me@box")), badHost},
        {"a space in the host", remote(QStringLiteral("my box")), badHost},
        {"a user that reads as an option", remote(QStringLiteral("box"), QStringLiteral("-l")), badUser},
        {"a user with a space", remote(QStringLiteral("box"), QStringLiteral("a b")), badUser},
        {"port zero", remote(QStringLiteral("box"), {}, QStringLiteral("0")), badPort},
        {"a port too large", remote(QStringLiteral("box"), {}, QStringLiteral("65536")), badPort},
        {"a port that is not digits", remote(QStringLiteral("box"), {}, QStringLiteral("+22")), badPort},
        {"a huge port", remote(QStringLiteral("box"), {}, QStringLiteral("99999999999999999999999")), badPort},
        {"a control character in the identity file", remote(QStringLiteral("box"), {}, {}, QStringLiteral("/k\tey")), badPath},
        {"a control character in the folder", controlInFolder, badPath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = c.agent.validate();
        EXPECT_EQ(checked ? std::nullopt : std::optional<QString>(checked.error().message), c.error);
    }
}

TEST(RemoteAgent, BuildsSshOptionsForBatchAndInteractiveUse)
{
    EXPECT_EQ(remote(QStringLiteral("box")).sshArguments(false), batchOptions);
    const QStringList interactive =
        remote(QStringLiteral("box"), QStringLiteral("me"), QStringLiteral("2222"), QStringLiteral("~/.ssh/id")).sshArguments(true);
    const QStringList want{"-tt", "-o", "BatchMode=no", "-o", "StrictHostKeyChecking=ask", "-o", "ConnectTimeout=10",
                           "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ForwardAgent=no",
                           "-o", "ClearAllForwardings=yes", "-o", "ControlMaster=no", "-o", "ControlPath=none",
                           "-l", "me", "-p", "2222", "-i", QDir::homePath() + "/.ssh/id", "-o", "IdentitiesOnly=yes"};
    EXPECT_EQ(interactive, want);
}

// ssh stands in for the remote side: it runs the remote command in a shell here, as the
// remote login session would, with the remote user's SHELL set or not.
TEST(RemoteDiscovery, RunsTheSearchInTheRemoteUsersShellAndKeepsRemotePaths)
{
    FakeHome home;
    FakePrograms programs;
    home.write(QStringLiteral(".local/bin/codex"), "#!/bin/sh\n", true);
    // Printed by the remote start-up files; a remote path is not checked here.
    const QByteArray startUp = "echo 'Last login: yesterday'\nprintf '@@mirelo-agent\\thermes\\t/remote/hermes\\n'\n";
    home.write(QStringLiteral(".bash_profile"), startUp);
    home.write(QStringLiteral(".profile"), startUp);
    const QByteArray forwardRemoteCommand = "printf '%s\\0' \"$@\" > \"$HOME/ssh-args\"\nfor last; do :; done\n";
    struct Case {
        const char *name;
        QByteArray shellSetup;
    };
    const Case cases[] = {
        {"the remote user's shell", "export SHELL=/bin/bash\n"},
        {"no SHELL falls back to sh", "unset SHELL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString ssh = programs.add(QStringLiteral("ssh"), forwardRemoteCommand + c.shellSetup + "exec /bin/sh -c \"$last\"\n");
        const auto found = runTask(discoverRemoteAgents(remote(QStringLiteral("box")), {}, ssh), 60s);
        const AgentPaths want{{AgentKind::codex, home.filePath(QStringLiteral(".local/bin/codex"))},
                              {AgentKind::hermes, QStringLiteral("/remote/hermes")}};
        EXPECT_EQ(found, want) << (found ? "" : found.error().message.toStdString());

        QList<QByteArray> arguments = home.read(QStringLiteral("ssh-args")).split('\0');
        arguments.removeLast();
        ASSERT_EQ(arguments.size(), batchOptions.size() + 2);
        EXPECT_EQ(arguments.at(batchOptions.size()), "box");
        EXPECT_TRUE(arguments.last().startsWith("exec \"${SHELL:-/bin/sh}\" -ilc '"));
    }
}

TEST(RemoteDiscovery, ChecksTheEntriesBeforeRunningAnything)
{
    const auto refused = runTask(discoverRemoteAgents(remote(QStringLiteral("-oProxyCommand=touch /tmp/x")), {},
                                                      QStringLiteral("/nonexistent/ssh")),
                                 10s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username."));
}
