/*
 * Checks how a block's judgment, a reviewer's correction and the kinds of its lines combine into
 * one decision: what is displayed, whether the block may collapse, and the sentence that explains
 * it. A table drives the decision function directly, building a fresh block for each row. The last
 * test goes through the review instead, where the correction is stored under the block's id and a
 * decision already held by the block comes first.
 */
#include "support/ReviewBuilder.h"

#include "review/model/VisibilityPolicy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Display = DisplayCategory;

struct Case {
    const char *name;
    std::optional<Judgment> judgment;
    std::optional<ChangeCategory> correction;
    QList<DiffLineKind> lines;
    VisibilityDecision want;
};

// Holds the second field at 0.9, so rows differ only in category, confidence, the preserves value
// and the assisted flag.
Judgment judged(ChangeCategory category, Confidence confidence, double preserves, bool assisted = false)
{
    return Judgment{category, 0.9, confidence, preserves, assisted, {}, {}};
}

constexpr auto mechanical = ChangeCategory::mechanicalOnly;
// One added line is the neutral input: a block made of a removed line, or of no lines, stays
// visible for that reason alone and would hide the rule a row is after.
const QList<DiffLineKind> added{DiffLineKind::added};

TEST(VisibilityPolicy, DecidesEachBlockWithTheSentenceThatSaysWhy)
{
    // The rows pin the order of the checks. The bound is inclusive: 0.85 passes and 0.8499 does
    // not. NaN must fail too, which holds for a test like p >= 0.85 but not for its rewrite as !(p
    // < 0.85). Assisted comes before low confidence, so that row keeps its category instead of
    // becoming Uncertain. A correction to mechanicalOnly collapses only where the judgment was
    // eligible by itself.
    const Case cases[] = {
        {"no judgment", {}, {}, added, {{Display::NotClassified{}}, false, "Always visible — not classified"}},
        {"no judgment, corrected", {}, ChangeCategory::mixed, added,
         {{Display::Corrected{ChangeCategory::mixed}}, false, "Always visible — corrected by a reviewer"}},
        {"eligible at the threshold", judged(mechanical, Confidence::medium, 0.85), {}, added,
         {{Display::Category{mechanical}}, true, "Eligible for collapsing"}},
        {"second gate", judged(mechanical, Confidence::medium, 0.8499), {}, added,
         {{Display::Uncertain{}}, false, "Always visible — second gate not met"}},
        {"NaN probability", judged(mechanical, Confidence::high, std::nan("")), {}, added,
         {{Display::Uncertain{}}, false, "Always visible — second gate not met"}},
        {"assisted, even when low", judged(mechanical, Confidence::low, 0.99, true), {}, added,
         {{Display::Category{mechanical}}, false, "Always visible — assisted answers have no calibrated threshold yet"}},
        {"low confidence", judged(ChangeCategory::businessBehavior, Confidence::low, 0.99), {}, added,
         {{Display::Uncertain{}}, false, "Always visible — uncertain blocks never collapse"}},
        {"business", judged(ChangeCategory::businessBehavior, Confidence::high, 0.99), {}, added,
         {{Display::Category{ChangeCategory::businessBehavior}}, false,
          "Always visible — business behavior never collapses"}},
        {"eligible, corrected to mechanical", judged(mechanical, Confidence::high, 0.9), mechanical, added,
         {{Display::Corrected{mechanical}}, true, "Eligible for collapsing"}},
        {"eligible, corrected to mixed", judged(mechanical, Confidence::high, 0.9), ChangeCategory::mixed, added,
         {{Display::Corrected{ChangeCategory::mixed}}, false, "Always visible — corrected by a reviewer"}},
        {"low, corrected to mechanical", judged(mechanical, Confidence::low, 0.9), mechanical, added,
         {{Display::Corrected{mechanical}}, false, "Always visible — corrected by a reviewer"}},
        {"eligible removal", judged(mechanical, Confidence::high, 0.9), {}, {DiffLineKind::removed},
         {{Display::Category{mechanical}}, false, "Always visible — a removal is never collapsed"}},
        {"eligible without lines", judged(mechanical, Confidence::high, 0.9), {}, {},
         {{Display::Category{mechanical}}, false, "Always visible — a removal is never collapsed"}},
    };
    for (const Case &c : cases) {
        Block block = makeBlock(QStringLiteral("a.ts"), 1, c.lines);
        block.judgment = c.judgment;
        const VisibilityDecision got = VisibilityPolicy::decision(block, c.correction);
        EXPECT_EQ(got, c.want) << c.name << ": " << got.rule.toStdString();
    }
}

TEST(VisibilityPolicy, AServerDecisionWinsOverTheReviewsCorrection)
{
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 1)});
    // A reference into the review, not a copy, so that the edits below are seen through both
    // arguments.
    Block &block = review.files[0].blocks[0];
    // By the policy, a lone removal and a correction to mixed would each keep this block visible.
    // The stored decision still comes back unchanged, collapse flag included.
    block.lines = {DiffLine{1, DiffLineKind::removed, 1, {}, QStringLiteral("x")}};
    block.decision = VisibilityDecision{{Display::Uncertain{}}, true, QStringLiteral("server says")};
    review.corrections.insert(block.id, Correction{ChangeCategory::mixed, {}, {}});
    EXPECT_EQ(VisibilityPolicy::effectiveDecision(review, block), *block.decision);

    // Without a stored decision the policy runs again, and the correction replaces the
    // mechanicalOnly category of the judgment.
    block.decision.reset();
    block.judgment = Judgment{mechanical, 0.9, Confidence::high, 0.9, false, {}, {}};
    EXPECT_EQ(VisibilityPolicy::effectiveDecision(review, block).display, Display{Display::Corrected{ChangeCategory::mixed}});
}

} // namespace
