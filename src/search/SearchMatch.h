// How well a text matches the palette's query, the ranking of one source's results, and the
// characters of a title that the query found. Text compares as the user reads it: case is ignored
// (full Unicode lower-casing, the same in every locale), canonically equivalent forms are equal,
// accents count, and lengths and positions count user-perceived characters.
#pragma once

#include "search/SearchResult.h"

#include <QList>
#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace SearchMatch {

// 0 to 1000; higher is better.
struct Score
{
    qint64 value = 0;
    auto operator<=>(const Score &) const = default;
};

// None when `text` does not match; 0 for a query of only spaces and tabs. Subsequence matching lets
// the query's characters match apart, in order.
std::optional<Score> score(const QString &text, const QString &query, bool subsequence);
// The best of the title's score, the keywords' and half the detail's; none when none matches.
std::optional<Score> resultScore(const SearchResult &result, const QString &query);
// The results that match, best first; results of equal score keep their order. A blank query
// keeps every result in its order.
std::vector<SearchResult> ranked(std::vector<SearchResult> results, const QString &query);

// A run of a title's text, in its UTF-16 code units.
struct Range
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

// The parts of `title` that the query finds: the whole query, else each of its words, else its
// characters one by one when all of them are found in order. None when lower-casing changes the
// title's number of characters, since its positions would no longer line up.
QList<Range> highlighted(const QString &title, const QString &query);

} // namespace SearchMatch
