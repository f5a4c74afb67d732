// Candidates a test sets by hand, scope by scope.
#pragma once

#include "search/SearchCandidates.h"

#include <map>

// Stands in for live candidates: nothing is searched or filtered, and a scope answers with what
// set() last stored for it.
class FakeCandidates : public SearchCandidates
{
public:
    using SearchCandidates::SearchCandidates;

    std::vector<SearchResult> results(SearchScope scope) const override
    {
        // Uses find because operator[] would insert and cannot be called on a const map; a scope
        // that was never set gives an empty list.
        const auto found = m_results.find(scope);
        return found == m_results.end() ? std::vector<SearchResult>{} : found->second;
    }
    // Records the query and leaves the results alone, so a test can check which queries arrived
    // and in what order.
    void setQuery(const QString &query) override { queries.append(query); }
    bool isLooking() const override { return m_looking; }

    void set(SearchScope scope, std::vector<SearchResult> results)
    {
        // Stored before the signal, so a slot that calls results() right away reads the new list.
        m_results[scope] = std::move(results);
        Q_EMIT changed();
    }
    void setLooking(bool looking)
    {
        // The signal goes out even when the value stays the same.
        m_looking = looking;
        Q_EMIT lookingChanged();
    }

    QStringList queries;

private:
    std::map<SearchScope, std::vector<SearchResult>> m_results;
    bool m_looking = false;
};

// A result with a document mark; `open` is what choosing it does.
inline SearchResult fakeResult(const QString &id, const QString &title, const QString &detail = {},
                               std::function<void()> open = [] {})
{
    // The default open is an empty lambda, not an empty std::function, which would throw when
    // called.
    return SearchResult{.id = id, .mark = {SearchResult::Mark::Symbol{QStringLiteral("doc")}}, .title = title,
                        .detail = detail, .chip = std::nullopt, .hint = {}, .keywords = {}, .open = std::move(open)};
}

// `count` results "<kind>:1", "<kind>:2"… titled "<kind> 1", "<kind> 2"….
inline std::vector<SearchResult> numberedResults(const QString &kind, int count)
{
    std::vector<SearchResult> results;
    for (int i = 1; i <= count; ++i)
        results.push_back(fakeResult(kind + QStringLiteral(":%1").arg(i), QStringLiteral("%1 %2").arg(kind).arg(i)));
    return results;
}
