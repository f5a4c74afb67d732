#include "entry/SearchSources.h"

#include "search/SearchCandidates.h"

namespace {

// No scope has a source of results yet: the palette opens, takes a query and finds nothing.
class NoSearchSources final : public SearchCandidates
{
public:
    std::vector<SearchResult> results(SearchScope) const override { return {}; }
};

} // namespace

std::unique_ptr<SearchCandidates> searchCandidates(MireloApp &)
{
    return std::make_unique<NoSearchSources>();
}
