/*
 * Translates the server's review messages into the review model, without sending requests or
 * keeping state. reviewFromRemote fills a new review from the message and ends in applyRemote,
 * which also works on a review built elsewhere and overwrites its server-side fields. Job id,
 * status and time of analysis go through one choice of job, so they describe the same run. The
 * files have to be in place before applyRemote, because it may merge answers into them.
 */
#include "review/RemoteReview.h"

#include "git/LocalRepository.h"
#include "review/model/ReviewAnalysis.h"

#include "api/schema/ConnectionLabels.h"
#include "core/ExternalUrl.h"

#include <QTimeZone>

#include <algorithm>
#include <tuple>
#include <vector>
#include "mirelo/v1/reviews.pb.h"

namespace {

namespace v1 = mirelo::v1;

// An unset protobuf string reads as empty, so this turns a field the server left out into none.
std::optional<QString> unlessEmpty(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    return QString::fromStdString(text);
}

AnalysisStatus statusOf(const v1::Job &job)
{
    using S = AnalysisStatus;
    const QString message = QString::fromStdString(job.message());
    switch (job.state()) {
    case v1::JOB_STATE_COMPLETE: return {S::Complete{}};
    case v1::JOB_STATE_PARTIAL: return {S::Partial{message}};
    case v1::JOB_STATE_FAILED: return {S::Failed{message}};
    case v1::JOB_STATE_CANCELED: return {S::Canceled{canceledAnalysisText(job)}};
    // Queued, preparing, analysing, or a state this client does not know: still running. The poll
    // tells an analysing job from a preparing one.
    default: return {S::Running{job.blocks_done(), job.blocks_total(), true}};
    }
}

// The job of the revision the message shows when that revision has one, else the review's latest job.
const v1::Job &jobOf(const v1::Review &message)
{
    // With revision_id r2, r2's own job is taken even if r3 has a later one. The reference points
    // into the message, which must outlive it.
    for (const v1::Revision &revision : message.revisions()) {
        if (revision.id() == message.revision_id() && revision.has_job())
            return revision.job();
    }
    return message.latest_job();
}

}

std::optional<QDateTime> timeFromMessage(bool present, const google::protobuf::Timestamp &time)
{
    if (!present)
        return std::nullopt;
    // 12 seconds and 345,678,901 nanoseconds give 12345 ms; the rest below a millisecond is cut
    // off.
    return QDateTime::fromMSecsSinceEpoch(time.seconds() * 1000 + time.nanos() / 1'000'000, QTimeZone::utc());
}

QString canceledAnalysisText(const v1::Job &job)
{
    return QStringLiteral("The analysis was canceled. %1 of %2 blocks were classified, and their answers are kept.")
        .arg(job.blocks_done())
        .arg(job.blocks_total());
}

bool isActiveJob(v1::JobState state)
{
    // A state this client does not know is not active here, although statusOf shows it as running.
    return state == v1::JOB_STATE_QUEUED || state == v1::JOB_STATE_PREPARING || state == v1::JOB_STATE_ANALYZING;
}

QList<RevisionInfo> revisionsFromMessage(const v1::Review &message)
{
    QList<RevisionInfo> revisions;
    for (const v1::Revision &revision : message.revisions()) {
        // For a revision without a job, job() is an empty default message, so the job id comes out
        // empty rather than failing.
        revisions.append(RevisionInfo{QString::fromStdString(revision.id()), QString::fromStdString(revision.head_sha()),
                                      QString::fromStdString(revision.job().id()),
                                      revision.has_job() ? revision.job().state() : v1::JOB_STATE_UNSPECIFIED,
                                      timeFromMessage(revision.has_created_at(), revision.created_at())});
    }
    return revisions;
}

std::pair<std::optional<QString>, AnalysisStatus> remoteAnalysis(const v1::Review &message)
{
    const v1::Job &job = jobOf(message);
    return {unlessEmpty(job.id()), statusOf(job)};
}

