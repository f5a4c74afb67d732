// The scopes of search everywhere as the palette shows them: their stored names, titles, tab texts
// and the query field's placeholder in each.
#pragma once

#include "shell/AppNavigation.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// In the order of the palette's tabs and of the sections of the "All" list.
inline constexpr std::array<SearchScope, 8> allSearchScopes{
    SearchScope::all,          SearchScope::tickets, SearchScope::reviews,   SearchScope::files,
    SearchScope::repositories, SearchScope::agents,  SearchScope::knowledge, SearchScope::actions,
};

QString searchScopeRawValue(SearchScope scope);
// Exact and case-sensitive: any other text is no scope.
std::optional<SearchScope> searchScopeFromRawValue(QStringView raw);
// Heads the scope's section in the "All" list.
QString searchScopeTitle(SearchScope scope);
// The text of the scope's tab: its title, shortened for repositories.
QString searchScopeTabText(SearchScope scope);
QString searchPlaceholder(SearchScope scope);
// The scope after `scope` in tab order, or before it when `backwards`, wrapping at both ends.
SearchScope nextSearchScope(SearchScope scope, bool backwards);
