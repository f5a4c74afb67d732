// Search everywhere computes its rows afresh on every keystroke, scoring every candidate of every
// scope; this measures that for a workspace with many files in its open reviews.
#include "search/SearchCandidates.h"
#include "search/SearchRows.h"

#include <benchmark/benchmark.h>

namespace {

// Fills both lists once in the constructor, so the timed search pays for copying the results but
// not for formatting their strings.
class ManyCandidates : public SearchCandidates
{
public:
    explicit ManyCandidates(int files)
    {
        // Files share 40 folders: 0, 40 and 80 are all in src/module_0/views.
        for (int i = 0; i < files; ++i)
            m_files.push_back(result(QStringLiteral("file:%1").arg(i), QStringLiteral("view_%1.cpp").arg(i),
                                     QStringLiteral("src/module_%1/views").arg(i % 40)));
        for (int i = 0; i < 100; ++i)
            m_others.push_back(result(QStringLiteral("item:%1").arg(i), QStringLiteral("Résumé of change %1").arg(i),
                                      QStringLiteral("ACME-%1 · In Progress").arg(i)));
    }

    std::vector<SearchResult> results(SearchScope scope) const override
    {
        // Every scope other than files gets the same 100 items.
        return scope == SearchScope::files ? m_files : m_others;
    }

private:
    static SearchResult result(const QString &id, const QString &title, const QString &detail)
    {
        return SearchResult{.id = id, .mark = {SearchResult::Mark::Symbol{QStringLiteral("doc")}}, .title = title,
                            .detail = detail, .chip = std::nullopt, .hint = {}, .keywords = {}, .open = [] {}};
    }

    std::vector<SearchResult> m_files;
    std::vector<SearchResult> m_others;
};

} // namespace

static void RowsOfAllForATypedQuery(benchmark::State &state)
{
    // Made outside the loop to keep its construction out of the timing.
    const ManyCandidates candidates(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(searchRows(candidates, SearchScope::all, QStringLiteral("views 12")));
    // The rate counts the files plus a fixed 600, so an argument of 1000 reports 1600 items an
    // iteration. Changing the number of other items above does not change this figure by itself.
    state.SetItemsProcessed(state.iterations() * (state.range(0) + 600));
}
BENCHMARK(RowsOfAllForATypedQuery)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
