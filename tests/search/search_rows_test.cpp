/*
 * Checks the flat list of rows that a search shows, and the choice that moves through it.
 * searchRows() turns the candidates of each scope into rows: sections with headings for the All
 * scope, a plain list for a single scope. The choice is an index into those same rows, headings
 * included, so every function that moves it has to step over headings. The list's height is
 * computed from the rows too, and the last test covers the names and the circular order of the
 * scopes.
 */
#include "search/FakeCandidates.h"
#include "search/SearchRows.h"
#include "search/SearchScopes.h"

#include <gtest/gtest.h>

namespace {

// The rows as "# Title +more" for headings and the result's id otherwise.
QStringList shown(const SearchRows &rows)
{
    QStringList list;
    for (const SearchRow &row : rows) {
        // heading() gives null for a result row, which is how the two kinds of row are told apart.
        if (const SearchRow::Heading *heading = row.heading())
            list << QStringLiteral("# %1 +%2").arg(heading->title).arg(heading->more);
        else
            list << row.id();
    }
    return list;
}

class SearchRowsTest : public ::testing::Test
{
protected:
    // The counts lie on both sides of the limit of four: 10 reviews and 5 actions overflow it, the
    // others fit. Scopes not set here, such as knowledge, have no candidates.
    SearchRowsTest()
    {
        candidates.set(SearchScope::tickets, numberedResults(QStringLiteral("ticket"), 3));
        candidates.set(SearchScope::reviews, numberedResults(QStringLiteral("review"), 10));
        candidates.set(SearchScope::files, numberedResults(QStringLiteral("file"), 2));
        candidates.set(SearchScope::agents, numberedResults(QStringLiteral("agent"), 1));
        candidates.set(SearchScope::actions, numberedResults(QStringLiteral("action"), 5));
    }

    FakeCandidates candidates;
};

} // namespace

// The number after "+" is what the section leaves out: 10 reviews with four shown gives +6. It
// counts matches, not candidates, so for the query "1" the two matching reviews give +0. An empty
// query and one of spaces differ on purpose in this scope, so trimming the text before the call
// would lose the files and actions.
TEST_F(SearchRowsTest, AllShowsASectionOfFourPerScopeThatHasResults)
{
    // Nothing typed: no files and no actions; scopes without candidates get no section.
    EXPECT_EQ(shown(searchRows(candidates, SearchScope::all, QString())),
              (QStringList{"# Tickets +0", "ticket:1", "ticket:2", "ticket:3", "# Reviews +6", "review:1", "review:2",
                           "review:3", "review:4", "# Agents +0", "agent:1"}));
    // Only spaces: every scope with candidates, unfiltered, files and actions included.
    EXPECT_EQ(shown(searchRows(candidates, SearchScope::all, QStringLiteral("  "))),
              (QStringList{"# Tickets +0", "ticket:1", "ticket:2", "ticket:3", "# Reviews +6", "review:1", "review:2",
                           "review:3", "review:4", "# Files +0", "file:1", "file:2", "# Agents +0", "agent:1",
                           "# Actions +1", "action:1", "action:2", "action:3", "action:4"}));
    // Each section ranks on its own; a scope without matches has no heading.
    EXPECT_EQ(shown(searchRows(candidates, SearchScope::all, QStringLiteral("1"))),
              (QStringList{"# Tickets +0", "ticket:1", "# Reviews +0", "review:1", "review:10", "# Files +0", "file:1",
                           "# Agents +0", "agent:1", "# Actions +0", "action:1"}));
    EXPECT_TRUE(searchRows(candidates, SearchScope::all, QStringLiteral("zzz")).empty());
}

TEST_F(SearchRowsTest, OneScopeShowsItsBestTwoHundredWithoutHeadings)
{
    candidates.set(SearchScope::files, numberedResults(QStringLiteral("file"), 250));
    // Asked for by itself, the Files scope lists its files for an empty query too, unlike its
    // section under All.
    const SearchRows all = searchRows(candidates, SearchScope::files, QString());
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front().id(), QStringLiteral("file:1"));
    EXPECT_EQ(all.back().id(), QStringLiteral("file:200"));
    EXPECT_EQ(searchRows(candidates, SearchScope::files, QStringLiteral("   ")).size(), 200u);
    // Equal, then a prefix, then both words in "file 125".
    const SearchRows matching = searchRows(candidates, SearchScope::files, QStringLiteral("file 25"));
    // "file 25" scores 1000, "file 250" 900 - 8 = 892 and "file 125" 400. Candidate 250 lies
    // beyond the first 200, so the list must be ranked before it is cut. Weaker matches follow,
    // hence only the first three are compared.
    EXPECT_EQ(shown(matching).mid(0, 3), (QStringList{"file:25", "file:250", "file:125"}));
    EXPECT_TRUE(searchRows(candidates, SearchScope::knowledge, QString()).empty());
}

