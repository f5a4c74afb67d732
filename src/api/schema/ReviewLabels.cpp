#include "api/schema/ReviewLabels.h"

using namespace mirelo::v1;

namespace ReviewLabels {

QString jobState(JobState state)
{
    switch (state) {
    case JOB_STATE_QUEUED: return QStringLiteral("Queued");
    case JOB_STATE_PREPARING: return QStringLiteral("Preparing");
    case JOB_STATE_ANALYZING: return QStringLiteral("Analyzing");
    case JOB_STATE_COMPLETE: return QStringLiteral("Analysis complete");
    case JOB_STATE_PARTIAL: return QStringLiteral("Partial analysis");
    case JOB_STATE_FAILED: return QStringLiteral("Analysis failed");
    case JOB_STATE_CANCELED: return QStringLiteral("Canceled");
    default: return QStringLiteral("Unknown");
    }
}

QString queuePosition(const Job &job)
{
    const int ahead = job.queue_position();
    if (job.state() != JOB_STATE_QUEUED || ahead < 1)
        return {};
    if (ahead == 1)
        return QStringLiteral("1 review of the workspace is ahead of this one.");
    return QStringLiteral("%1 reviews of the workspace are ahead of this one.").arg(ahead);
}

std::optional<Category> knownCategory(Category category)
{
    if (category == CATEGORY_UNSPECIFIED || !Category_IsValid(category))
        return std::nullopt;
    return category;
}

QString category(Category category)
{
    switch (category) {
    case CATEGORY_BUSINESS_BEHAVIOR: return QStringLiteral("Business behavior");
    case CATEGORY_OTHER_BEHAVIOR: return QStringLiteral("Other behavior");
    case CATEGORY_MECHANICAL_ONLY: return QStringLiteral("Mechanical");
    case CATEGORY_MIXED: return QStringLiteral("Mixed");
    case CATEGORY_INSUFFICIENT_CONTEXT: return QStringLiteral("Insufficient context");
    default: return {};
    }
}

Confidence effectiveConfidence(Confidence confidence)
{
    if (confidence == CONFIDENCE_UNSPECIFIED || !Confidence_IsValid(confidence))
        return CONFIDENCE_LOW;
    return confidence;
}

QString visibilityRule(VisibilityReason reason)
{
    switch (reason) {
    case VISIBILITY_REASON_ELIGIBLE: return QStringLiteral("Eligible for collapsing");
    case VISIBILITY_REASON_NOT_CLASSIFIED: return QStringLiteral("Always visible — not classified");
    case VISIBILITY_REASON_CORRECTED: return QStringLiteral("Always visible — corrected by a reviewer");
    case VISIBILITY_REASON_ASSISTED:
        return QStringLiteral("Always visible — assisted answers have no calibrated threshold yet");
    case VISIBILITY_REASON_LOW_CONFIDENCE: return QStringLiteral("Always visible — uncertain blocks never collapse");
    case VISIBILITY_REASON_SECOND_GATE_NOT_MET: return QStringLiteral("Always visible — second gate not met");
    case VISIBILITY_REASON_BUSINESS_BEHAVIOR:
        return QStringLiteral("Always visible — business behavior never collapses");
    case VISIBILITY_REASON_MIXED: return QStringLiteral("Always visible — mixed blocks never collapse");
    case VISIBILITY_REASON_INSUFFICIENT_CONTEXT: return QStringLiteral("Always visible — context was insufficient");
    case VISIBILITY_REASON_OTHER_BEHAVIOR: return QStringLiteral("Always visible — behavior changes never collapse");
    case VISIBILITY_REASON_FILE_UNRESOLVED:
        return QStringLiteral("Always visible — another block in this file has no answer yet");
    case VISIBILITY_REASON_REMOVAL: return QStringLiteral("Always visible — a removal is never collapsed");
    default: return {};
    }
}

QString notAnalyzed(NotAnalyzedReason reason)
{
    switch (reason) {
    case NOT_ANALYZED_REASON_TOO_LARGE: return QStringLiteral("Larger than 1 MB — not analyzed");
    case NOT_ANALYZED_REASON_OVER_FILE_LIMIT: return QStringLiteral("Over the 200-file limit");
    case NOT_ANALYZED_REASON_OVER_BLOCK_LIMIT: return QStringLiteral("Over the 300-block limit");
    case NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT: return QStringLiteral("Over the 20 MB review limit");
    default: return {};
    }
}

QString sourceState(SourceState state)
{
    switch (state) {
    case SOURCE_STATE_OPEN: return QStringLiteral("Open");
    case SOURCE_STATE_MERGED: return QStringLiteral("Merged");
    case SOURCE_STATE_CLOSED: return QStringLiteral("Closed");
    default: return {};
    }
}

QString repositoryActivity(RepositoryActivity activity)
{
    switch (activity) {
    case REPOSITORY_ACTIVITY_READING_INSTRUCTIONS: return QStringLiteral("Reading the instructions");
    case REPOSITORY_ACTIVITY_SEARCHING_CODE: return QStringLiteral("Searching the code");
    case REPOSITORY_ACTIVITY_READING_CODE: return QStringLiteral("Reading the code");
    case REPOSITORY_ACTIVITY_LIKELY_CHANGE: return QStringLiteral("Likely needs a change");
    case REPOSITORY_ACTIVITY_LIKELY_NO_CHANGE: return QStringLiteral("Likely needs no change");
    case REPOSITORY_ACTIVITY_FETCHING: return QStringLiteral("Fetching");
    case REPOSITORY_ACTIVITY_FINDING_BASE: return QStringLiteral("Finding the base branch");
    case REPOSITORY_ACTIVITY_CREATING_WORKTREE: return QStringLiteral("Creating the worktree");
    case REPOSITORY_ACTIVITY_GIT_ERROR: return QStringLiteral("Git reported an error");
    case REPOSITORY_ACTIVITY_CHECKING: return QStringLiteral("Checking the worktree");
    default: return QStringLiteral("Waiting");
    }
}

BlockDisplay readBlockDisplay(const Block &block)
{
    using Kind = BlockDisplay::Kind;
    switch (block.display()) {
    case DISPLAY_CATEGORY:
        // The decision alone is not enough: without a usable judgment there is nothing to show.
        if (block.has_judgment()) {
            if (const auto known = knownCategory(block.judgment().category()))
                return {Kind::Category, *known};
        }
        return {};
    case DISPLAY_CORRECTED:
        if (block.has_correction()) {
            if (const auto known = knownCategory(block.correction().category()))
                return {Kind::Corrected, *known};
        }
        return {};
    case DISPLAY_UNCERTAIN:
        return {Kind::Uncertain};
    default:
        return {};
    }
}

QString blockDisplay(const BlockDisplay &display)
{
    switch (display.kind) {
    case BlockDisplay::Kind::Category:
    case BlockDisplay::Kind::Corrected: return category(display.category);
    case BlockDisplay::Kind::Uncertain: return QStringLiteral("Uncertain");
    case BlockDisplay::Kind::NotClassified: return QStringLiteral("Not classified");
    }
    return {};
}

QString movedFrom(const MoveOrigin &origin)
{
    return QStringLiteral("Moved from line %1").arg(origin.old_line());
}

QString notSentHeading(int count)
{
    return QStringLiteral("%1 not sent, and fully visible").arg(count);
}

QString headMoved(Provider provider)
{
    const QString request = provider == PROVIDER_GITLAB ? QStringLiteral("merge request")
                                                        : QStringLiteral("pull request");
    return QStringLiteral("The %1 has new commits. Mirelo shows the new head; check it, then start the review.")
        .arg(request);
}

QString nothingSentForAnalysis()
{
    return QStringLiteral("Nothing in this review was sent for analysis. Every block is visible and not classified.");
}

QString existingReviewOfHead()
{
    return QStringLiteral(
        "This workspace already has a review of this head. Mirelo opens it instead of analyzing again.");
}

QString correctionNeedsCode()
{
    return QStringLiteral("Mirelo needs the block's code to keep a correction. Open the code of the review first.");
}

QString correctionTooLarge()
{
    return QStringLiteral("The block is too large to keep as a correction.");
}

bool correctionSourceFits(QStringView blockSource)
{
    constexpr qsizetype maxBytes = 65536;
    return blockSource.toUtf8().size() <= maxBytes;
}

QString earlierRevision()
{
    return QStringLiteral("an earlier revision");
}

} // namespace ReviewLabels
