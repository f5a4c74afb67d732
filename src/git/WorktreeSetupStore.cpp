/*
 * Loads the stored setups into a map at construction, writes the whole map back on each change,
 * and drives at most one setup run per ticket as a coroutine. startRun books the run in m_runs
 * before launching it, and either the end of the run or cancelRun takes the entry out again. Each
 * run carries its own id and cancellation token, so a cancelled run that is still winding down
 * leaves its successor's entry alone.
 */
#include "git/WorktreeSetupStore.h"

#include "core/UserDefaults.h"

#include <QJsonObject>

WorktreeSetupStore::WorktreeSetupStore(UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Each entry decodes on its own, so one damaged record costs only itself.
    const QJsonObject stored = m_defaults->json(defaultsKey).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().isObject())
            continue;
        if (auto setup = WorktreeSetup::fromJson(it.value().toObject()))
            m_setups.insert(it.key(), std::move(*setup));
    }
}

WorktreeSetupStore::~WorktreeSetupStore()
{
    for (const Run &running : std::as_const(m_runs))
        running.cancellation.cancel();
}

std::optional<WorktreeSetup> WorktreeSetupStore::setup(const QUrl &repository) const
{
    const auto found = m_setups.constFind(WorktreeSetup::key(repository));
    if (found == m_setups.cend())
        return std::nullopt;
    return *found;
}

void WorktreeSetupStore::setSetup(const WorktreeSetup &setup, const QUrl &repository)
{
    const QString key = WorktreeSetup::key(repository);
    if (setup.isEmpty())
        m_setups.remove(key);
    else
        m_setups.insert(key, setup);
    save();
    Q_EMIT setupsChanged();
}

bool WorktreeSetupStore::startRun(const QString &ticket, QList<SetupTarget> targets, QString shell)
{
    if (m_runs.contains(ticket))
        return false;
    const Run started{m_nextRun++, CancellationToken{}};
    // Must come before run(), which executes at once up to its first suspension and could already
    // look for this entry to remove it.
    m_runs.insert(ticket, started);
    Q_EMIT runsChanged();
    run(ticket, started.id, std::move(targets), std::move(shell), started.cancellation);
    return true;
}

void WorktreeSetupStore::cancelRun(const QString &ticket)
{
    const auto found = m_runs.constFind(ticket);
    if (found == m_runs.cend())
        return;
    // Cancelled before the removal, which invalidates `found`. With the entry gone, startRun
    // accepts the ticket again even while the old coroutine is still finishing.
    found->cancellation.cancel();
    m_runs.remove(ticket);
    Q_EMIT runsChanged();
}

QCoro::Task<> WorktreeSetupStore::run(QString ticket, quint64 id, QList<SetupTarget> targets, QString shell,
                                      CancellationToken cancellation)
{
    const OwnerGuard guard(this);
    // A copy, so setups edited during the run do not affect it.
    const QHash<QString, WorktreeSetup> setups = m_setups;
    const SetupTranscript transcript(
        this, [this, ticket](const QString &title) { Q_EMIT setupStepStarted(ticket, title); },
        [this, ticket](const SetupNote &note) { Q_EMIT setupNoted(ticket, note); });
    co_await runWorktreeSetups(std::move(targets), setups, std::move(shell), transcript, cancellation);
    // The store may be destroyed during the await, so no member may be touched before this check.
    if (!guard.alive())
        co_return;
    // A cancelled run may already have made way for a newer one of the same ticket.
    const auto found = m_runs.constFind(ticket);
    if (found != m_runs.cend() && found->id == id) {
        m_runs.remove(ticket);
        Q_EMIT runsChanged();
    }
}

void WorktreeSetupStore::save()
{
    QJsonObject stored;
    for (auto it = m_setups.cbegin(); it != m_setups.cend(); ++it)
        stored.insert(it.key(), it->toJson());
    m_defaults->setJson(defaultsKey, stored);
}

#include "moc_WorktreeSetupStore.cpp"
