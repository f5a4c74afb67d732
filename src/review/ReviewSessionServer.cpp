// The session's exchanges with the server and with git: sending a local review, following its analysis
// job, the reading state and the watch of the review's source.
#include "review/ReviewSession.h"

#include "account/WebAddresses.h"
#include "git/LocalRepository.h"
#include "git/PathBytes.h"
#include "git/ReviewRequest.h"
#include "review/api/ReviewAPI.h"
#include "review/model/ReviewAnalysis.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <tuple>

namespace v1 = mirelo::v1;

namespace {

const QString nothingToAnalyze = QStringLiteral(
    "Nothing in this comparison can be analyzed: no TypeScript or JavaScript file within the limits.");
const QString failedWithoutMessage = QStringLiteral("The analysis failed. No code was collapsed.");
const QString partialWithoutMessage = QStringLiteral("Some blocks were not classified. They stay visible.");
const QString commitsGone = QStringLiteral(
    "The folder no longer holds the commits of this analysis. Choose a clone with both commits, then retry.");

QString fromServer(const std::string &value)
{
    return QString::fromStdString(value);
}

std::optional<QDateTime> dateOf(bool present, const google::protobuf::Timestamp &time)
{
    if (!present)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(time.seconds() * 1000 + time.nanos() / 1'000'000, QTimeZone::utc());
}

bool isActive(v1::JobState state)
{
    return state == v1::JOB_STATE_QUEUED || state == v1::JOB_STATE_PREPARING || state == v1::JOB_STATE_ANALYZING;
}

QList<RevisionInfo> revisionList(const v1::Review &message)
{
    QList<RevisionInfo> revisions;
    for (const v1::Revision &revision : message.revisions()) {
        revisions.append(RevisionInfo{fromServer(revision.id()), fromServer(revision.head_sha()), fromServer(revision.job().id()),
                                      revision.has_job() ? revision.job().state() : v1::JOB_STATE_UNSPECIFIED,
                                      dateOf(revision.has_created_at(), revision.created_at())});
    }
    return revisions;
}

// The job of the revision the message shows when it has one, else the review's latest job.
std::pair<std::optional<QString>, AnalysisStatus> remoteAnalysis(const v1::Review &message)
{
    const v1::Job *job = &message.latest_job();
    for (const v1::Revision &revision : message.revisions()) {
        if (revision.id() == message.revision_id() && revision.has_job()) {
            job = &revision.job();
            break;
        }
    }
    using S = AnalysisStatus;
    const std::optional<QString> id = job->id().empty() ? std::nullopt : std::optional(fromServer(job->id()));
    switch (job->state()) {
    case v1::JOB_STATE_COMPLETE: return {id, {S::Complete{}}};
    case v1::JOB_STATE_PARTIAL: return {id, {S::Partial{fromServer(job->message())}}};
    case v1::JOB_STATE_FAILED: return {id, {S::Failed{fromServer(job->message())}}};
    case v1::JOB_STATE_CANCELED: return {id, {S::Canceled{canceledAnalysisText(*job)}}};
    default: return {id, {S::Running{job->blocks_done(), job->blocks_total(), true}}};
    }
}

const ReviewSource::LocalFolder *localFolderOf(const Review &review)
{
    return std::get_if<ReviewSource::LocalFolder>(&review.source.value);
}

} // namespace

void ReviewSession::setJob(v1::Job job)
{
    if (m_job && m_job->SerializeAsString() == job.SerializeAsString())
        return;
    m_job = std::move(job);
    emit jobChanged();
}

void ReviewSession::setAnalysis(AnalysisStatus analysis)
{
    Review next = m_review;
    next.analysis = std::move(analysis);
    setReview(std::move(next));
}

void ReviewSession::reportFailure(const ServerError &error)
{
    if (error.code == QLatin1String("resource_exhausted")) {
        setLimitReached(error.message);
        setServerState(false, std::nullopt);
        return;
    }
    setServerState(false, error.message);
}

