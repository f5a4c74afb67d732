/*
 * Runs two polling loops for one review: one checks the source for a moved head or a closed pull
 * request, the other follows the server job of a newer revision. Each check answers whether the
 * source loop should go on, so a final state ends it while a passing failure does not. Nothing
 * found is stored here; it goes through the session's setters, and the next round reads it back
 * from there. Since a wait can outlast the session, code after a co_await must test the owner
 * pointer before using m_session or this object.
 */
#include "review/ReviewSourceWatch.h"

#include "core/PathBytes.h"
#include "git/Git.h"
#include "git/LocalRepository.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "review/api/ReviewAPI.h"

#include <QPointer>

#include <algorithm>

// The session is also the QObject parent and so deletes this part, which is why a plain reference
// is enough.
ReviewSourceWatch::ReviewSourceWatch(ReviewSession &session)
    : QObject(&session)
    , m_session(session)
{
}

// Every exchange below guards on the session: this part goes with it, after its fields are gone.
QCoro::Task<> ReviewSourceWatch::followNewerRevision(CancellationToken cancel)
{
    const QPointer<ReviewSession> owner(&m_session);
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        // Read anew in each round. The loop ends when the newest revision is the one shown or its
        // job has settled, and that state arrives through setReview below.
        const std::optional<RevisionInfo> newer = m_session.newerRevision();
        if (!newer || !isActiveJob(newer->state))
            co_return;
        auto sleeping = m_session.sleep(newerRevisionInterval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!owner || !slept)
            co_return;
        if (!m_session.isMainWindowVisible())
            continue;
        // Built anew for each request, so it uses the account store the session has at that
        // moment.
        const ReviewAPI api(m_session.account());
        auto asking = api.getJob(newer->jobID);
        const auto job = co_await std::move(asking);
        if (!owner)
            co_return;
        if (!job)
            continue;
        Review next = m_session.review();
        // The list may have been replaced during the request. If the revision is no longer in it,
        // the answer is dropped.
        const auto entry = std::ranges::find(next.revisions, newer->id, &RevisionInfo::id);
        if (entry != next.revisions.end()) {
            entry->state = job->state();
            m_session.setReview(std::move(next));
        }
    }
}

QCoro::Task<> ReviewSourceWatch::watch(CancellationToken cancel)
{
    if (m_session.review().source.is<ReviewSource::Example>())
        co_return;
    // Chosen once, before the loop, from the kind of source.
    const std::chrono::milliseconds interval =
        m_session.review().source.is<ReviewSource::PullRequest>() ? pullRequestInterval : folderInterval;
    const QPointer<ReviewSession> owner(&m_session);
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        // While the window is hidden no check is made, so after it is shown again up to one
        // interval passes before the next one.
        if (m_session.isMainWindowVisible()) {
            auto checking = check();
            const bool goOn = co_await std::move(checking);
            if (!owner || !goOn)
                co_return;
        }
        auto sleeping = m_session.sleep(interval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!owner || !slept)
            co_return;
    }
}

QCoro::Task<bool> ReviewSourceWatch::check()
{
    if (m_session.review().source.is<ReviewSource::PullRequest>())
        return checkPullRequestHead();
    return checkLocalHead();
}

