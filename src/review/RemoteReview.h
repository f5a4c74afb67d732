// Reviews as the server describes them, and the built-in example review.
#pragma once

#include "review/model/ReviewModel.h"

namespace mirelo::v1 {
class Review;
}

// A review built from the server's message alone, without code: its source is "elsewhere" because the
// clone or the pull request's diff is not at hand. Never fails.
Review reviewFromRemote(const mirelo::v1::Review &message);

// The files and blocks the message names, without their code: each block counts its lines instead, and
// blocks follow their index.
QList<FileChange> filesFromMessage(const mirelo::v1::Review &message);

// Takes over the server's identity of the review (identifier, workspace, revision), its revisions, closed
// state and analysis into a review this machine built.
void applyRemote(Review &review, const mirelo::v1::Review &message);

// The example review opens without an account; its identifier is fixed so that it opens only once.
QUuid exampleReviewID();
Review exampleReview();
