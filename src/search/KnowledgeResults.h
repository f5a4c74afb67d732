// The candidates of the Knowledge scope: the workspace's knowledge connections. Pinned pages and
// vaults have no store in this application yet, so they give no results.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

std::vector<SearchResult> knowledgeResults(const SearchStores &stores);
