// Where the reader is in a review, and the moves between blocks and files. Every query walks the review
// afresh, so it always answers for the review as it is now.
#pragma once

#include "review/model/ReviewModel.h"

#include <optional>

struct ReviewPosition {
    std::optional<QString> file;
    std::optional<QString> block;

    bool operator==(const ReviewPosition &) const = default;
};

namespace ReviewPositions {

const FileChange *file(const Review &review, const std::optional<QString> &path);
const Block *block(const Review &review, const std::optional<QString> &id);

// The first file and its first block; blocks of later files are not considered.
ReviewPosition start(const Review &review);

// One list of all blocks, files in order: with no block selected a step forward lands on the first block
// and a step back on the last; the ends hold. None when the review has no block.
std::optional<ReviewPosition> afterBlockMove(const Review &review, const std::optional<QString> &selectedBlock,
                                             int step);

// The file `step` files away, the ends holding, with its first block. None when no file is selected.
std::optional<ReviewPosition> afterFileMove(const Review &review, const std::optional<QString> &selectedFile,
                                            int step);

// The shown revision and at least one other finished their analysis, completely or in part.
bool canCompareRevisions(const Review &review);

} // namespace ReviewPositions
