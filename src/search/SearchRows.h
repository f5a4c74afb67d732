// The rows of the palette's list for a scope and a query: in one scope its best results; in "All"
// a headed section of the first few results of each scope that has any. Also the rules of the
// chosen row that the palette and its keys share.
#pragma once

#include "search/SearchResult.h"
#include "shell/AppNavigation.h"

#include <QString>

#include <variant>
#include <vector>

class SearchCandidates;

struct SearchRow
{
    struct Heading
    {
        QString title;
        // The scope's matching results that the section does not show.
        qsizetype more = 0;
    };

    std::variant<Heading, SearchResult> value;

    // The result's id, or "heading:" and the title.
    QString id() const;
    const Heading *heading() const { return std::get_if<Heading>(&value); }
    const SearchResult *result() const { return std::get_if<SearchResult>(&value); }
};

using SearchRows = std::vector<SearchRow>;

inline constexpr qsizetype searchScopeRowLimit = 200;
inline constexpr qsizetype searchSectionRowLimit = 4;

// Computed afresh from the candidates each time: nothing is cached between keystrokes.
SearchRows searchRows(const SearchCandidates &candidates, SearchScope scope, const QString &query);

// The first result row, or 0 when there is none.
qsizetype firstResultIndex(const SearchRows &rows);
// `chosen` when it names a result row, else the first result row.
qsizetype chosenIndex(const SearchRows &rows, qsizetype chosen);
// The result row `step` (+1 or -1) away from the chosen one, past headings, wrapping at both ends.
qsizetype movedChoice(const SearchRows &rows, qsizetype chosen, int step);
// The height the list wants for `rows`, before the palette's cap.
int searchListHeight(const SearchRows &rows);
