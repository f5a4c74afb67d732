// Which blocks may collapse in the focused diff, and the sentence that says why each may or may not.
#pragma once

#include "review/model/ReviewModel.h"

#include <optional>

namespace VisibilityPolicy {

// The least probability that a mechanical change preserves behaviour for its block to collapse.
inline constexpr double preservationThreshold = 0.85;

// From the block's judgment and the category of a reviewer's correction, if any; a block whose lines
// add nothing never collapses.
VisibilityDecision decision(const Block &block, std::optional<ChangeCategory> correction,
                            double threshold = preservationThreshold);

// The server's decision when the block carries one, else the policy with the review's correction of it.
VisibilityDecision effectiveDecision(const Review &review, const Block &block);

} // namespace VisibilityPolicy
