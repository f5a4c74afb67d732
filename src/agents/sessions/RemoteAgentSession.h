// The interactive SSH connections to remote agents: one session per remote agent that was opened,
// each an ssh child on a pseudo-terminal of its own. The session owns that terminal and its screen and
// knows no view: a page attaches a view of its own to the terminal, follows `changed` and asks for a
// start or a stop, so a connection and its last screen outlive the page.
#pragma once

#include "agents/RemoteAgent.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class AgentTerminal;

class RemoteAgentSession : public QObject
{
    Q_OBJECT
public:
    struct Setup {
        // The ssh client. Never searched for on PATH: the path is the one that runs.
        QString ssh = QStringLiteral("/usr/bin/ssh");
        // The child's whole environment.
        QMap<QString, QString> environment;
    };

    RemoteAgentSession(RemoteAgent agent, Setup setup, QObject *parent = nullptr);
    // Hangs up a connection that still runs.
    ~RemoteAgentSession() override;

    // The record as it was when the session was made.
    const RemoteAgent &agent() const { return m_agent; }
    // The terminal of the current or the last connection; none before the first start.
    AgentTerminal *terminal() const;
    bool running() const { return m_running; }
    // The status of the last ssh that ended by itself; none after a signal or a stop.
    const std::optional<int> &exitStatus() const { return m_exitStatus; }
    // Why the last start failed.
    const std::optional<QString> &error() const { return m_error; }

    // Connects on a new terminal unless a connection runs; a record that cannot connect
    // starts nothing and leaves its sentence in `error`.
    void start();
    // Ends the connection; the terminal keeps its last screen.
    void stop();

signals:
    // `terminal`, `running`, `exitStatus` or `error` changed.
    void changed();

private:
    void terminalExited(const AgentTerminal *terminal, std::optional<int> status);
    void set(bool running, std::optional<int> exitStatus, std::optional<QString> error);

    RemoteAgent m_agent;
    Setup m_setup;
    QPointer<AgentTerminal> m_terminal;
    bool m_running = false;
    std::optional<int> m_exitStatus;
    std::optional<QString> m_error;
};

// The remote sessions of the run, one per agent id. A session lives until its agent leaves the list of
// remote agents (`keepOnly`), or until this goes; either hangs its connection up.
class RemoteAgentSessions : public QObject
{
    Q_OBJECT
public:
    // `shell` is the login shell whose child environment the connections get; `ssh` is the client to run.
    explicit RemoteAgentSessions(QString shell, QString ssh = QStringLiteral("/usr/bin/ssh"), QObject *parent = nullptr);
    ~RemoteAgentSessions() override;

    // The session kept for the agent, unchanged, running or not; else a new one, started.
    RemoteAgentSession *open(const RemoteAgent &agent);
    RemoteAgentSession *session(const QUuid &id) const { return m_sessions.value(id); }
    // Hangs up and drops the session of every agent that `remotes`, the list of remote agents as it is
    // now, no longer holds.
    void keepOnly(const QList<RemoteAgent> &remotes);
    // Hangs up every connection, as the application quits.
    void stopAll();

signals:
    void sessionsChanged();

private:
    QString m_shell;
    QString m_ssh;
    QMap<QUuid, RemoteAgentSession *> m_sessions;
};
