/*
 * Turns ranked candidates into the flat list of rows that is drawn, and works out which row is
 * chosen and how tall the list wants to be. searchRows builds the vector and the other functions
 * read it by index, so an index means something only for the rows it was computed from. Headings
 * and results share that numbering, which is why the functions for the chosen row have to step
 * past headings.
 */
#include "search/SearchRows.h"

#include "search/SearchCandidates.h"
#include "search/SearchMatch.h"
#include "search/SearchScopes.h"

#include <algorithm>

QString SearchRow::id() const
{
    if (const Heading *h = heading())
        return QStringLiteral("heading:") + h->title;
    return result()->id;
}

SearchRows searchRows(const SearchCandidates &candidates, SearchScope scope, const QString &query)
{
    SearchRows rows;
    const auto append = [&rows](std::vector<SearchResult> &results, qsizetype limit) {
        const qsizetype count = std::min(limit, qsizetype(results.size()));
        for (qsizetype i = 0; i < count; ++i)
            rows.push_back({std::move(results[i])});
    };
    if (scope != SearchScope::all) {
        std::vector<SearchResult> results = SearchMatch::ranked(candidates.results(scope), query);
        append(results, searchScopeRowLimit);
        return rows;
    }
    for (const SearchScope section : allSearchScopes) {
        if (section == SearchScope::all)
            continue;
        // Before anything is typed, files and actions would only crowd out the rest.
        if (query.isEmpty() && (section == SearchScope::files || section == SearchScope::actions))
            continue;
        std::vector<SearchResult> results = SearchMatch::ranked(candidates.results(section), query);
        if (results.empty())
            continue;
        // With 7 matches and a limit of 4, 3 are left over; with 2 matches the difference of -2 is
        // raised to 0.
        const qsizetype more = std::max<qsizetype>(0, qsizetype(results.size()) - searchSectionRowLimit);
        rows.push_back({SearchRow::Heading{searchScopeTitle(section), more}});
        append(results, searchSectionRowLimit);
    }
    return rows;
}

qsizetype firstResultIndex(const SearchRows &rows)
{
    const auto found = std::ranges::find_if(rows, [](const SearchRow &row) { return row.result() != nullptr; });
    return found == rows.end() ? 0 : found - rows.begin();
}

qsizetype chosenIndex(const SearchRows &rows, qsizetype chosen)
{
    if (chosen >= 0 && chosen < qsizetype(rows.size()) && rows[chosen].result())
        return chosen;
    return firstResultIndex(rows);
}

qsizetype movedChoice(const SearchRows &rows, qsizetype chosen, int step)
{
    const qsizetype n = qsizetype(rows.size());
    if (n == 0)
        return chosen;
    qsizetype i = chosenIndex(rows, chosen) + step;
    for (qsizetype tries = 0; tries < n; ++tries) {
        // Adding n first keeps the remainder from going negative: of 5 rows, -1 becomes 4 and 5
        // becomes 0.
        i = (i + n) % n;
        if (rows[i].result())
            break;
        i += step;
    }
    return i;
}

int searchListHeight(const SearchRows &rows)
{
    // A heading, two results, a second heading and one result give 12 + 23 + 62 + 29 + 31 = 157.
    int height = 12;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        if (rows[i].result())
            height += 31;
        else
            height += i == 0 ? 23 : 29;
    }
    return height;
}
