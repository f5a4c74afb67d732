/*
 * Finds files and blocks in a review by path or id, and works out where a step through them lands.
 * The lookups return pointers into the review's own lists, so a result holds only while those
 * lists stay unchanged. The moves return a new position and leave it to the caller to apply it.
 */
#include "review/model/ReviewPosition.h"

#include "mirelo/v1/reviews.pb.h"

#include <algorithm>

const FileChange *ReviewPositions::file(const Review &review, const std::optional<QString> &path)
{
    if (!path)
        return nullptr;
    const auto found = std::ranges::find_if(review.files, [&path](const FileChange &file) { return file.path == *path; });
    return found == review.files.end() ? nullptr : &*found;
}

const Block *ReviewPositions::block(const Review &review, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    for (const FileChange &file : review.files) {
        const auto found = std::ranges::find_if(file.blocks, [&id](const Block &block) { return block.id == *id; });
        if (found != file.blocks.end())
            return &*found;
    }
    return nullptr;
}

ReviewPosition ReviewPositions::start(const Review &review)
{
    if (review.files.isEmpty())
        return {};
    const FileChange &first = review.files.first();
    return {first.path, first.blocks.isEmpty() ? std::nullopt : std::optional(first.blocks.first().id)};
}

std::optional<ReviewPosition> ReviewPositions::afterBlockMove(const Review &review,
                                                              const std::optional<QString> &selectedBlock, int step)
{
    // Two walks over the blocks in place of a list of them: a key press on a review of tens of thousands
    // of blocks allocates nothing.
    qsizetype count = 0;
    std::optional<qsizetype> found;
    for (const FileChange &file : review.files) {
        // An id that matches no block leaves found empty, so a stale selection behaves like no
        // selection.
        if (selectedBlock && !found) {
            for (qsizetype i = 0; i < file.blocks.size(); ++i) {
                if (file.blocks[i].id == *selectedBlock) {
                    // count still holds the blocks of earlier files only, which makes this an
                    // index over the whole review.
                    found = count + i;
                    break;
                }
            }
        }
        count += file.blocks.size();
    }
    if (count == 0)
        return std::nullopt;
    const qsizetype current = found ? *found : (step > 0 ? -1 : count);
    qsizetype target = std::clamp<qsizetype>(current + step, 0, count - 1);
    // With files of 2, 0 and 3 blocks, target 3 becomes 1 after the first file, stays 1 past the
    // empty one and picks the third file's second block.
    for (const FileChange &file : review.files) {
        if (target < file.blocks.size())
            return ReviewPosition{file.path, file.blocks[target].id};
        target -= file.blocks.size();
    }
    return std::nullopt;
}

std::optional<ReviewPosition> ReviewPositions::afterFileMove(const Review &review,
                                                             const std::optional<QString> &selectedFile, int step)
{
    const FileChange *selected = file(review, selectedFile);
    if (!selected)
        return std::nullopt;
    // The subtraction gives an index because file() points into this same list. Of 5 files, index
    // 3 with a step of 4 gives 7, held to 4.
    const qsizetype target = std::clamp<qsizetype>(selected - review.files.constData() + step, 0, review.files.size() - 1);
    const FileChange &landed = review.files[target];
    return ReviewPosition{landed.path, landed.blocks.isEmpty() ? std::nullopt : std::optional(landed.blocks.first().id)};
}

bool ReviewPositions::canCompareRevisions(const Review &review)
{
    const auto finished = [](const RevisionInfo &revision) {
        return revision.state == mirelo::v1::JOB_STATE_COMPLETE || revision.state == mirelo::v1::JOB_STATE_PARTIAL;
    };
    const auto shown = [&review](const RevisionInfo &revision) { return revision.id == review.revisionID; };
    if (!review.revisionID || !std::ranges::any_of(review.revisions, [&](const RevisionInfo &r) { return shown(r) && finished(r); }))
        return false;
    return std::ranges::any_of(review.revisions, [&](const RevisionInfo &r) { return !shown(r) && finished(r); });
}
