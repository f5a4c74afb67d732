// The session's exchanges with the server and with git: the reading state and the watch of the
// review's source.
#include "review/ReviewSession.h"

#include "git/Git.h"
#include "git/LocalRepository.h"
#include "git/PathBytes.h"
#include "review/RemoteReview.h"
#include "review/api/ReviewAPI.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// Protobuf string fields hold UTF-8, which is what fromStdString decodes.
QString fromServer(const std::string &value)
{
    return QString::fromStdString(value);
}

// Gives null for another kind of source. The pointer leads into the review passed in, so it must
// not be used after that review is replaced.
const ReviewSource::LocalFolder *localFolderOf(const Review &review)
{
    return std::get_if<ReviewSource::LocalFolder>(&review.source.value);
}

} // namespace

// Fetches the reading state kept for this review and revision, then applies it in order: revision
// ID, marks, marks carried from an earlier revision, and last the reading position. A review
// without a remote ID, or a failed load, leaves everything as it was.
QCoro::Task<> ReviewSession::loadReading()
{
    if (!m_sync || !m_review.remoteID)
        co_return;
    // The session can be destroyed while the load is under way. After each wait this pointer is
    // tested before a member is touched.
    const QPointer<ReviewSession> self(this);
    // The task is named before it is awaited, since g++ 12 destroys a temporary of a co_await
    // expression twice.
    auto loading = m_sync->load(*m_review.remoteID, m_review.revisionID);
    const auto state = co_await std::move(loading);
    if (!self || !state)
        co_return;
    const QString revision = fromServer(state->revision_id());
    // A review that does not know its revision yet takes the one the server answered for, so the
    // comparison below then matches.
    if (!m_review.revisionID && !revision.isEmpty()) {
        Review next = m_review;
        next.revisionID = revision;
        setReview(std::move(next));
    }
    // The shown revision may have changed during the wait, and block marks belong to one revision.
    // If the review shows r2 and the answer is for r1, the answer is dropped. Two missing IDs
    // count as equal.
    if (m_review.revisionID.value_or(QString()) != revision)
        co_return;

    QSet<QString> expanded;
    QSet<QString> kept;
    // One entry can carry both marks, so a block may land in both sets.
    for (const v1::BlockReading &reading : state->blocks()) {
        const QString id = blockIDFromRef(reading.block());
        if (reading.expanded())
            expanded.insert(id);
        if (reading.kept())
            kept.insert(id);
    }
    QSet<QString> read;
    for (const std::string &path : state->read_files())
        read.insert(fromServer(path));
    // The merge also gets the keys in m_touched, because the reader may have changed marks while
    // the load was running. Expanded and kept share one set of touched blocks, and read files have
    // their own.
    expanded = mergeMarks(expanded, m_expanded, m_touched.blocks);
    kept = mergeMarks(kept, m_kept, m_touched.blocks);
    read = mergeMarks(read, m_readFiles, m_touched.files);
    // The signal goes out only when a set really differs, so an answer that matches the present
    // marks causes no update in the views.
    if (expanded != m_expanded || kept != m_kept || read != m_readFiles) {
        m_expanded = std::move(expanded);
        m_kept = std::move(kept);
        m_readFiles = std::move(read);
        emit marksChanged();
    }

    if (!state->carried_from_revision_id().empty()) {
        const QString from = fromServer(state->carried_from_revision_id());
        // The earlier revision is named by the first seven characters of its head commit. When the
        // review's list does not hold it, a general phrase stands in.
        const auto earlier = std::ranges::find(m_review.revisions, from, &RevisionInfo::id);
        CarriedMarks carried{earlier == m_review.revisions.end() ? QStringLiteral("an earlier revision")
                                                                 : earlier->headSHA.left(7),
                             state->carried(), {}};
        for (const std::string &path : state->needs_second_read())
            carried.needsSecondRead.append(fromServer(path));
        m_carried = std::move(carried);
        emit marksChanged();
    }

    // The stored position is applied only while m_touched.position is unset, so that it does not
    // pull a reader away from a place already chosen. A block that no file of the review contains
    // leaves the selection alone.
    if (!m_touched.position && state->has_position()) {
        const QString id = blockIDFromRef(state->position());
        if (const FileChange *file = fileContaining(id))
            select(file->path, id);
    }
}

// Relies on the revision list being ordered newest first. With r3 and r2 listed, a review showing
// r2 gets r3, and one showing r3 gets nothing. The result is a copy, so callers can hold it across
// a wait while the list is replaced.
std::optional<RevisionInfo> ReviewSession::newerRevision() const
{
    if (m_review.revisions.isEmpty())
        return std::nullopt;
    const RevisionInfo &newest = m_review.revisions.first();
    if (m_review.revisionID == newest.id)
        return std::nullopt;
    return newest;
}

// Polls the job of the newest revision until its state is no longer active. Each round asks
// newerRevision again, so a revision that appears meanwhile is followed instead.
QCoro::Task<> ReviewSession::followNewerRevision(CancellationToken cancel)
{
    const QPointer<ReviewSession> self(this);
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        const std::optional<RevisionInfo> newer = newerRevision();
        if (!newer || !isActiveJob(newer->state))
            co_return;
        auto sleeping = sleep(newerRevisionInterval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!self || !slept)
            co_return;
        // The wait comes first in each round, so skipping the request here cannot turn into a busy
        // loop.
        if (!m_mainWindowVisible)
            continue;
        const ReviewAPI api(m_account);
        auto asking = api.getJob(newer->jobID);
        const auto job = co_await std::move(asking);
        if (!self)
            co_return;
        // A failed request is not reported. The stored state stays active, so the next round asks
        // again.
        if (!job)
            continue;
        // Copied after the wait, so that changes made to the review meanwhile are kept. The
        // revision is looked up by ID because the list may have been reloaded. Storing the new
        // state is what lets the loop end.
        Review next = m_review;
        const auto entry = std::ranges::find(next.revisions, newer->id, &RevisionInfo::id);
        if (entry != next.revisions.end()) {
            entry->state = job->state();
            setReview(std::move(next));
        }
    }
}

