/*
 * Runs the server's analysis of one session's review from the first upload to the settled result.
 * analyze creates the review on the server, poll asks for the job at intervals and hands each
 * record to apply, and a record that has ended with answers goes through finish, which reloads
 * them before the status changes. cancel feeds its answer into the same apply; retry restarts a
 * job and sends the code again if the server no longer has it. The review itself lives in the
 * session, so each change takes a copy, edits it and sets it back with no suspension in between.
 */
#include "review/ReviewAnalysisJob.h"

#include "core/PathBytes.h"
#include "git/Git.h"
#include "git/LocalRepository.h"
#include "git/ReviewRequest.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "review/api/ReviewAPI.h"
#include "review/model/ReviewAnalysis.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <tuple>

namespace v1 = mirelo::v1;

namespace {

const QString nothingToAnalyze = QStringLiteral(
    "Nothing in this comparison can be analyzed: no TypeScript or JavaScript file within the limits.");
// These two stand in for an empty message in the job record; a text from the server wins.
const QString failedWithoutMessage = QStringLiteral("The analysis failed. No code was collapsed.");
const QString partialWithoutMessage = QStringLiteral("Some blocks were not classified. They stay visible.");
const QString commitsGone = QStringLiteral(
    "The folder no longer holds the commits of this analysis. Choose a clone with both commits, then retry.");

// The folder of a review made from a local clone.
const ReviewSource::LocalFolder *sourceFolder(const Review &review)
{
    // Null for a review from another source. The pointer reaches into the review, so it must be
    // fetched again after a suspension or a setReview.
    return std::get_if<ReviewSource::LocalFolder>(&review.source.value);
}

} // namespace

ReviewAnalysisJob::ReviewAnalysisJob(ReviewSession &session)
    : QObject(&session)
    , m_session(session)
{
}

void ReviewAnalysisJob::setJob(v1::Job job)
{
    // Compared by serialized bytes so that polls bringing the same record do not emit the signal
    // again.
    if (m_job && m_job->SerializeAsString() == job.SerializeAsString())
        return;
    m_job = std::move(job);
    emit jobChanged();
}

void ReviewAnalysisJob::setAnalysis(AnalysisStatus analysis)
{
    Review next = m_session.review();
    next.analysis = std::move(analysis);
    m_session.setReview(std::move(next));
}

void ReviewAnalysisJob::reportFailure(const ServerError &error)
{
    // A used-up limit is passed on as its own notice, so the server state is cleared without an
    // error text.
    if (error.code == QLatin1String("resource_exhausted")) {
        m_session.setLimitReached(error.message);
        m_session.setServerState(false, std::nullopt);
        return;
    }
    m_session.setServerState(false, error.message);
}

