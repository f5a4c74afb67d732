// The candidates of the Repositories scope: the current workspace's folders on this computer, then
// the tracked repositories of the code hosts.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

std::vector<SearchResult> repositoryResults(const SearchStores &stores);