QCoro::Task<> ReviewSession::analyze()
{
    const ReviewSource::LocalFolder *folder = localFolderOf(m_review);
    // One exchange at a time: a second press while the first is under way would create a second review.
    if (!folder || m_serverBusy)
        co_return;
    if (m_review.analyzableFileCount() == 0) {
        setServerMessage(nothingToAnalyze);
        co_return;
    }
    const QPointer<ReviewSession> self(this);
    setServerState(true, std::nullopt);
    const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
    auto building = createReviewRequest(repository, m_review);
    auto request = co_await std::move(building);
    if (!self)
        co_return;
    if (!request) {
        setServerState(false, request.error().message());
        co_return;
    }
    const ReviewAPI api(m_account);
    auto creating = api.createReview(std::move(*request));
    const auto created = co_await std::move(creating);
    if (!self)
        co_return;
    if (!created) {
        reportFailure(created.error());
        co_return;
    }
    Review next = m_review;
    next.remoteID = fromServer(created->review_id());
    const Account *signedIn = m_account ? m_account->account() : nullptr;
    next.workspaceID = signedIn ? signedIn->workspaceID : std::nullopt;
    if (!created->job_id().empty()) {
        next.jobID = fromServer(created->job_id());
        next.analysis = {AnalysisStatus::Running{0, 0, true}};
        setReview(std::move(next));
        setServerState(false, std::nullopt);
        co_return;
    }
    setReview(std::move(next));

    // The server started no job: the revision that holds this head may already be analysed.
    auto reading = api.getReview(*m_review.remoteID, std::nullopt);
    const auto message = co_await std::move(reading);
    if (!self)
        co_return;
    if (!message) {
        reportFailure(message.error());
        co_return;
    }
    next = m_review;
    next.revisionID.reset();
    for (const v1::Revision &revision : message->revisions()) {
        if (fromServer(revision.head_sha()) == next.headSHA) {
            next.revisionID = fromServer(revision.id());
            break;
        }
    }
    setReview(std::move(next));
    auto reloading = reload();
    const auto reloaded = co_await std::move(reloading);
    if (!self)
        co_return;
    if (!reloaded) {
        reportFailure(reloaded.error());
        co_return;
    }
    if (*reloaded) {
        next = m_review;
        std::tie(next.jobID, next.analysis) = remoteAnalysis(**reloaded);
        setReview(std::move(next));
    }
    setServerState(false, std::nullopt);
}

QCoro::Task<std::expected<std::optional<v1::Review>, ServerError>> ReviewSession::reload()
{
    if (!m_review.remoteID)
        co_return std::optional<v1::Review>();
    const QPointer<ReviewSession> self(this);
    const ReviewAPI api(m_account);
    auto reading = api.getReview(*m_review.remoteID, m_review.revisionID);
    auto message = co_await std::move(reading);
    if (!self)
        co_return std::unexpected(ServerError::unavailable());
    if (!message)
        co_return std::unexpected(message.error());
    Review next = m_review;
    applyAnalysis(next, *message);
    next.revisions = revisionList(*message);
    setReview(std::move(next));
    setShowInspector(true);
    if (!m_inspectedBlockID) {
        for (const FileChange &file : m_review.files) {
            const auto judged = std::ranges::find_if(file.blocks, [](const Block &block) { return block.judgment.has_value(); });
            if (judged != file.blocks.end()) {
                setInspectedBlockID(judged->id);
                break;
            }
        }
    }
    co_return std::optional(std::move(*message));
}

QCoro::Task<std::expected<bool, ServerError>> ReviewSession::applyJob(v1::Job job)
{
    using S = AnalysisStatus;
    if (!m_review.jobID || fromServer(job.id()) != *m_review.jobID)
        co_return false;
    if (isActive(job.state()) && !m_review.analysis.is<S::Running>())
        co_return true;
    setJob(job);
    if (!m_review.revisionID && !job.revision_id().empty()) {
        Review next = m_review;
        next.revisionID = fromServer(job.revision_id());
        setReview(std::move(next));
    }
    const QString message = fromServer(job.message());
    switch (job.state()) {
    case v1::JOB_STATE_QUEUED:
    case v1::JOB_STATE_PREPARING:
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
        const AnalysisStatus settled = job.state() == v1::JOB_STATE_COMPLETE  ? S{S::Complete{}}
                                     : job.state() == v1::JOB_STATE_PARTIAL ? S{S::Partial{message.isEmpty() ? partialWithoutMessage : message}}
                                                                            : S{S::Canceled{canceledAnalysisText(job)}};
        auto finishing = finishJob(std::move(job), settled);
        const auto finished = co_await std::move(finishing);
        if (!finished)
            co_return std::unexpected(finished.error());
        co_return true;
    }
    default:
        co_return false;
    }
}