// Alternates a check and a wait until a check answers false, the wait is cut short or the session
// goes. A hidden window skips the check but keeps the rhythm.
QCoro::Task<> ReviewSession::watchSource(CancellationToken cancel)
{
    if (m_review.source.is<ReviewSource::Example>())
        co_return;
    const std::chrono::milliseconds interval =
        m_review.source.is<ReviewSource::PullRequest>() ? pullRequestWatchInterval : folderWatchInterval;
    const QPointer<ReviewSession> self(this);
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        if (m_mainWindowVisible) {
            auto checking = checkSource();
            const bool goOn = co_await std::move(checking);
            if (!self || !goOn)
                co_return;
        }
        auto sleeping = sleep(interval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!self || !slept)
            co_return;
    }
}

// Not a coroutine itself: it hands on the task of the check that fits the source.
QCoro::Task<bool> ReviewSession::checkSource()
{
    if (m_review.source.is<ReviewSource::PullRequest>())
        return checkPullRequestHead();
    return checkLocalHead();
}

// Asks the server for the pull request's head and updates the closed state, the revision list and
// the new commits notice. False ends the watch.
QCoro::Task<bool> ReviewSession::checkPullRequestHead()
{
    // Once the source is gone for this account, asking again would only be refused again.
    if (!m_review.remoteID || m_accessLost)
        co_return false;
    if (m_review.closedSource && m_review.closedSource->at)
        co_return false;
    const QPointer<ReviewSession> self(this);
    const ReviewAPI api(m_account);
    auto asking = api.pullRequestHead(*m_review.remoteID, m_review.revisionID);
    const auto head = co_await std::move(asking);
    if (!self)
        co_return false;
    // Only not_found is final. Other errors, such as a lost connection, answer true and are tried
    // again at the next interval.
    if (!head) {
        if (head.error().code == QLatin1String("not_found")) {
            setAccessLost(true);
            co_return false;
        }
        co_return true;
    }
    Review next = m_review;
    if (!head->open()) {
        next.closedSource = ClosedSource{head->merged(), timeFromMessage(head->has_closed_at(), head->closed_at())};
        setReview(std::move(next));
        setNewCommits(std::nullopt);
        co_return false;
    }
    next.closedSource.reset();
    setReview(std::move(next));
    const QString revision = fromServer(head->head_revision_id());
    // An unknown revision means the list is out of date, so it is reloaded before the notice that
    // names this revision is set.
    if (!revision.isEmpty() && !std::ranges::any_of(m_review.revisions, [&revision](const RevisionInfo &info) { return info.id == revision; })) {
        auto reloading = reloadRevisions();
        co_await std::move(reloading);
        if (!self)
            co_return false;
    }
    const QString sha = fromServer(head->head_sha());
    if (sha.isEmpty() || sha == m_review.headSHA)
        setNewCommits(std::nullopt);
    else
        setNewCommits(NewCommits{head->commits_ahead(), sha, revision.isEmpty() ? std::nullopt : std::optional(revision)});
    co_return true;
}

// Compares the commit the local branch points to now with the analysed head.
QCoro::Task<bool> ReviewSession::checkLocalHead()
{
    const ReviewSource::LocalFolder *folder = localFolderOf(m_review);
    if (!folder)
        co_return false;
    const QPointer<ReviewSession> self(this);
    const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
    const QString headRef = m_review.headRef;
    std::optional<QString> sha;
    if (!headRef.isEmpty() && !isOptionLike(headRef)) {
        auto resolving = repository.resolve(headRef);
        auto resolved = co_await std::move(resolving);
        if (!self)
            co_return false;
        if (resolved)
            sha = std::move(*resolved);
    }
    if (!sha || *sha == m_review.headSHA) {
        setNewCommits(std::nullopt);
        co_return true;
    }
    if (!m_newCommits || m_newCommits->headSHA != *sha) {
        // A head seen for the first time may already have a revision on the server.
        auto reloading = reloadRevisions();
        co_await std::move(reloading);
        if (!self)
            co_return false;
    }
    // One is the fallback when the commits cannot be counted, since the heads are already known to
    // differ. A count of 0 is raised to 1 as well.
    int count = 1;
    // The analysed head came from the server: it reaches git only as a commit name.
    if (isHexRevision(m_review.headSHA)) {
        auto counting = repository.commitCount(m_review.headSHA, *sha);
        const auto counted = co_await std::move(counting);
        if (!self)
            co_return false;
        if (counted)
            count = std::max(1, *counted);
    }
    const auto holder = std::ranges::find(m_review.revisions, *sha, &RevisionInfo::headSHA);
    setNewCommits(NewCommits{count, *sha, holder == m_review.revisions.end() ? std::nullopt : std::optional(holder->id)});
    co_return true;
}

// Takes only the revision list from the answer; the other fields of the shown review stay as they
// are. On failure the old list remains.
QCoro::Task<> ReviewSession::reloadRevisions()
{
    if (!m_review.remoteID)
        co_return;
    const QPointer<ReviewSession> self(this);
    const ReviewAPI api(m_account);
    auto reading = api.getReview(*m_review.remoteID, m_review.revisionID);
    const auto message = co_await std::move(reading);
    if (!self || !message)
        co_return;
    Review next = m_review;
    next.revisions = revisionsFromMessage(*message);
    setReview(std::move(next));
}
