/*
 * Tracks the chosen repositories through the connections store and words the progress for the
 * sheet. start and retry each launch pass, which walks the rows, moves each waiting one through
 * tracking to tracked or failed, and then refreshes the store. The rows' steps and m_updating are
 * the whole state: counts, groups and texts are worked out from them on each call, and changed
 * tells the sheet to read them again. The run may be destroyed while pass is suspended, so after
 * each await pass asks its guard before it touches a member.
 */
#include "tracking/TrackRun.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace v1 = mirelo::v1;

namespace {

// Its own coroutine, so that nothing the run's end does can stop the store's refresh half-way.
QCoro::Task<> refreshStore(QPointer<ConnectionsStore> store)
{
    // The store can be destroyed while the last row's call is in flight, in which case there is
    // nothing to refresh.
    if (store)
        co_await store->refresh();
}

QString repositories(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 repository") : QStringLiteral("%1 repositories").arg(count);
}

} // namespace

TrackRun::TrackRun(ConnectionsStore &connections, std::vector<v1::Repository> chosen, QObject *parent)
    : QObject(parent)
    , m_connections(connections)
{
    m_rows.reserve(chosen.size());
    for (v1::Repository &repository : chosen)
        m_rows.push_back(Row{std::move(repository), Step::waiting, {}});
}

TrackRun::~TrackRun()
{
    // The pass may outlive the run in its suspended coroutine, and it holds its own copy of the
    // token.
    m_cancel.cancel();
}

qsizetype TrackRun::trackedCount() const
{
    return std::ranges::count_if(m_rows, [](const Row &row) { return row.step == Step::tracked; });
}

qsizetype TrackRun::failedCount() const
{
    return std::ranges::count_if(m_rows, [](const Row &row) { return row.step == Step::failed; });
}

// The pass awaits each answer before it takes the next row, so the first row found in the tracking
// step is the sole one. Between rows, during the refresh and after the end there is none.
std::optional<qsizetype> TrackRun::current() const
{
    const auto found = std::ranges::find_if(m_rows, [](const Row &row) { return row.step == Step::tracking; });
    if (found == m_rows.end())
        return std::nullopt;
    return found - m_rows.begin();
}

bool TrackRun::isFinished() const
{
    // During the refresh all rows may have their answer already, yet the run does not count as
    // finished, which also keeps retry from starting a second pass beside it. Rows left waiting by
    // stop keep it unfinished for good.
    return !m_updating && std::ranges::all_of(m_rows, [](const Row &row) {
        return row.step == Step::tracked || row.step == Step::failed;
    });
}

std::vector<std::vector<qsizetype>> TrackRun::groups() const
{
    std::vector<std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        const v1::Repository &repository = m_rows[i].repository;
        // Provider and owner must both match, so an owner of the same name at two hosts makes two
        // groups. Rows with owners A, B, A give {0, 2} and {1}. A group is created with one index,
        // so front() has something to return.
        const auto same = std::ranges::find_if(groups, [&](const std::vector<qsizetype> &group) {
            const v1::Repository &first = m_rows[group.front()].repository;
            return first.provider() == repository.provider() && first.owner() == repository.owner();
        });
        if (same == groups.end())
            groups.push_back({i});
        else
            same->push_back(i);
    }
    return groups;
}

void TrackRun::start()
{
    if (m_started)
        return;
    m_started = true;
    pass(m_cancel);
}

void TrackRun::retry()
{
    // Before start, and while a pass still has rows to send, some row is waiting or tracking, so
    // nothing happens here.
    if (!isFinished() || failedCount() == 0)
        return;
    // Tracked rows keep their step and the next pass skips them: with 3 tracked and 2 failed, two
    // calls are made.
    for (Row &row : m_rows) {
        if (row.step == Step::failed)
            row.step = Step::waiting;
    }
    ++m_attempt;
    // The pass of the previous attempt has ended; a fresh token keys the new one.
    m_cancel.cancel();
    m_cancel = CancellationToken();
    emit changed();
    pass(m_cancel);
}

void TrackRun::stop()
{
    m_cancel.cancel();
}

void TrackRun::setStep(qsizetype index, Step step)
{
    m_rows[index].step = step;
    emit changed();
}