QCoro::Task<std::expected<void, ServerError>> ReviewSession::finishJob(v1::Job job, AnalysisStatus settled)
{
    const QPointer<ReviewSession> self(this);
    Review next = m_review;
    next.analyzedAt = job.has_updated_at() ? dateOf(true, job.updated_at()) : QDateTime::currentDateTimeUtc();
    setReview(std::move(next));
    // A failed reload leaves the analysis running, so the next poll applies the same record again.
    auto reloading = reload();
    const auto reloaded = co_await std::move(reloading);
    if (!self)
        co_return std::unexpected(ServerError::unavailable());
    if (!reloaded)
        co_return std::unexpected(reloaded.error());
    auto loading = loadReading();
    co_await std::move(loading);
    if (!self)
        co_return std::unexpected(ServerError::unavailable());
    setAnalysis(std::move(settled));
    co_return {};
}

QCoro::Task<> ReviewSession::pollJob(CancellationToken cancel)
{
    if (!m_review.jobID)
        co_return;
    // This run asks for the job it started with, even if the review moves on to another.
    const QString jobID = *m_review.jobID;
    if (!m_review.analysis.is<AnalysisStatus::Running>() || cancel.isCancelled())
        co_return;
    const QPointer<ReviewSession> self(this);
    for (;;) {
        if (m_mainWindowVisible) {
            const ReviewAPI api(m_account);
            auto asking = api.getJob(jobID);
            auto record = co_await std::move(asking);
            if (!self)
                co_return;
            if (!record) {
                setServerMessage(record.error().message);
            } else {
                auto applying = applyJob(std::move(*record));
                const auto done = co_await std::move(applying);
                if (!self)
                    co_return;
                if (!done)
                    setServerMessage(done.error().message);
                else if (*done)
                    co_return;
                else
                    setServerMessage(std::nullopt);
            }
        }
        auto sleeping = m_sleep(jobPollInterval, cancel);
        const bool slept = co_await std::move(sleeping);
        if (!self || !slept || cancel.isCancelled())
            co_return;
    }
}

QCoro::Task<> ReviewSession::cancelAnalysis()
{
    if (!m_review.jobID)
        co_return;
    const QPointer<ReviewSession> self(this);
    const ReviewAPI api(m_account);
    auto canceling = api.cancelJob(*m_review.jobID);
    auto record = co_await std::move(canceling);
    if (!self)
        co_return;
    if (!record) {
        setServerMessage(record.error().message);
        co_return;
    }
    auto applying = applyJob(std::move(*record));
    const auto applied = co_await std::move(applying);
    if (self && !applied)
        setServerMessage(applied.error().message);
}

bool ReviewSession::canRetry() const
{
    return m_review.jobID && !m_review.analysis.is<AnalysisStatus::Running>() && !m_serverBusy;
}

QCoro::Task<> ReviewSession::retryAnalysis()
{
    if (!m_review.jobID || m_serverBusy)
        co_return;
    const QPointer<ReviewSession> self(this);
    const QString jobID = *m_review.jobID;
    setServerState(true, std::nullopt);
    const ReviewAPI api(m_account);
    auto retrying = api.retryJob(jobID, std::nullopt);
    auto retried = co_await std::move(retrying);
    if (!self)
        co_return;
    if (!retried && retried.error().reason == QLatin1String("envelope_gone")) {
        // The server no longer holds the files it analysed: send them again from the clone, when it still
        // has both commits.
        const ReviewSource::LocalFolder *folder = localFolderOf(m_review);
        if (folder && QFileInfo(folder->folder.toLocalFile()).isDir()) {
            const LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(folder->folder));
            const Review review = m_review;
            bool present = isHexRevision(review.baseSHA) && isHexRevision(review.headSHA);
            const QStringList commits{review.baseSHA, review.headSHA};
            for (const QString &commit : commits) {
                if (!present)
                    break;
                auto resolving = repository.resolve(commit);
                present = (co_await std::move(resolving)).has_value();
                if (!self)
                    co_return;
            }
            if (!present) {
                setServerState(false, commitsGone);
                co_return;
            }
            auto building = createReviewRequest(repository, review);
            auto envelope = co_await std::move(building);
            if (!self)
                co_return;
            if (!envelope) {
                setServerState(false, envelope.error().message());
                co_return;
            }
            auto again = api.retryJob(jobID, std::move(*envelope));
            retried = co_await std::move(again);
            if (!self)
                co_return;
        }
    }
    if (!retried) {
        setServerState(false, retried.error().message);
        co_return;
    }
    setAnalysis({AnalysisStatus::Running{0, 0, true}});
    setServerState(false, std::nullopt);
}

