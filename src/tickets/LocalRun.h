// One approved plan run on this computer: the worktree's commands in the user's login shell, on a
// terminal of their own that the ticket page shows and the user can type into. A run belongs to the
// running application alone: nothing of it is kept, and it is stopped when the application quits.
// Main thread only.
#pragma once

#include "core/Async.h"
#include "tickets/LocalRunPlan.h"
#include "tickets/TicketRef.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AgentTerminal;

struct LocalRunTiming {
    // How long a run ended by force has between SIGTERM and SIGKILL.
    std::chrono::milliseconds killGrace = std::chrono::seconds(5);
};

class LocalRun : public QObject
{
    Q_OBJECT
public:
    struct State {
        enum class Kind { running, stopping, ended };
        Kind kind = Kind::ended;
        // For an ended run: the shell's exit status when it exited by itself; none when it was ended
        // by force or by a signal, did not start, or never ran.
        std::optional<int> status;

        bool operator==(const State &) const = default;
        static State running() { return {Kind::running, std::nullopt}; }
        static State stopping() { return {Kind::stopping, std::nullopt}; }
        static State ended(std::optional<int> status = std::nullopt) { return {Kind::ended, status}; }
    };

    using Timing = LocalRunTiming;

    // A run that has not started: ended without a status and without a terminal.
    LocalRun(TicketRef ref, LocalRunPlan plan, QString shell, Timing timing = {}, QObject *parent = nullptr);
    ~LocalRun() override;

    const QUuid &id() const { return m_id; }
    const TicketRef &ref() const { return m_ref; }
    const LocalRunPlan &plan() const { return m_plan; }
    const State &state() const { return m_state; }
    // The terminal of the latest start: replaced by the next one and kept after the end, so that an
    // ended run still shows its last output.
    AgentTerminal *terminal() const;
    const QString &shell() const { return m_shell; }

    // Starts the commands on a new terminal; a run that is running or stopping is left alone. A
    // terminal that cannot be made leaves the run ended without a status, ready to start again.
    void start();
    // Interrupts the commands as Control-C on their terminal does and waits up to `limit` for them to
    // end, or until `forceNow` fires; what still runs then is ended by force. Returns at once unless
    // the run is running.
    QCoro::Task<> stop(std::chrono::milliseconds limit, CancellationToken forceNow = {});
    // The last `lines` lines of the terminal's text that are not blank at its end.
    QString output(int lines) const;

    // The address's host (without brackets) and port, as "localhost:5173"; none without an address.
    std::optional<QString> address() const;
    // "Running", "Running · localhost:5173", "Stopping", "Stopped", "Ended", "Ended · exit status 1".
    QString statusText() const;

    // The shell text that runs the plan: the agent folders on PATH, into the worktree, the commands.
    static QString commandText(const LocalRunPlan &plan);
    // The login shell's argument vector for `commandText`, element 0 included.
    static QStringList shellArguments(const QString &shell, const QString &commandText);

signals:
    void stateChanged();
    void terminalChanged();

private:
    void setState(State state);
    void terminalExited(const QPointer<AgentTerminal> &terminal, std::optional<int> status);

    QUuid m_id;
    TicketRef m_ref;
    LocalRunPlan m_plan;
    QString m_shell;
    Timing m_timing;
    State m_state = State::ended();
    QPointer<AgentTerminal> m_terminal;
};
