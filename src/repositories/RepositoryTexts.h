// The rules and words of a tracked repository's page apart from its widgets: which tracked entry is the
// page's, what it calls the repository's changes, how far a pull request's review has got, and which
// review stands for each pull request.
#pragma once

#include "api/schema/RepoKey.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/reviews.pb.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace RepositoryTexts {

// The first entry whose repository has the key's provider and id; an entry without a repository
// counts as an empty one.
std::optional<mirelo::v1::TrackedRepository> trackedEntry(const std::vector<mirelo::v1::TrackedRepository> &tracked,
                                                          const RepoKey &key);

// "GitHub · 3 open": the server's count, not the length of a loaded list.
QString headerLine(mirelo::v1::Provider provider, int openPullRequests);

// Why the page shows no list when the user's account cannot read the repository; names the linked
// login when the provider's connection has one.
QString noAccessMessage(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection);

// "not reviewed", or the word of the review's latest job and its files read, "analyzed · read 3 of 8 files".
QString reviewStatus(const mirelo::v1::Review *review);

// Adds the page's reviews of one ListReviews answer to `found`: those of the page's provider with a pull
// request number of 1 or more, the first one listed for a number winning, across answers too.
void takeReviews(QHash<qint64, mirelo::v1::Review> &found, const mirelo::v1::ListReviewsResponse &answer,
                 mirelo::v1::Provider provider);

} // namespace RepositoryTexts
