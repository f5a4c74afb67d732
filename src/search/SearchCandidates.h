// Where the palette's candidates come from: every result of one scope, unranked, in the order its
// source gives them. Sources that look something up while the user types (a ticket key on the
// server) hear the query and announce new candidates.
#pragma once

#include "search/SearchResult.h"
#include "shell/AppNavigation.h"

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
    // A lookup waits for an answer: the query row shows its progress.
    virtual bool isLooking() const { return false; }

Q_SIGNALS:
    // Candidates changed (a lookup answered, a store changed): the palette computes its rows again.
    void changed();
    void lookingChanged();
    // A lookup found something for the query: the palette chooses its first result again.
    void found();
};
