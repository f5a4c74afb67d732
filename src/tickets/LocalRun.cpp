#include "tickets/LocalRun.h"

#include "agents/sessions/AgentTerminal.h"
#include "core/Async.h"
#include "core/Blanks.h"
#include "process/LoginShell.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

LocalRun::LocalRun(TicketRef ref, LocalRunPlan plan, QString shell, Timing timing, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_ref(std::move(ref))
    , m_plan(std::move(plan))
    , m_shell(std::move(shell))
    , m_timing(timing)
{
}

LocalRun::~LocalRun() = default;

AgentTerminal *LocalRun::terminal() const
{
    return m_terminal;
}

QString LocalRun::commandText(const LocalRunPlan &plan)
{
    // The commands are the agent's shell text, approved as shown: they go in unquoted.
    return agentPathExport() + QStringLiteral("cd -- ") + shellQuoted(plan.worktree) + QStringLiteral(" && ")
           + plan.commands.join(QStringLiteral(" && "));
}

QStringList LocalRun::shellArguments(const QString &shell, const QString &commandText)
{
    // A name starting with "-" is how a login shell is started from a terminal; interactive, so that
    // the user's shell set-up (version managers and the like) is there as in their own terminal.
    return {QLatin1Char('-') + QFileInfo(shell).fileName(), QStringLiteral("-l"), QStringLiteral("-i"),
            QStringLiteral("-c"), commandText};
}

void LocalRun::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void LocalRun::start()
{
    if (m_state.kind != State::Kind::ended)
        return;
    AgentTerminal::Launch launch;
    launch.program = m_shell;
    launch.arguments = shellArguments(m_shell, commandText(m_plan));
    launch.environment = childEnvironment(m_shell);
    launch.directory = m_plan.worktree;
    launch.stopGrace = m_timing.killGrace;
    const std::expected<AgentTerminal *, TerminalStartError> started = AgentTerminal::start(std::move(launch), this);

    // The earlier terminal goes; a view that still shows it lets go of it through its guard.
    if (AgentTerminal *earlier = m_terminal)
        earlier->deleteLater();
    m_terminal = started ? *started : nullptr;
    emit terminalChanged();
    if (!started) {
        // The reason is the system's (no pseudo-terminal left, no process); the user can try again.
        setState(State::ended());
        return;
    }
    setState(State::running());
    const QPointer<AgentTerminal> terminal(*started);
    const QPointer<LocalRun> self(this);
    connect(*started, &AgentTerminal::exited, this, [self, terminal](std::optional<int> status) {
        if (self)
            self->terminalExited(terminal, status);
    });
}

void LocalRun::terminalExited(const QPointer<AgentTerminal> &terminal, std::optional<int> status)
{
    // An earlier start's terminal ending late says nothing about this one.
    if (!terminal || terminal != m_terminal)
        return;
    if (m_state.kind != State::Kind::ended)
        setState(State::ended(status));
}

QCoro::Task<> LocalRun::stop(std::chrono::milliseconds limit, CancellationToken forceNow)
{
    if (m_state.kind != State::Kind::running || !m_terminal)
        co_return;
    setState(State::stopping());
    const QPointer<AgentTerminal> terminal = m_terminal;
    // The terminal's line discipline turns it into SIGINT for the foreground job, as the user's own
    // Control-C would: a server gets the chance to end cleanly.
    if (terminal->isRunning())
        terminal->write(QByteArray(1, '\x03'));

    const QPointer<LocalRun> self(this);
    const QDeadlineTimer deadline(limit, Qt::PreciseTimer);
    while (self && m_state.kind == State::Kind::stopping && !deadline.hasExpired() && !forceNow.isCancelled()) {
        // The terminal's end moves the state on; the run's own end, the limit and the caller wake the wait too.
        const auto woken = std::make_shared<Latch>();
        Latch *wake = woken.get();
        connect(this, &LocalRun::stateChanged, wake, &Latch::release);
        connect(this, &QObject::destroyed, wake, &Latch::release, Qt::QueuedConnection);
        forceNow.onCancel(wake, [wake] { wake->release(); });
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
                           Qt::PreciseTimer, wake, [wake] { wake->release(); });
        co_await woken->wait();
    }
    if (!self || m_state.kind != State::Kind::stopping)
        co_return;
    // Ended by force: its later exit no longer reaches the run, which keeps the last output shown.
    if (terminal && terminal->isRunning())
        terminal->terminateSession();
    setState(State::ended());
}

QString LocalRun::output(int lines) const
{
    if (!m_terminal || lines <= 0)
        return {};
    QStringList all = m_terminal->emulator().copyText(std::nullopt).split(QLatin1Char('\n'));
    while (!all.isEmpty() && trimmedOfHorizontalSpace(all.last()).isEmpty())
        all.removeLast();
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

std::optional<QString> LocalRun::address() const
{
    if (!m_plan.url || m_plan.url->host().isEmpty())
        return std::nullopt;
    const int port = m_plan.url->port();
    return port < 0 ? m_plan.url->host() : m_plan.url->host() + QLatin1Char(':') + QString::number(port);
}

QString LocalRun::statusText() const
{
    switch (m_state.kind) {
    case State::Kind::running:
        if (const std::optional<QString> shown = address())
            return QStringLiteral("Running \u00B7 ") + *shown;
        return QStringLiteral("Running");
    case State::Kind::stopping:
        return QStringLiteral("Stopping");
    case State::Kind::ended:
        break;
    }
    if (!m_state.status)
        return QStringLiteral("Stopped");
    if (*m_state.status == 0)
        return QStringLiteral("Ended");
    return QStringLiteral("Ended \u00B7 exit status ") + QString::number(*m_state.status);
}

#include "moc_LocalRun.cpp"
