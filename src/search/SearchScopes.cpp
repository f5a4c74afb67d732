/*
 * Maps each search scope to its texts and back, and steps through the scopes in tab order. The
 * switches name the enum's values one by one, while reading a stored name and stepping both walk
 * allSearchScopes, so a new scope needs its cases here and an entry in that array. Nothing is
 * stored: each call computes its answer from its arguments.
 */
#include "search/SearchScopes.h"

#include <algorithm>

QString searchScopeRawValue(SearchScope scope)
{
    switch (scope) {
    case SearchScope::all: return QStringLiteral("all");
    case SearchScope::tickets: return QStringLiteral("tickets");
    case SearchScope::reviews: return QStringLiteral("reviews");
    case SearchScope::files: return QStringLiteral("files");
    case SearchScope::repositories: return QStringLiteral("repositories");
    case SearchScope::agents: return QStringLiteral("agents");
    case SearchScope::knowledge: return QStringLiteral("knowledge");
    case SearchScope::actions: return QStringLiteral("actions");
    }
    Q_UNREACHABLE();
}

std::optional<SearchScope> searchScopeFromRawValue(QStringView raw)
{
    // Compares against what searchScopeRawValue writes, so reading and writing cannot drift apart.
    for (const SearchScope scope : allSearchScopes) {
        if (raw == searchScopeRawValue(scope))
            return scope;
    }
    return std::nullopt;
}

QString searchScopeTitle(SearchScope scope)
{
    switch (scope) {
    case SearchScope::all: return QStringLiteral("All");
    case SearchScope::tickets: return QStringLiteral("Tickets");
    case SearchScope::reviews: return QStringLiteral("Reviews");
    case SearchScope::files: return QStringLiteral("Files");
    case SearchScope::repositories: return QStringLiteral("Repositories");
    case SearchScope::agents: return QStringLiteral("Agents");
    case SearchScope::knowledge: return QStringLiteral("Knowledge");
    case SearchScope::actions: return QStringLiteral("Actions");
    }
    Q_UNREACHABLE();
}

QString searchScopeTabText(SearchScope scope)
{
    return scope == SearchScope::repositories ? QStringLiteral("Repos") : searchScopeTitle(scope);
}

QString searchPlaceholder(SearchScope scope)
{
    switch (scope) {
    case SearchScope::all: return QStringLiteral("Search tickets, reviews, files, repositories, agents and actions");
    case SearchScope::tickets: return QStringLiteral("Find a ticket, or type its key, such as MIR-12");
    case SearchScope::actions: return QStringLiteral("Find an action");
    // The title in lower case completes the phrase: the files scope gives "Search files".
    default: return QStringLiteral("Search ") + searchScopeTitle(scope).toLower();
    }
}

SearchScope nextSearchScope(SearchScope scope, bool backwards)
{
    const auto found = std::ranges::find(allSearchScopes, scope);
    const qsizetype position = found == allSearchScopes.end() ? 0 : found - allSearchScopes.begin();
    const qsizetype count = qsizetype(allSearchScopes.size());
    // Stepping back adds count - 1 in place of subtracting 1, so the sum stays positive: of 8
    // scopes, position 0 goes back to 7, and position 7 goes forward to 8 % 8 = 0.
    return allSearchScopes[(position + (backwards ? count - 1 : 1)) % count];
}