QCoro::Task<> ReviewSession::loadReading()
{
    if (!m_sync || !m_review.remoteID)
        co_return;
    const QPointer<ReviewSession> self(this);
    auto loading = m_sync->load(*m_review.remoteID, m_review.revisionID);
    const auto state = co_await std::move(loading);
    if (!self || !state)
        co_return;
    const QString revision = fromServer(state->revision_id());
    if (!m_review.revisionID && !revision.isEmpty()) {
        Review next = m_review;
        next.revisionID = revision;
        setReview(std::move(next));
    }
    if (m_review.revisionID.value_or(QString()) != revision)
        co_return;

    QSet<QString> expanded;
    QSet<QString> kept;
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
    expanded = mergeMarks(expanded, m_expanded, m_touched.blocks);
    kept = mergeMarks(kept, m_kept, m_touched.blocks);
    read = mergeMarks(read, m_readFiles, m_touched.files);
    if (expanded != m_expanded || kept != m_kept || read != m_readFiles) {
        m_expanded = std::move(expanded);
        m_kept = std::move(kept);
        m_readFiles = std::move(read);
        emit marksChanged();
    }

    if (!state->carried_from_revision_id().empty()) {
        const QString from = fromServer(state->carried_from_revision_id());
        const auto earlier = std::ranges::find(m_review.revisions, from, &RevisionInfo::id);
        CarriedMarks carried{earlier == m_review.revisions.end() ? QStringLiteral("an earlier revision")
                                                                 : earlier->headSHA.left(7),
                             state->carried(), {}};
        for (const std::string &path : state->needs_second_read())
            carried.needsSecondRead.append(fromServer(path));
        m_carried = std::move(carried);
        emit marksChanged();
    }

    if (!m_touched.position && state->has_position()) {
        const QString id = blockIDFromRef(state->position());
        if (const FileChange *file = fileContaining(id))
            select(file->path, id);
    }
}

std::optional<RevisionInfo> ReviewSession::newerRevision() const
{
    if (m_review.revisions.isEmpty())
        return std::nullopt;
    const RevisionInfo &newest = m_review.revisions.first();
    if (m_review.revisionID == newest.id)
        return std::nullopt;
    return newest;
}

QCoro::Task<> ReviewSession::followNewerRevision(CancellationToken cancel)
{
    const QPointer<ReviewSession> self(this);
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        const std::optional<RevisionInfo> newer = newerRevision();
        if (!newer || !isActive(newer->state))
            co_return;
        auto sleeping = m_sleep(newerRevisionInterval, cancel);
        co_await std::move(sleeping);
        if (!self || cancel.isCancelled())
            co_return;
        if (!m_mainWindowVisible)
            continue;
        const ReviewAPI api(m_account);
        auto asking = api.getJob(newer->jobID);
        const auto job = co_await std::move(asking);
        if (!self)
            co_return;
        if (!job)
            continue;
        Review next = m_review;
        const auto entry = std::ranges::find(next.revisions, newer->id, &RevisionInfo::id);
        if (entry != next.revisions.end()) {
            entry->state = job->state();
            setReview(std::move(next));
        }
    }
}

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
        auto sleeping = m_sleep(interval, cancel);
        co_await std::move(sleeping);
        if (!self)
            co_return;
    }
}

QCoro::Task<bool> ReviewSession::checkSource()
{
    if (m_review.source.is<ReviewSource::PullRequest>())
        return checkPullRequestHead();
    return checkLocalHead();
}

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
    if (!head) {
        if (head.error().code == QLatin1String("not_found")) {
            setAccessLost(true);
            co_return false;
        }
        co_return true;
    }
    Review next = m_review;
    if (!head->open()) {
        next.closedSource = ClosedSource{head->merged(), dateOf(head->has_closed_at(), head->closed_at())};
        setReview(std::move(next));
        setNewCommits(std::nullopt);
        co_return false;
    }
    next.closedSource.reset();
    setReview(std::move(next));
    const QString revision = fromServer(head->head_revision_id());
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
    next.revisions = revisionList(*message);
    setReview(std::move(next));
}
