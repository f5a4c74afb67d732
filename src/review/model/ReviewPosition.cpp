#include "review/model/ReviewPosition.h"

#include "mirelo/v1/reviews.pb.h"

#include <algorithm>

const FileChange *ReviewPositions::file(const Review &review, const std::optional<QString> &path)
{
    if (!path)
        return nullptr;
    const auto found = std::ranges::find(review.files, *path, &FileChange::path);
    return found == review.files.end() ? nullptr : &*found;
}

const Block *ReviewPositions::block(const Review &review, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    for (const FileChange &file : review.files) {
        const auto found = std::ranges::find(file.blocks, *id, &Block::id);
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
    QList<ReviewPosition> blocks;
    for (const FileChange &file : review.files) {
        for (const Block &block : file.blocks)
            blocks.append({file.path, block.id});
    }
    if (blocks.isEmpty())
        return std::nullopt;
    const qsizetype count = blocks.size();
    qsizetype current = step > 0 ? -1 : count;
    if (selectedBlock) {
        const auto found = std::ranges::find(blocks, selectedBlock, &ReviewPosition::block);
        if (found != blocks.end())
            current = found - blocks.begin();
    }
    return blocks[std::clamp<qsizetype>(current + step, 0, count - 1)];
}

std::optional<ReviewPosition> ReviewPositions::afterFileMove(const Review &review,
                                                             const std::optional<QString> &selectedFile, int step)
{
    const FileChange *selected = file(review, selectedFile);
    if (!selected)
        return std::nullopt;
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