TEST(SearchChoice, SkipsHeadingsAndWrapsAround)
{
    FakeCandidates candidates;
    candidates.set(SearchScope::tickets, numberedResults(QStringLiteral("ticket"), 2));
    candidates.set(SearchScope::reviews, numberedResults(QStringLiteral("review"), 1));
    const SearchRows rows = searchRows(candidates, SearchScope::all, QString());
    // The indexes below rely on this layout: headings at 0 and 3, results at 1, 2 and 4. If it
    // differs, the test stops here.
    ASSERT_EQ(shown(rows), (QStringList{"# Tickets +0", "ticket:1", "ticket:2", "# Reviews +0", "review:1"}));
    EXPECT_EQ(firstResultIndex(rows), 1);
    EXPECT_EQ(chosenIndex(rows, 0), 1) << "a heading falls back to the first result";
    EXPECT_EQ(chosenIndex(rows, 9), 1) << "so does an index past the end";
    EXPECT_EQ(chosenIndex(rows, 2), 2);
    EXPECT_EQ(movedChoice(rows, 1, -1), 4) << "up from the first result chooses the last";
    EXPECT_EQ(movedChoice(rows, 2, +1), 4) << "down skips the heading";
    EXPECT_EQ(movedChoice(rows, 4, +1), 1) << "down from the last wraps to the first result";
    EXPECT_EQ(movedChoice(rows, 4, -1), 2);
    EXPECT_EQ(movedChoice({}, 3, +1), 3) << "no rows: nothing moves";
    // With no rows the result is 0 although no row has that index, so callers can't take it as
    // proof of a result.
    EXPECT_EQ(firstResultIndex({}), 0);
}

// The list has a fixed 12, each result adds 31, the first heading 23 and a later one 29. Four
// tickets under All make 12 + 23 + 124 = 159, a second section with one review makes it 219, and
// the Tickets scope alone, without a heading, needs 136.
TEST(SearchChoice, ListHeightCountsRowsAndHeadings)
{
    FakeCandidates candidates;
    candidates.set(SearchScope::tickets, numberedResults(QStringLiteral("ticket"), 4));
    EXPECT_EQ(searchListHeight(searchRows(candidates, SearchScope::all, QString())), 12 + 23 + 4 * 31);
    candidates.set(SearchScope::reviews, numberedResults(QStringLiteral("review"), 1));
    EXPECT_EQ(searchListHeight(searchRows(candidates, SearchScope::all, QString())), 12 + 23 + 4 * 31 + 29 + 31);
    EXPECT_EQ(searchListHeight(searchRows(candidates, SearchScope::tickets, QString())), 12 + 4 * 31);
}

TEST(SearchScopes, NamesAndOrder)
{
    for (const SearchScope scope : allSearchScopes)
        EXPECT_EQ(searchScopeFromRawValue(searchScopeRawValue(scope)), scope);
    EXPECT_EQ(searchScopeFromRawValue(u"Tickets"), std::nullopt);
    EXPECT_EQ(searchScopeFromRawValue(u""), std::nullopt);
    EXPECT_EQ(searchScopeTabText(SearchScope::repositories), QStringLiteral("Repos"));
    EXPECT_EQ(searchScopeTitle(SearchScope::repositories), QStringLiteral("Repositories"));
    EXPECT_EQ(searchPlaceholder(SearchScope::knowledge), QStringLiteral("Search knowledge"));
    EXPECT_EQ(searchPlaceholder(SearchScope::tickets), QStringLiteral("Find a ticket, or type its key, such as MIR-12"));
    // The second argument asks for the previous scope instead of the next. Actions is last and All
    // first, so both calls cross the end of the circle.
    EXPECT_EQ(nextSearchScope(SearchScope::actions, false), SearchScope::all);
    EXPECT_EQ(nextSearchScope(SearchScope::all, true), SearchScope::actions);
    SearchScope scope = SearchScope::files;
    // Eight steps make a full turn; a scope added to the circle needs this count changed as well.
    for (int i = 0; i < 8; ++i)
        scope = nextSearchScope(scope, false);
    EXPECT_EQ(scope, SearchScope::files);
}
