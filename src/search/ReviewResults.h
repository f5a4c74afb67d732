// The candidates of the Reviews scope: the open reviews, the server's reviews in progress, the
// recent reviews of the current workspace, then all reviews and the example review. A review the
// server knows is listed once, in the first of those groups that holds it.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include "mirelo/v1/reviews.pb.h"

#include <vector>

std::vector<SearchResult> reviewResults(const SearchStores &stores);

// "Analyzing", "Analysis failed"…; "Unknown" without a job or for a state this build does not know.
QString analysisHint(const mirelo::v1::Review &review);
