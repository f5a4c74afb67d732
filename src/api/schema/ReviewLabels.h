// What the client shows for the review vocabulary of mirelo.v1: job states, categories,
// visibility rules, file reasons, activities, and the fixed sentences around them.
#pragma once

#include "mirelo/v1/reviews.pb.h"

#include <QString>

#include <optional>

namespace ReviewLabels {

// Every enumeration is open, so each function also answers numbers this build does not know.

QString jobState(mirelo::v1::JobState state);

// "3 reviews of the workspace are ahead of this one."; empty unless the job waits behind others.
QString queuePosition(const mirelo::v1::Job &job);

// Unspecified and unknown categories read as no category at all.
std::optional<mirelo::v1::Category> knownCategory(mirelo::v1::Category category);
QString category(mirelo::v1::Category category);

// Unspecified and unknown confidences read as low.
mirelo::v1::Confidence effectiveConfidence(mirelo::v1::Confidence confidence);

// The reason's own text where the client states one; binary files and unsupported languages
// are worded by the view that knows the file.
QString notAnalyzed(mirelo::v1::NotAnalyzedReason reason);

QString repositoryActivity(mirelo::v1::RepositoryActivity activity);

// How a block is shown, read from the server's decision and what backs it.
struct BlockDisplay
{
    enum class Kind { Category, Corrected, Uncertain, NotClassified };
    Kind kind = Kind::NotClassified;
    // Set for Category and Corrected.
    mirelo::v1::Category category = mirelo::v1::CATEGORY_UNSPECIFIED;

    bool operator==(const BlockDisplay &) const = default;
};

BlockDisplay readBlockDisplay(const mirelo::v1::Block &block);
QString blockDisplay(const BlockDisplay &display);

QString movedFrom(const mirelo::v1::MoveOrigin &origin);

// "<count> not sent, and fully visible"
QString notSentHeading(int count);

// "The pull request has new commits. …", naming a merge request on GitLab.
QString headMoved(mirelo::v1::Provider provider);

QString correctionTooLarge();

// The server keeps a corrected block's code only up to 64 KiB of UTF-8; past that the client
// says correctionTooLarge() instead of sending.
bool correctionSourceFits(QStringView blockSource);

} // namespace ReviewLabels
