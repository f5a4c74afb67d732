// The candidates of the Agents scope: the agent sessions, the agent programs found on this
// computer, then the remote agents.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

std::vector<SearchResult> agentResults(const SearchStores &stores);