// Every exchange below guards on the session: this part goes with it, after its fields are gone.
QCoro::Task<> ReviewAnalysisJob::analyze()
{
    const ReviewSource::LocalFolder *folder = sourceFolder(m_session.review());
    // One exchange at a time: a second press while the first is under way would create a second review.
    if (!folder || m_session.serverBusy())
        co_return;
    if (m_session.review().analyzableFileCount() == 0) {
        m_session.setServerMessage(nothingToAnalyze);
        co_return;
    }
    const QPointer<ReviewSession> owner(&m_session);
    // Set before the first suspension so that a second press finds the session busy. Each later
    // exit with the session still alive has to clear it again.
    m_session.setServerState(true, std::nullopt);
    const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
    auto building = createReviewRequest(repository, m_session.review());
    auto request = co_await std::move(building);
    if (!owner)
        co_return;
    if (!request) {
        m_session.setServerState(false, request.error().message());
        co_return;
    }
    const ReviewAPI api(m_session.account());
    auto creating = api.createReview(std::move(*request));
    const auto created = co_await std::move(creating);
    if (!owner)
        co_return;
    if (!created) {
        reportFailure(created.error());
        co_return;
    }
    Review next = m_session.review();
    next.remoteID = QString::fromStdString(created->review_id());
    const Account *signedIn = m_session.account() ? m_session.account()->account() : nullptr;
    next.workspaceID = signedIn ? signedIn->workspaceID : std::nullopt;
    if (!created->job_id().empty()) {
        next.jobID = QString::fromStdString(created->job_id());
        // The counts are unknown until the first poll, hence 0 of 0 blocks. Running is set before
        // the busy flag is cleared, so canRetry does not turn true in between.
        next.analysis = {AnalysisStatus::Running{0, 0, true}};
        m_session.setReview(std::move(next));
        m_session.setServerState(false, std::nullopt);
        co_return;
    }
    // Stored before asking further, so the server's id is kept even if the next calls fail.
    m_session.setReview(std::move(next));

    // The server started no job: the revision that holds this head may already be analysed.
    auto reading = api.getReview(*m_session.review().remoteID, std::nullopt);
    const auto message = co_await std::move(reading);
    if (!owner)
        co_return;
    if (!message) {
        reportFailure(message.error());
        co_return;
    }
    next = m_session.review();
    // Without a matching head the revision stays none and reload asks for the review without
    // naming one.
    next.revisionID.reset();
    for (const v1::Revision &revision : message->revisions()) {
        if (QString::fromStdString(revision.head_sha()) == next.headSHA) {
            next.revisionID = QString::fromStdString(revision.id());
            break;
        }
    }
    m_session.setReview(std::move(next));
    auto reloading = reload();
    const auto reloaded = co_await std::move(reloading);
    if (!owner)
        co_return;
    if (!reloaded) {
        reportFailure(reloaded.error());
        co_return;
    }
    // An empty result means there was nothing to load. The job and status are set only after
    // reload has merged the answers.
    if (*reloaded) {
        next = m_session.review();
        std::tie(next.jobID, next.analysis) = remoteAnalysis(**reloaded);
        m_session.setReview(std::move(next));
    }
    m_session.setServerState(false, std::nullopt);
}

QCoro::Task<std::expected<std::optional<v1::Review>, ServerError>> ReviewAnalysisJob::reload()
{
    // Nothing on the server yet is a success with no message, not an error.
    if (!m_session.review().remoteID)
        co_return std::optional<v1::Review>();
    const QPointer<ReviewSession> owner(&m_session);
    const ReviewAPI api(m_session.account());
    auto reading = api.getReview(*m_session.review().remoteID, m_session.review().revisionID);
    auto message = co_await std::move(reading);
    if (!owner)
        co_return std::unexpected(ServerError::unavailable());
    if (!message)
        co_return std::unexpected(message.error());
    Review next = m_session.review();
    applyAnalysis(next, *message);
    next.revisions = revisionsFromMessage(*message);
    m_session.setReview(std::move(next));
    m_session.setShowInspector(true);
    // A block already chosen for inspection is kept; otherwise the first judged block in file
    // order is opened.
    if (!m_session.inspectedBlockID()) {
        for (const FileChange &file : m_session.review().files) {
            const auto judged = std::ranges::find_if(file.blocks, [](const Block &block) { return block.judgment.has_value(); });
            if (judged != file.blocks.end()) {
                m_session.setInspectedBlockID(judged->id);
                break;
            }
        }
    }
    co_return std::optional(std::move(*message));
}