QList<FileChange> filesFromMessage(const v1::Review &message)
{
    QList<FileChange> files;
    for (const v1::ReviewFile &file : message.files()) {
        FileChange change;
        change.path = QString::fromStdString(file.path());
        if (!file.old_path().empty())
            change.oldPath = QString::fromStdString(file.old_path());
        change.additions = file.additions();
        change.deletions = file.deletions();
        change.language = languageForPath(change.path);
        // Pointers are sorted, so the messages are neither copied nor reordered; the stable sort
        // keeps blocks of equal index in message order.
        std::vector<const v1::Block *> blocks;
        for (const v1::Block &block : file.blocks())
            blocks.push_back(&block);
        std::ranges::stable_sort(blocks, {}, [](const v1::Block *block) { return block->index(); });
        for (const v1::Block *message : blocks) {
            Block block;
            // In this loop message is the block, hiding the review. The id uses the server's
            // index, not the place in the list: indexes 0 and 2 stay 0 and 2.
            block.id = BlockID::inFile(change.path, message->index());
            block.hunkHeader = QString::fromStdString(message->hunk_header());
            block.label = LocalRepository::blockLabel(block.hunkHeader);
            block.linesWithoutCode = message->line_count();
            change.blocks.append(std::move(block));
        }
        files.append(std::move(change));
    }
    return files;
}

Review reviewFromRemote(const v1::Review &message)
{
    Review review;
    // A new local id on each call, so building from the same message twice gives two reviews that
    // differ in it.
    review.id = QUuid::createUuid();
    review.title = QString::fromStdString(message.title());
    review.repository = QString::fromStdString(message.repository());
    review.baseRef = QString::fromStdString(message.base_ref());
    review.headRef = QString::fromStdString(message.head_ref());
    review.baseSHA = QString::fromStdString(message.base_sha());
    review.headSHA = QString::fromStdString(message.head_sha());
    review.source = {ReviewSource::LocalElsewhere{}};
    review.files = filesFromMessage(message);
    if (message.source() == v1::REVIEW_SOURCE_PULL_REQUEST) {
        review.number = QString::number(message.pull_request_number());
        review.providerName = ConnectionLabels::provider(message.provider());
        // The address comes from the server and is opened in the browser: only a web page qualifies.
        const QUrl address(QString::fromStdString(message.pull_request_url()));
        if (isOpenableExternalUrl(address))
            review.providerURL = address;
    }
    applyRemote(review, message);
    return review;
}

void applyRemote(Review &review, const v1::Review &message)
{
    // Overwritten even when the message leaves them empty: an earlier id then becomes none.
    review.remoteID = unlessEmpty(message.id());
    review.workspaceID = unlessEmpty(message.workspace_id());
    review.revisionID = unlessEmpty(message.revision_id());

    review.revisions = revisionsFromMessage(message);

    // An open or unknown state leaves what the source watch found; it learns the time of closing too.
    switch (message.source_state()) {
    // The flag is true for merged and false for closed without merging.
    case v1::SOURCE_STATE_MERGED: review.closedSource = ClosedSource{true, std::nullopt}; break;
    case v1::SOURCE_STATE_CLOSED: review.closedSource = ClosedSource{false, std::nullopt}; break;
    default: break;
    }

    const v1::Job &job = jobOf(message);
    std::tie(review.jobID, review.analysis) = remoteAnalysis(message);
    // A job without an update time falls back to when the review was created, and to none if that
    // is missing too.
    review.analyzedAt = job.has_updated_at() ? timeFromMessage(true, job.updated_at())
                                             : timeFromMessage(message.has_created_at(), message.created_at());
    // Answers are merged only from an analysis that has ended with some; a running or failed one has none yet.
    if (review.analysis.is<AnalysisStatus::Complete>() || review.analysis.is<AnalysisStatus::Partial>()
        || review.analysis.is<AnalysisStatus::Canceled>())
        applyAnalysis(review, message);
}
