// The application's own commands as results of the Actions scope: the fixed commands, one row per
// sidebar area, per other workspace, per colour theme and per appearance, and "Sign Out" last.
// Titles and hints are those of the moment the list is built; the commands act on the state of the
// moment they run.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include <vector>

std::vector<SearchResult> actionResults(const SearchStores &stores);
