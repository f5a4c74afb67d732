#include "agents/sessions/RemoteAgentSession.h"

#include "agents/sessions/AgentTerminal.h"
#include "process/LoginShell.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

RemoteAgentSession::RemoteAgentSession(RemoteAgent agent, Setup setup, QObject *parent)
    : QObject(parent)
    , m_agent(std::move(agent))
    , m_setup(std::move(setup))
{
}

// The terminal, a child of this, goes with it: closing its pseudo-terminal hangs ssh up.
RemoteAgentSession::~RemoteAgentSession() = default;

AgentTerminal *RemoteAgentSession::terminal() const
{
    return m_terminal.data();
}

void RemoteAgentSession::set(bool running, std::optional<int> exitStatus, std::optional<QString> error)
{
    if (running == m_running && exitStatus == m_exitStatus && error == m_error)
        return;
    m_running = running;
    m_exitStatus = exitStatus;
    m_error = std::move(error);
    emit changed();
}

void RemoteAgentSession::start()
{
    if (m_running)
        return;
    // The record comes from the settings file, which anything running as the user can edit.
    if (const auto valid = m_agent.validateForConnect(); !valid) {
        set(false, m_exitStatus, valid.error().message);
        return;
    }
    const std::expected<QString, AgentServerError> command = m_agent.remoteCommand({}, {});
    if (!command) {
        set(false, m_exitStatus, command.error().message);
        return;
    }
    // "--" ends ssh's options: the host, checked already, could never be read as one.
    const QStringList arguments = QStringList{m_setup.ssh} + m_agent.sshArguments(true)
                                  + QStringList{QStringLiteral("--"), m_agent.host, *command};

    // The earlier terminal may still hold an ssh that is being hung up; its end is ignored from now on.
    if (m_terminal)
        m_terminal->deleteLater();
    m_terminal = nullptr;
    m_running = true;
    m_exitStatus.reset();
    m_error.reset();
    const std::expected<AgentTerminal *, TerminalStartError> started = AgentTerminal::start(
        AgentTerminal::Launch{.program = m_setup.ssh,
                              .arguments = arguments,
                              .environment = m_setup.environment,
                              .directory = QDir::homePath(),
                              .stopGrace = TerminalProcess::kStopGrace},
        this);
    if (started) {
        m_terminal = *started;
        const QPointer<AgentTerminal> terminal(*started);
        connect(*started, &AgentTerminal::exited, this,
                [this, terminal](std::optional<int> status) { terminalExited(terminal.data(), status); });
    } else {
        const int code = started.error().code != 0 ? started.error().code : EIO;
        m_running = false;
        m_error = QString::fromLocal8Bit(std::strerror(code));
    }
    emit changed();
}

void RemoteAgentSession::stop()
{
    if (!m_running || !m_terminal)
        return;
    // Not running any more before the process is asked to end, so its end reports no status.
    set(false, m_exitStatus, m_error);
    m_terminal->terminate();
}

void RemoteAgentSession::terminalExited(const AgentTerminal *terminal, std::optional<int> status)
{
    // A terminal that a later start replaced ends without a say.
    if (terminal != m_terminal.data() || !m_running)
        return;
    set(false, status, m_error);
}

RemoteAgentSessions::RemoteAgentSessions(QString shell, QString ssh, QObject *parent)
    : QObject(parent)
    , m_shell(std::move(shell))
    , m_ssh(std::move(ssh))
{
}

RemoteAgentSessions::~RemoteAgentSessions()
{
    stopAll();
    qDeleteAll(m_sessions);
}

RemoteAgentSession *RemoteAgentSessions::open(const RemoteAgent &agent)
{
    if (RemoteAgentSession *kept = m_sessions.value(agent.id))
        return kept;
    RemoteAgentSession::Setup setup;
    setup.ssh = m_ssh;
    setup.environment = childEnvironment(m_shell);
    setup.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    setup.environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    auto *session = new RemoteAgentSession(agent, std::move(setup));
    m_sessions.insert(agent.id, session);
    emit sessionsChanged();
    session->start();
    return session;
}

void RemoteAgentSessions::stopAll()
{
    for (RemoteAgentSession *session : std::as_const(m_sessions))
        session->stop();
}

void RemoteAgentSessions::keepOnly(const QList<RemoteAgent> &remotes)
{
    bool dropped = false;
    for (auto entry = m_sessions.begin(); entry != m_sessions.end();) {
        const QUuid id = entry.key();
        if (std::ranges::any_of(remotes, [&id](const RemoteAgent &remote) { return remote.id == id; })) {
            ++entry;
            continue;
        }
        RemoteAgentSession *session = entry.value();
        entry = m_sessions.erase(entry);
        session->stop();
        // Later: a page that shows it may be the one whose menu removed the agent.
        session->deleteLater();
        dropped = true;
    }
    if (dropped)
        emit sessionsChanged();
}

#include "moc_RemoteAgentSession.cpp"