QCoro::Task<std::expected<bool, ServerError>> ReviewAnalysisJob::apply(v1::Job job)
{
    using S = AnalysisStatus;
    const Review &review = m_session.review();
    // The result tells poll what to do: true ends it, false asks again, an error is shown and
    // asked again. A record of another job changes nothing.
    if (!review.jobID || QString::fromStdString(job.id()) != *review.jobID)
        co_return false;
    // A late record must not bring a settled analysis back: if cancel has settled it while a
    // poll's answer still says analysing, that answer is dropped and the poll ends.
    if (isActiveJob(job.state()) && !review.analysis.is<S::Running>())
        co_return true;
    setJob(job);
    // Filled in before finish, because reload asks for the review by this revision.
    if (!m_session.review().revisionID && !job.revision_id().empty()) {
        Review next = m_session.review();
        next.revisionID = QString::fromStdString(job.revision_id());
        m_session.setReview(std::move(next));
    }
    const QString message = QString::fromStdString(job.message());
    switch (job.state()) {
    case v1::JOB_STATE_QUEUED:
    case v1::JOB_STATE_PREPARING:
        // With 40 blocks this shows 0 of 40, still preparing; once analysing, 12 done shows 12 of
        // 40 with the flag off.
        setAnalysis({S::Running{0, job.blocks_total(), true}});
        co_return false;
    case v1::JOB_STATE_ANALYZING:
        setAnalysis({S::Running{job.blocks_done(), job.blocks_total(), false}});
        co_return false;
    case v1::JOB_STATE_FAILED:
        setAnalysis({S::Failed{message.isEmpty() ? failedWithoutMessage : message}});
        co_return true;
    case v1::JOB_STATE_COMPLETE:
    case v1::JOB_STATE_PARTIAL:
    case v1::JOB_STATE_CANCELED: {
        // Worked out before the job is moved into finish, since the canceled text reads its
        // counts.
        const AnalysisStatus settled = job.state() == v1::JOB_STATE_COMPLETE  ? S{S::Complete{}}
                                     : job.state() == v1::JOB_STATE_PARTIAL ? S{S::Partial{message.isEmpty() ? partialWithoutMessage : message}}
                                                                            : S{S::Canceled{canceledAnalysisText(job)}};
        auto finishing = finish(std::move(job), settled);
        const auto finished = co_await std::move(finishing);
        if (!finished)
            co_return std::unexpected(finished.error());
        co_return true;
    }
    default:
        co_return false;
    }
}

QCoro::Task<std::expected<void, ServerError>> ReviewAnalysisJob::finish(v1::Job job, AnalysisStatus settled)
{
    const QPointer<ReviewSession> owner(&m_session);
    Review next = m_session.review();
    // Without an update time from the server, this machine's clock stands in.
    next.analyzedAt = job.has_updated_at() ? timeFromMessage(true, job.updated_at()) : QDateTime::currentDateTimeUtc();
    m_session.setReview(std::move(next));
    // A failed reload leaves the analysis running, so the next poll applies the same record again.
    auto reloading = reload();
    const auto reloaded = co_await std::move(reloading);
    if (!owner)
        co_return std::unexpected(ServerError::unavailable());
    if (!reloaded)
        co_return std::unexpected(reloaded.error());
    // Loaded before the status settles, and its outcome is not checked: missing reading state does
    // not hold the result back.
    auto loading = m_session.reading().load();
    co_await std::move(loading);
    if (!owner)
        co_return std::unexpected(ServerError::unavailable());
    // Comes last: while the status is Running, a failed step can be repeated by the next poll.
    setAnalysis(std::move(settled));
    co_return {};
}

QCoro::Task<> ReviewAnalysisJob::poll(CancellationToken cancel)
{
    if (!m_session.review().jobID)
        co_return;
    // This run asks for the job it started with, even if the review moves on to another.
    const QString jobID = *m_session.review().jobID;
    // Starts only for a running analysis and ends when it settles, so a retried job needs a new
    // call.
    if (!m_session.review().analysis.is<AnalysisStatus::Running>() || cancel.isCancelled())
        co_return;
    const QPointer<ReviewSession> owner(&m_session);
    for (;;) {
        // A hidden window skips the request but not the sleep, so asking resumes at the next
        // interval after it is visible again.
        if (m_session.isMainWindowVisible()) {
            const ReviewAPI api(m_session.account());
            auto asking = api.getJob(jobID);
            auto record = co_await std::move(asking);
            if (!owner)
                co_return;
            if (!record) {
                m_session.setServerMessage(record.error().message);
            } else {
                auto applying = apply(std::move(*record));
                const auto done = co_await std::move(applying);
                if (!owner)
                    co_return;
                // An error from apply keeps the loop alive, so the reload is tried again with the
                // next record; a good answer clears the earlier message.
                if (!done)
                    m_session.setServerMessage(done.error().message);
                else if (*done)
                    co_return;
                else
                    m_session.setServerMessage(std::nullopt);
            }
        }
        auto sleeping = m_session.sleep(pollInterval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!owner || !slept || cancel.isCancelled())
            co_return;
    }
}

