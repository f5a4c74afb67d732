// Where the palette's candidates come from: every result of one scope, unranked, in the order its
// source gives them. Sources that look something up while the user types (a ticket key on the
// server) hear the query and announce new candidates.
#pragma once

#include "navigation/AppNavigation.h"
#include "search/SearchResult.h"

#include <QObject>

#include <vector>

class SearchCandidates : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // None for `SearchScope::all`, which the palette builds from the other scopes.
    virtual std::vector<SearchResult> results(SearchScope scope) const = 0;
    // The palette's query each time it changes; a source may start (and supersede) a lookup.
    virtual void setQuery(const QString &query) { Q_UNUSED(query); }
    // A lookup is outstanding; the palette shows a small progress indicator meanwhile. Its changes
    // are announced with `changed()`.
    virtual bool looking() const { return false; }

Q_SIGNALS:
    // Candidates changed (a lookup answered, a store changed): the palette computes its rows again.
    void changed();
    // A lookup for the current query found results: the palette chooses its first result row.
    void found();
};
