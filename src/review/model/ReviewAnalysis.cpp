/*
 * Turns the server's protobuf analysis into the model's own types and writes it onto a review
 * whose files and blocks already exist. applyAnalysis leads: it pairs files by path and blocks by
 * index, then hands each pair to applyBlock, which calls the converters for judgment, display
 * decision and correction. The converters keep no state. A category the model cannot name becomes
 * nullopt, which leaves the judgment or correction out and shows the block as not classified.
 */
#include "review/model/ReviewAnalysis.h"

#include "mirelo/v1/reviews.pb.h"

#include <QHash>

namespace {

std::optional<ChangeCategory> categoryFromMessage(mirelo::v1::Category category)
{
    switch (category) {
    case mirelo::v1::CATEGORY_BUSINESS_BEHAVIOR: return ChangeCategory::businessBehavior;
    case mirelo::v1::CATEGORY_OTHER_BEHAVIOR: return ChangeCategory::otherBehavior;
    case mirelo::v1::CATEGORY_MECHANICAL_ONLY: return ChangeCategory::mechanicalOnly;
    case mirelo::v1::CATEGORY_MIXED: return ChangeCategory::mixed;
    case mirelo::v1::CATEGORY_INSUFFICIENT_CONTEXT: return ChangeCategory::insufficientContext;
    default: return std::nullopt;
    }
}

// Unlike an unknown category, an unknown confidence does not drop the judgment; it falls to low,
// the weakest claim.
Confidence confidenceFromMessage(mirelo::v1::Confidence confidence)
{
    switch (confidence) {
    case mirelo::v1::CONFIDENCE_MEDIUM: return Confidence::medium;
    case mirelo::v1::CONFIDENCE_HIGH: return Confidence::high;
    default: return Confidence::low;
    }
}

// A plain protobuf string reads as empty when it was not set, so empty is taken as absent.
std::optional<QString> unlessEmpty(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    return QString::fromStdString(text);
}

// The correction goes into the map under the local "path#index" id, not the server's id stored
// just before.
void applyBlock(const mirelo::v1::Block &message, Block &target, QMap<QString, Correction> &corrections)
{
    target.remoteID = QString::fromStdString(message.id());
    // Assigning nullopt also clears a judgment left by an earlier analysis.
    target.judgment = message.has_judgment() ? judgmentFromMessage(message.judgment()) : std::nullopt;
    target.decision = visibilityDecisionFromMessage(message);
    if (message.has_moved_from())
        target.movedFrom = MoveOrigin{QString::fromStdString(message.moved_from().path()), message.moved_from().old_line()};
    else
        target.movedFrom.reset();
    if (message.has_correction()) {
        if (auto correction = correctionFromMessage(message.correction()))
            corrections.insert(target.id, std::move(*correction));
    }
}

} // namespace

std::optional<NotAnalyzedReason> notAnalyzedReasonFromMessage(mirelo::v1::NotAnalyzedReason reason, const FileChange &file)
{
    using R = NotAnalyzedReason;
    switch (reason) {
    case mirelo::v1::NOT_ANALYZED_REASON_UNSPECIFIED:
        return std::nullopt;
    case mirelo::v1::NOT_ANALYZED_REASON_TOO_LARGE:
        // Keep the size this machine measured; the server sends none.
        if (file.notAnalyzedReason && file.notAnalyzedReason->is<R::TooLarge>())
            return file.notAnalyzedReason;
        // With no measured size to keep, a fixed size fills the field; label() does not read it.
        return R{R::TooLarge{1'000'001}};
    case mirelo::v1::NOT_ANALYZED_REASON_BINARY:
        return R{R::Binary{}};
    case mirelo::v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE:
        return R{R::UnsupportedLanguage{file.language}};
    case mirelo::v1::NOT_ANALYZED_REASON_OVER_FILE_LIMIT:
        return R{R::OverLimit{R::OverLimit::files}};
    case mirelo::v1::NOT_ANALYZED_REASON_OVER_BLOCK_LIMIT:
        return R{R::OverLimit{R::OverLimit::blocks}};
    // A reason this schema does not name still marks the file as left out; returning nullopt would
    // make analyzedFiles() count it as analyzed.
    default:
        return R{R::AnalysisUnavailable{}};
    }
}

