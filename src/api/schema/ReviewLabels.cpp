/*
 * Turns review values from the server into display text and into a few decisions the views rely
 * on. Most functions are a single switch whose default branch catches numbers without a name here,
 * giving either a neutral word or an empty string. Block display takes two steps: readBlockDisplay
 * reduces a block to a kind and perhaps a category, and blockDisplay words that result.
 * knownCategory guards the first step, so a category without a label is not passed on to the
 * second.
 */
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

// The position counts the reviews ahead, not this job's own place: 0 gives no text, 1 the singular
// sentence and 3 the plural. A position left on a job in another state is ignored.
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
    // Proto3 enums can hold any number, so a category added by a newer server arrives here as a
    // value that only the validity check can catch.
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

// Falling back to low means that a confidence the client cannot interpret is not presented as
// stronger than it may be.
Confidence effectiveConfidence(Confidence confidence)
{
    if (confidence == CONFIDENCE_UNSPECIFIED || !Confidence_IsValid(confidence))
        return CONFIDENCE_LOW;
    return confidence;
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
    // Also covers the unspecified value, so a repository with no reported activity reads as
    // waiting.
    default: return QStringLiteral("Waiting");
    }
}

// Reads the display decision first and then the data that backs it: the judgment for a category,
// the correction for a corrected one. When that data is absent or its category unusable, the
// default BlockDisplay is returned, which means not classified. A corrected block does not fall
// back to its judgment.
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
        // Needs no backing data, and the category stays unspecified because blockDisplay does not
        // read it for this kind.
        return {Kind::Uncertain};
    default:
        return {};
    }
}

// A corrected block gets the same words as a judged one; callers that want to mark the difference
// must look at the kind.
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
    // Only GitLab gets its own term; every other provider, unspecified included, reads as a pull
    // request.
    const QString request = provider == PROVIDER_GITLAB ? QStringLiteral("merge request")
                                                        : QStringLiteral("pull request");
    return QStringLiteral("The %1 has new commits. Mirelo shows the new head; check it, then start the review.")
        .arg(request);
}

QString correctionTooLarge()
{
    return QStringLiteral("The block is too large to keep as a correction.");
}

// Measures the encoded size, since the UTF-16 length can mislead: 30,000 euro signs are 30,000
// units but 90,000 bytes and do not fit. Exactly 65,536 bytes still fits.
bool correctionSourceFits(QStringView blockSource)
{
    constexpr qsizetype maxBytes = 65536;
    return blockSource.toUtf8().size() <= maxBytes;
}

} // namespace ReviewLabels
