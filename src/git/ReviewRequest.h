#pragma once

#include "git/LocalRepository.h"

#include "mirelo/v1/reviews.pb.h"

// The CreateReview request of a local review: its diff and, within the size
// limits, the old and new text of every file read through `repository.git`.
// Fails only when the review has no diff.
QCoro::Task<std::expected<mirelo::v1::CreateReviewRequest, GitError>> createReviewRequest(LocalRepository repository,
                                                                                         Review review);
