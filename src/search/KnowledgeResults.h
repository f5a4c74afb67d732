// The candidates of the Knowledge scope: the signed-in owner's pinned pages, then the workspace's
// knowledge connections, then the vaults on this computer, each in its store's order.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

std::vector<SearchResult> knowledgeResults(const SearchStores &stores);