std::optional<Judgment> judgmentFromMessage(const mirelo::v1::Judgment &message)
{
    const auto category = categoryFromMessage(message.category());
    if (!category)
        return std::nullopt;
    return Judgment{*category,
                    message.category_probability(),
                    confidenceFromMessage(message.confidence()),
                    message.preserves_probability(),
                    message.assisted(),
                    unlessEmpty(message.model_version()),
                    unlessEmpty(message.question_version())};
}

std::optional<Correction> correctionFromMessage(const mirelo::v1::Correction &message)
{
    const auto category = categoryFromMessage(message.category());
    if (!category)
        return std::nullopt;
    Correction correction{*category, QString::fromStdString(message.corrected_by()), std::nullopt};
    if (message.has_corrected_at()) {
        const auto &at = message.corrected_at();
        // Whole milliseconds are kept: 5 seconds and 250,900,000 nanos give 5000 + 250 = 5250.
        correction.at = QDateTime::fromMSecsSinceEpoch(at.seconds() * 1000 + at.nanos() / 1'000'000, Qt::UTC);
    }
    return correction;
}

VisibilityDecision visibilityDecisionFromMessage(const mirelo::v1::Block &message)
{
    using D = DisplayCategory;
    // This value stays when the message announces a category or correction but does not carry it,
    // or carries one that is unknown.
    D display{D::NotClassified{}};
    switch (message.display()) {
    case mirelo::v1::DISPLAY_CATEGORY:
        if (message.has_judgment()) {
            if (const auto category = categoryFromMessage(message.judgment().category()))
                display = D{D::Category{*category}};
        }
        break;
    case mirelo::v1::DISPLAY_UNCERTAIN:
        display = D{D::Uncertain{}};
        break;
    case mirelo::v1::DISPLAY_CORRECTED:
        if (message.has_correction()) {
            if (const auto category = categoryFromMessage(message.correction().category()))
                display = D{D::Corrected{*category}};
        }
        break;
    default:
        break;
    }
    return VisibilityDecision{display, message.collapsible(), QString::fromStdString(message.visibility_rule())};
}

void applyAnalysis(Review &review, const mirelo::v1::Review &analysed)
{
    review.threshold = analysed.threshold();
    review.policyVersion = unlessEmpty(analysed.policy_version());
    // applyBlock only inserts, so without this a correction the server no longer sends would stay.
    // It runs before the early return below, so an analysis without files clears them too.
    review.corrections.clear();

    // The pointers lead into `analysed` and are used only during this call. When a path comes
    // twice, its first file wins.
    QHash<QString, const mirelo::v1::ReviewFile *> byPath;
    for (const mirelo::v1::ReviewFile &file : analysed.files()) {
        const QString path = QString::fromStdString(file.path());
        if (!byPath.contains(path))
            byPath.insert(path, &file);
    }
    if (byPath.isEmpty())
        return;

    for (FileChange &file : review.files) {
        const mirelo::v1::ReviewFile *message = byPath.value(file.path);
        // A file the server did not mention keeps its reason and blocks as they were.
        if (!message)
            continue;
        file.notAnalyzedReason = notAnalyzedReasonFromMessage(message->not_analyzed(), file);
        for (const mirelo::v1::Block &block : message->blocks()) {
            // The index comes from the server and may not fit the local blocks: with 3 blocks, 0
            // to 2 are applied and others skipped.
            if (block.index() < 0 || block.index() >= file.blocks.size())
                continue;
            applyBlock(block, file.blocks[block.index()], review.corrections);
        }
    }
}
