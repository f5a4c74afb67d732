/*
 * Decides whether a block may collapse, which category it shows and which sentence explains it.
 * decision() takes the first matching case in decide(), then withdraws collapsing from a block
 * that adds no line. effectiveDecision() comes before both: a decision carried by the block wins,
 * and only without one is the policy worked out.
 */
#include "review/model/VisibilityPolicy.h"

#include <algorithm>

namespace {

using Display = DisplayCategory;

VisibilityDecision visible(Display display, const char *rule)
{
    return {display, false, QString::fromUtf8(rule)};
}

VisibilityDecision decide(const Block &block, std::optional<ChangeCategory> correction, double threshold)
{
    const QString eligibleRule = QStringLiteral("Eligible for collapsing");
    // Without a judgment there is no probability to test, so even a correction to mechanicalOnly
    // leaves the block visible.
    if (!block.judgment) {
        if (correction)
            return visible({Display::Corrected{*correction}}, "Always visible — corrected by a reviewer");
        return visible({Display::NotClassified{}}, "Always visible — not classified");
    }
    const Judgment &judgment = *block.judgment;
    // At a threshold of 0.85 a probability of exactly 0.85 passes, while 0.84 ends at the second
    // gate below.
    const bool mechanical = judgment.category == ChangeCategory::mechanicalOnly;
    // Written so that a NaN probability or threshold is never eligible.
    const bool eligible = !judgment.assisted && mechanical && judgment.confidence != Confidence::low
                          && judgment.preservesBehaviorProbability >= threshold;
    if (correction) {
        // A correction can confirm an eligible judgment but not replace one: mechanicalOnly on an
        // ineligible block still leaves it visible.
        if (eligible && *correction == ChangeCategory::mechanicalOnly)
            return {{Display::Corrected{ChangeCategory::mechanicalOnly}}, true, eligibleRule};
        return visible({Display::Corrected{*correction}}, "Always visible — corrected by a reviewer");
    }
    if (eligible)
        return {{Display::Category{ChangeCategory::mechanicalOnly}}, true, eligibleRule};
    // Tested before low confidence, so an assisted mechanical block with low confidence gets this
    // sentence and keeps its category.
    if (judgment.assisted && mechanical)
        return visible({Display::Category{ChangeCategory::mechanicalOnly}},
                       "Always visible — assisted answers have no calibrated threshold yet");
    if (judgment.confidence == Confidence::low)
        return visible({Display::Uncertain{}}, "Always visible — uncertain blocks never collapse");
    switch (judgment.category) {
    case ChangeCategory::businessBehavior:
        return visible({Display::Category{judgment.category}}, "Always visible — business behavior never collapses");
    case ChangeCategory::otherBehavior:
        return visible({Display::Category{judgment.category}}, "Always visible — behavior changes never collapse");
    // Assisted and low-confidence judgments have returned by now, so what is left here failed on
    // the probability alone.
    case ChangeCategory::mechanicalOnly:
        return visible({Display::Uncertain{}}, "Always visible — second gate not met");
    case ChangeCategory::mixed:
        return visible({Display::Category{judgment.category}}, "Always visible — mixed blocks never collapse");
    case ChangeCategory::insufficientContext:
        return visible({Display::Category{judgment.category}}, "Always visible — context was insufficient");
    }
    // Reached only by a category value outside the enumerators above.
    return visible({Display::NotClassified{}}, "Always visible — not classified");
}

} // namespace

VisibilityDecision VisibilityPolicy::decision(const Block &block, std::optional<ChangeCategory> correction,
                                              double threshold)
{
    VisibilityDecision decided = decide(block, correction, threshold);
    const bool adds = std::ranges::any_of(block.lines, [](const DiffLine &line) { return line.kind == DiffLineKind::added; });
    // Only a collapsible result is overwritten, so a block that was visible anyway keeps its more
    // specific sentence. The display category stays as decided. A block with no lines counts as
    // adding nothing.
    if (decided.collapsible && !adds) {
        decided.collapsible = false;
        decided.rule = QStringLiteral("Always visible — a removal is never collapsed");
    }
    return decided;
}

VisibilityDecision VisibilityPolicy::effectiveDecision(const Review &review, const Block &block)
{
    // Returned as it stands: neither the correction nor the check for added lines is applied to
    // it.
    if (block.decision)
        return *block.decision;
    const auto correction = review.corrections.constFind(block.id);
    return decision(block, correction == review.corrections.cend() ? std::nullopt
                                                                   : std::optional(correction->category));
}
