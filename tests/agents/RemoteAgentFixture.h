// The remote agents' SSH connections with a fake ssh on PATH: it records its arguments and runs the
// remote command in a shell here, as the far side's login would, and that command starts a fake agent
// in the agent's folder.
#pragma once

#include "agents/RemoteAgent.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/RemoteAgentSession.h"

#include "FakeHome.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Run by the remote command: says where it runs, echoes one line and ends with status 7.
inline const QByteArray fakeRemoteAgent = R"(#!/bin/sh
printf 'agent ready in %s\n' "$PWD"
IFS= read -r line
printf 'agent got %s\n' "$line"
exit 7
)";

// ssh: keeps its arguments, then runs the remote command as the far side's sshd would.
inline const QByteArray fakeSsh = R"(printf '%s\0' "$@" > "$HOME/ssh-args"
for last; do :; done
export SHELL=/bin/sh
exec /bin/sh -c "$last"
)";

inline QString screenText(AgentTerminal *terminal)
{
    if (!terminal)
        return {};
    const auto all = terminal->emulator().selectAll();
    return all ? terminal->emulator().copyText(*all) : QString();
}

class RemoteAgentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home.write(QStringLiteral("bin/agent"), fakeRemoteAgent, true);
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
    RemoteAgentSessions sessions{QStringLiteral("/bin/sh"), ssh};
};
