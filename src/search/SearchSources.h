// The candidates of every scope of search everywhere, read from the application's stores each
// time they are asked for, and the lookup of a ticket key typed into the query.
#pragma once

#include "search/SearchCandidates.h"
#include "search/SearchStores.h"
#include "search/TicketKeyLookup.h"

class SearchSources final : public SearchCandidates
{
    Q_OBJECT
public:
    explicit SearchSources(SearchStores stores, TicketKeyLookup::Sleep sleep = &sleepFor, QObject *parent = nullptr);

    std::vector<SearchResult> results(SearchScope scope) const override;
    void setQuery(const QString &query) override;
    bool isLooking() const override;

private:
    void followStores();

    SearchStores m_stores;
    QString m_query;
    TicketKeyLookup m_lookup;
};
