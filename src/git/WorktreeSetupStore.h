#pragma once

#include "core/Async.h"
#include "git/WorktreeSetup.h"

#include <QHash>
#include <QObject>

class UserDefaults;

// The worktree setups of the user's repositories, kept under "worktreeSetups",
// and the setup runs of tickets, at most one per ticket.
class WorktreeSetupStore : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultsKey = QStringLiteral("worktreeSetups");

    explicit WorktreeSetupStore(UserDefaults *defaults, QObject *parent = nullptr);
    // Cancels the running setups: their commands stop and they report nothing more.
    ~WorktreeSetupStore() override;

    // Keyed by WorktreeSetup::key of the repository folder.
    const QHash<QString, WorktreeSetup> &setups() const { return m_setups; }
    std::optional<WorktreeSetup> setup(const QUrl &repository) const;
    // An empty setup removes the repository's entry.
    void setSetup(const WorktreeSetup &setup, const QUrl &repository);

    // Starts the setup run of `ticket` unless one is running; returns whether it
    // started. The run reports through setupStepStarted and setupNoted.
    bool startRun(const QString &ticket, QList<SetupTarget> targets, QString shell);
    bool isRunning(const QString &ticket) const { return m_runs.contains(ticket); }
    // Stops the ticket's run; the worktrees it had not reached are skipped.
    void cancelRun(const QString &ticket);

Q_SIGNALS:
    void setupsChanged();
    void runsChanged();
    // The heading of one worktree's setup in the ticket's transcript.
    void setupStepStarted(const QString &ticket, const QString &title);
    void setupNoted(const QString &ticket, const SetupNote &note);

private:
    struct Run {
        quint64 id = 0;
        CancellationToken cancellation;
    };

    QCoro::Task<> run(QString ticket, quint64 id, QList<SetupTarget> targets, QString shell,
                      CancellationToken cancellation);
    void save();

    UserDefaults *m_defaults;
    QHash<QString, WorktreeSetup> m_setups;
    QHash<QString, Run> m_runs;
    quint64 m_nextRun = 1;
};
