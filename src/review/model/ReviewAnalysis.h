#pragma once

#include "review/model/ReviewModel.h"

#include <optional>

namespace mirelo::v1 {
enum NotAnalyzedReason : int;
class Block;
class Correction;
class Judgment;
class Review;
}

// The server's analysis laid over a review this machine built: files match by
// path, blocks by their index in the file.
void applyAnalysis(Review &review, const mirelo::v1::Review &analysed);

// None when the category is unspecified or unknown.
std::optional<Judgment> judgmentFromMessage(const mirelo::v1::Judgment &message);
std::optional<Correction> correctionFromMessage(const mirelo::v1::Correction &message);
VisibilityDecision visibilityDecisionFromMessage(const mirelo::v1::Block &message);
// The server's reason for leaving `file` out; a size this machine measured is kept.
std::optional<NotAnalyzedReason> notAnalyzedReasonFromMessage(mirelo::v1::NotAnalyzedReason reason,
                                                              const FileChange &file);
