// The candidates of the Files scope: the changed files of every open review, review by review.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

class ReviewSession;

std::vector<SearchResult> fileResults(const SearchStores &stores);
// The changed files of one open review, in the review's order.
std::vector<SearchResult> fileResults(AppNavigation &navigation, ReviewSession &session);