QCoro::Task<bool> ReviewSourceWatch::checkPullRequestHead()
{
    // Once the source is gone for this account, asking again would only be refused again.
    if (!m_session.review().remoteID || m_session.accessLost())
        co_return false;
    // A closing time marks the closed state as complete, so no further request is needed. A closed
    // source recorded without a time does not stop here.
    if (m_session.review().closedSource && m_session.review().closedSource->at)
        co_return false;
    const QPointer<ReviewSession> owner(&m_session);
    const ReviewAPI api(m_session.account());
    auto asking = api.pullRequestHead(*m_session.review().remoteID, m_session.review().revisionID);
    const auto head = co_await std::move(asking);
    if (!owner)
        co_return false;
    if (!head) {
        if (head.error().code == QLatin1String("not_found")) {
            m_session.setAccessLost(true);
            co_return false;
        }
        co_return true;
    }
    // The copy is taken after the wait, so the update builds on the review as it is now and not as
    // it was when the request left.
    Review next = m_session.review();
    if (!head->open()) {
        next.closedSource = ClosedSource{head->merged(), timeFromMessage(head->has_closed_at(), head->closed_at())};
        m_session.setReview(std::move(next));
        // New commits on a closed pull request are no longer announced, and the false below ends
        // the watch.
        m_session.setNewCommits(std::nullopt);
        co_return false;
    }
    // An open answer also clears a closed state recorded earlier, so a reopened pull request is
    // shown as open.
    next.closedSource.reset();
    m_session.setReview(std::move(next));
    const QString revision = QString::fromStdString(head->head_revision_id());
    // If the reload fails, the notice below still carries the revision ID, and the next check
    // finds it missing and reloads again.
    if (!revision.isEmpty() && !std::ranges::any_of(m_session.review().revisions, [&revision](const RevisionInfo &info) { return info.id == revision; })) {
        auto reloading = reloadRevisions();
        co_await std::move(reloading);
        if (!owner)
            co_return false;
    }
    const QString sha = QString::fromStdString(head->head_sha());
    // An empty head counts as nothing new. The comparison uses the review's present head, which
    // may have changed during the waits.
    if (sha.isEmpty() || sha == m_session.review().headSHA)
        m_session.setNewCommits(std::nullopt);
    else
        m_session.setNewCommits(NewCommits{head->commits_ahead(), sha, revision.isEmpty() ? std::nullopt : std::optional(revision)});
    co_return true;
}

QCoro::Task<bool> ReviewSourceWatch::checkLocalHead()
{
    // Points into the session's review, so it is used only before the first wait.
    const auto *folder = std::get_if<ReviewSource::LocalFolder>(&m_session.review().source.value);
    if (!folder)
        co_return false;
    const QPointer<ReviewSession> owner(&m_session);
    const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
    const QString headRef = m_session.review().headRef;
    std::optional<QString> sha;
    // A name that git could read as an option is never handed to it. The commit then stays
    // unknown, which is treated like an unchanged head.
    if (!headRef.isEmpty() && !isOptionLike(headRef)) {
        auto resolving = repository.resolve(headRef);
        auto resolved = co_await std::move(resolving);
        if (!owner)
            co_return false;
        if (resolved)
            sha = std::move(*resolved);
    }
    // An unresolved branch clears the notice but keeps the watch going, since the branch may
    // resolve at a later check.
    if (!sha || *sha == m_session.review().headSHA) {
        m_session.setNewCommits(std::nullopt);
        co_return true;
    }
    // Saves requests: when head B is found, the first check reloads the list, and later checks
    // that still find B skip it because the notice already names B.
    if (!m_session.newCommits() || m_session.newCommits()->headSHA != *sha) {
        // A head seen for the first time may already have a revision on the server.
        auto reloading = reloadRevisions();
        co_await std::move(reloading);
        if (!owner)
            co_return false;
    }
    int count = 1;
    // The analysed head came from the server: it reaches git only as a commit name.
    if (isHexRevision(m_session.review().headSHA)) {
        auto counting = repository.commitCount(m_session.review().headSHA, *sha);
        const auto counted = co_await std::move(counting);
        if (!owner)
            co_return false;
        if (counted)
            count = std::max(1, *counted);
    }
    // Links the notice to a revision only when one was made for exactly this commit.
    const auto holder = std::ranges::find(m_session.review().revisions, *sha, &RevisionInfo::headSHA);
    m_session.setNewCommits(NewCommits{count, *sha, holder == m_session.review().revisions.end() ? std::nullopt : std::optional(holder->id)});
    co_return true;
}

// Replaces the revision list alone, on a copy of the review taken after the answer came.
QCoro::Task<> ReviewSourceWatch::reloadRevisions()
{
    if (!m_session.review().remoteID)
        co_return;
    const QPointer<ReviewSession> owner(&m_session);
    const ReviewAPI api(m_session.account());
    auto reading = api.getReview(*m_session.review().remoteID, m_session.review().revisionID);
    const auto message = co_await std::move(reading);
    if (!owner || !message)
        co_return;
    Review next = m_session.review();
    next.revisions = revisionsFromMessage(*message);
    m_session.setReview(std::move(next));
}

#include "moc_ReviewSourceWatch.cpp"
