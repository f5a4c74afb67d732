// The review of a pull request as this machine shows it: the server's description of the review, with the
// pull request's diff when the code host still has it.
#pragma once

#include "review/model/ReviewModel.h"

#include <optional>

namespace mirelo::v1 {
class Review;
}

// With the diff, the files and blocks come from it and carry their lines; without it (the code host no
// longer has the source) they come from the message alone and the review says its source is unavailable.
// An empty diff still counts as given. Never fails. The work grows with the diff: large ones are built off
// the main thread.
Review reviewFromPullRequest(const mirelo::v1::Review &message, const std::optional<QString> &unifiedDiff);