QCoro::Task<> TrackRun::pass(CancellationToken cancel)
{
    const OwnerGuard guard(this);
    // Taken before the first await, because the reference in m_connections cannot be read once the
    // run is gone, while the refresh at the end still needs the store.
    const QPointer<ConnectionsStore> store(&m_connections);
    const qsizetype count = qsizetype(m_rows.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (m_rows[i].step != Step::waiting)
            continue;
        // Checked before the row changes its step, so a stopped run leaves its remaining rows
        // waiting.
        if (cancel.isCancelled())
            break;
        setStep(i, Step::tracking);
        // A copy in the coroutine's own frame: the row it comes from may be destroyed with the run
        // while the call is in flight.
        const v1::Repository repository = m_rows[i].repository;
        const auto tracked = co_await m_connections.setTracked(repository, true);
        // Leaves the loop rather than the coroutine, so the refresh below still takes place
        // without the run.
        if (!guard)
            break;
        if (tracked) {
            setStep(i, Step::tracked);
        } else {
            // The text is stored before setStep emits changed, so whoever reads the row on that
            // signal finds the failure together with its reason.
            m_rows[i].error = tracked.error().message;
            setStep(i, Step::failed);
        }
    }
    if (guard) {
        m_updating = true;
        emit changed();
    }
    // Uses the local pointer and no member, since the run may be gone here.
    co_await refreshStore(store);
    if (!guard)
        co_return;
    m_updating = false;
    emit changed();
    // The token is the one this pass began with. A stopped run ends without done even if every
    // call it made succeeded.
    if (!cancel.isCancelled() && failedCount() == 0)
        emit done();
}

QString TrackRun::caption() const
{
    return isFinished() ? QStringLiteral("NOT ALL TRACKED") : QStringLiteral("TRACKING REPOSITORIES");
}

QString TrackRun::title() const
{
    // Asked first, because isFinished is false during the refresh and the text would otherwise
    // fall back to "Tracking".
    if (m_updating)
        return QStringLiteral("Updating your tracked repositories");
    if (isFinished())
        return QStringLiteral("%1 of %2 repositories tracked").arg(trackedCount()).arg(m_rows.size());
    if (m_rows.size() == 1)
        return QStringLiteral("Tracking 1 repository");
    return QStringLiteral("Tracking %1 repositories").arg(m_rows.size());
}

QString TrackRun::subtitle() const
{
    if (m_updating)
        return QStringLiteral("Mirelo now checks your tracked repositories and counts their open pull requests.");
    if (isFinished()) {
        // In a finished run each row has either been tracked or failed, so the tracked ones are
        // exactly "the others". 5 rows with 2 failures read "Mirelo could not track 2
        // repositories. The other 3 are tracked."; with none tracked the second sentence is left
        // out.
        const qsizetype tracked = trackedCount();
        QString others;
        if (tracked == 1)
            others = QStringLiteral(" The other one is tracked.");
        else if (tracked > 1)
            others = QStringLiteral(" The other %1 are tracked.").arg(tracked);
        return QStringLiteral("Mirelo could not track ") + repositories(failedCount()) + QLatin1Char('.') + others;
    }
    const bool oneProvider = std::ranges::all_of(m_rows, [this](const Row &row) {
        return row.repository.provider() == m_rows.front().repository.provider();
    });
    // all_of is true for no rows at all, so the check for emptiness is what keeps front() from
    // being called on an empty vector.
    const QString host = oneProvider && !m_rows.empty() ? ConnectionLabels::provider(m_rows.front().repository.provider())
                                                        : QStringLiteral("its provider");
    return QStringLiteral("Mirelo checks each repository with %1 before it tracks it. This can take a minute.").arg(host);
}

QString TrackRun::counts() const
{
    const QString tracked = QStringLiteral("%1 of %2 tracked").arg(trackedCount()).arg(m_rows.size());
    if (failedCount() > 0)
        return tracked + QStringLiteral(" · %1 not tracked").arg(failedCount());
    return tracked;
}

QString TrackRun::footerNote() const
{
    if (m_updating)
        return QStringLiteral("You can close this window. Mirelo finishes the update without it.");
    if (isFinished())
        return QStringLiteral("Try Again tracks only the %1 that failed.")
            .arg(failedCount() == 1 ? QStringLiteral("repository") : QStringLiteral("repositories"));
    return QStringLiteral("If you stop, the repositories that are tracked stay tracked.");
}

QString TrackRun::checkingText(v1::Provider provider)
{
    return QStringLiteral("Checking with %1…").arg(ConnectionLabels::provider(provider));
}

#include "moc_TrackRun.cpp"