QCoro::Task<> ReviewAnalysisJob::cancel()
{
    if (!m_session.review().jobID)
        co_return;
    const QPointer<ReviewSession> owner(&m_session);
    const ReviewAPI api(m_session.account());
    auto canceling = api.cancelJob(*m_session.review().jobID);
    auto record = co_await std::move(canceling);
    if (!owner)
        co_return;
    if (!record) {
        m_session.setServerMessage(record.error().message);
        co_return;
    }
    // Taken through apply as a polled record is, so a canceled job also loads the answers it kept.
    auto applying = apply(std::move(*record));
    const auto applied = co_await std::move(applying);
    if (owner && !applied)
        m_session.setServerMessage(applied.error().message);
}

bool ReviewAnalysisJob::canRetry() const
{
    const Review &review = m_session.review();
    // Without a job there is nothing to restart; such a review goes through analyze.
    return review.jobID && !review.analysis.is<AnalysisStatus::Running>() && !m_session.serverBusy();
}

QCoro::Task<> ReviewAnalysisJob::retry()
{
    if (!m_session.review().jobID || m_session.serverBusy())
        co_return;
    const QPointer<ReviewSession> owner(&m_session);
    const QString jobID = *m_session.review().jobID;
    m_session.setServerState(true, std::nullopt);
    const ReviewAPI api(m_session.account());
    auto retrying = api.retryJob(jobID, std::nullopt);
    auto retried = co_await std::move(retrying);
    if (!owner)
        co_return;
    if (!retried && retried.error().reason == QLatin1String("envelope_gone")) {
        // The server no longer holds the files it analysed: send them again from the clone, when it still
        // has both commits.
        const ReviewSource::LocalFolder *folder = sourceFolder(m_session.review());
        // With no usable folder the first failure stays in retried and is reported below.
        if (folder && QFileInfo(folder->folder.toLocalFile()).isDir()) {
            const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
            // A copy, so the commits checked and the request built belong to the same review
            // across the suspensions.
            const Review review = m_session.review();
            // Both ids must be commit hashes before the repository is asked; one failure skips the
            // remaining lookups.
            bool present = isHexRevision(review.baseSHA) && isHexRevision(review.headSHA);
            const QStringList commits{review.baseSHA, review.headSHA};
            for (const QString &commit : commits) {
                if (!present)
                    break;
                auto resolving = repository.resolve(commit);
                present = (co_await std::move(resolving)).has_value();
                if (!owner)
                    co_return;
            }
            if (!present) {
                m_session.setServerState(false, commitsGone);
                co_return;
            }
            auto building = createReviewRequest(repository, review);
            auto envelope = co_await std::move(building);
            if (!owner)
                co_return;
            if (!envelope) {
                m_session.setServerState(false, envelope.error().message());
                co_return;
            }
            auto again = api.retryJob(jobID, std::move(*envelope));
            retried = co_await std::move(again);
            if (!owner)
                co_return;
        }
    }
    if (!retried) {
        m_session.setServerState(false, retried.error().message);
        co_return;
    }
    // Set before the busy flag falls, so canRetry stays false throughout.
    setAnalysis({AnalysisStatus::Running{0, 0, true}});
    m_session.setServerState(false, std::nullopt);
}

#include "moc_ReviewAnalysisJob.cpp"
