// The ticket list's rules that need no widget: typed keys, the search, the count line, the Status
// sort cycle, the cleared filters and the walk of the preview.
#include "support/QtPrinters.h"
#include "work/TicketSearch.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

// The project matters only for a bare number. A full key keeps its own project, so "ABC-123 " on
// board XYZ is still ABC-123.
TEST(TicketSearch, ATypedTextNamesAKeyAsAKeyABareNumberOfTheBoardsProjectOrATrackerAddress)
{
    struct Case
    {
        const char *text;
        const char *project;
        std::optional<QString> key;
    };
    // Letters come back in upper case and surrounding white space is dropped, but digits stay as
    // typed: "007" gives MIR-007. Nine digits are accepted and ten are not. In an address the key
    // after the first "/browse/" counts, and it has to end there or at a character such as "?",
    // "/" or a space, so "abc-12x" names no key.
    const Case cases[] = {
        {"123", "abc", QStringLiteral("ABC-123")},
        {"123", "ABC", QStringLiteral("ABC-123")},
        {"abc-123", "", QStringLiteral("ABC-123")},
        {"ABC-123 ", "XYZ", QStringLiteral("ABC-123")},
        {"\n ab_2-7\t", "", QStringLiteral("AB_2-7")},
        {"ABC123", "ABC", std::nullopt},
        {"123", "", std::nullopt},
        {"1234567890", "ABC", std::nullopt},
        {"123456789", "ABC", QStringLiteral("ABC-123456789")},
        {"1abc-2", "", std::nullopt},
        {"ABC-", "", std::nullopt},
        {"login page", "ABC", std::nullopt},
        {"mir-12 now", "", std::nullopt},
        {"-12", "MIR", std::nullopt},
        {"007", "mir", QStringLiteral("MIR-007")},
        {"https://acme.atlassian.net/browse/abc-12", "", QStringLiteral("ABC-12")},
        {" https://acme.atlassian.net/browse/abc-12?focus=1 ", "XYZ", QStringLiteral("ABC-12")},
        {"https://acme.atlassian.net/browse/abc-12/", "", QStringLiteral("ABC-12")},
        {"https://acme.atlassian.net/browse/abc-12x", "", std::nullopt},
        {"https://acme.atlassian.net/browse/abc-1", "", QStringLiteral("ABC-1")},
        {"see /browse/Ab_1-7 and /browse/X-2", "", QStringLiteral("AB_1-7")},
        {"https://acme.atlassian.net/projects/ABC/issues/ABC-12", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ticketKeyOf(QString::fromUtf8(c.text), QString::fromUtf8(c.project)), c.key) << c.text;
}

// The result holds positions in the given list, not tickets, so it is only valid for the list it
// was computed from.
TEST(TicketSearch, TheSearchKeepsTicketsWhoseKeyOrSummaryHoldsTheTrimmedQueryInTheirOrder)
{
    std::vector<v1::Ticket> tickets(3);
    tickets[0].set_key("ABC-1");
    tickets[0].set_summary("Crash on start");
    tickets[1].set_key("ABC-12");
    tickets[1].set_summary("Slow search");
    tickets[2].set_key("XYZ-3");
    tickets[2].set_summary("abc in the summary");
    // A query of nothing but spaces is empty once trimmed and keeps every ticket.
    EXPECT_EQ(matchingTickets(tickets, QStringLiteral("  ")), (std::vector<qsizetype>{0, 1, 2}));
    // Case is ignored: the first two tickets match by key, the third by its summary alone.
    EXPECT_EQ(matchingTickets(tickets, QStringLiteral(" abc\n")), (std::vector<qsizetype>{0, 1, 2}));
    // Part of a key is enough, so "abc-1" also finds ABC-12.
    EXPECT_EQ(matchingTickets(tickets, QStringLiteral("abc-1")), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(matchingTickets(tickets, QStringLiteral("SEARCH")), (std::vector<qsizetype>{1}));
    EXPECT_EQ(matchingTickets(tickets, QStringLiteral("nothing")), (std::vector<qsizetype>{}));
}

TEST(TicketSearch, TheCountLineFollowsTheLoadedNumberAndTellsOfHiddenClosedTickets)
{
    // When no search is on, the matching number equals the loaded one in these cases and does not
    // appear in the line.
    struct Case
    {
        qsizetype loaded;
        qsizetype matching;
        bool searching;
        bool closedHidden;
        const char *line;
    };
    // The noun agrees with the loaded number, not with the matches: 1 of 12 gives "tickets", while
    // 0 of 1 gives "ticket". The note on closed tickets is added at the end, with or without a
    // search.
    const Case cases[] = {
        {12, 12, false, false, "12 tickets shown"},
        {1, 1, false, false, "1 ticket shown"},
        {0, 0, false, false, "0 tickets shown"},
        {12, 3, true, false, "3 of 12 tickets match"},
        {12, 1, true, false, "1 of 12 tickets match"},
        {1, 0, true, false, "0 of 1 ticket match"},
        {1, 1, true, false, "1 of 1 ticket match"},
        {5000, 5000, false, true, "5000 tickets shown \u00B7 Closed tickets hidden"},
        {12, 0, true, true, "0 of 12 tickets match \u00B7 Closed tickets hidden"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ticketCountLine(c.loaded, c.matching, c.searching, c.closedHidden), QString::fromUtf8(c.line)) << c.line;
}

// Repeated clicks run from unspecified to STATUS to STATUS_DESC and back to unspecified, which is
// the board's own rank.
TEST(TicketSearch, TheStatusHeaderCyclesAscendingDescendingAndBoardRankFromAnyOtherOrder)
{
    EXPECT_EQ(nextStatusOrder(v1::TICKET_ORDER_UNSPECIFIED), v1::TICKET_ORDER_STATUS);
    EXPECT_EQ(nextStatusOrder(v1::TICKET_ORDER_STATUS), v1::TICKET_ORDER_STATUS_DESC);
    EXPECT_EQ(nextStatusOrder(v1::TICKET_ORDER_STATUS_DESC), v1::TICKET_ORDER_UNSPECIFIED);
    // The order is a plain number, so the list also holds one given without a name. Each of them
    // starts the cycle at ascending.
    const qint64 others[] = {v1::TICKET_ORDER_UPDATED, v1::TICKET_ORDER_CREATED, v1::TICKET_ORDER_PRIORITY,
                             v1::TICKET_ORDER_KEY, 42};
    for (const qint64 other : others)
        EXPECT_EQ(nextStatusOrder(other), v1::TICKET_ORDER_STATUS) << other;
}

TEST(TicketSearch, ClearedFiltersKeepTheBoardTheSprintAndTheOrder)
{
    // Every filter gets a value other than its default, so one that clearing forgets shows up in
    // the comparison. A filter added to WorkSettings is covered here only once it is set too.
    WorkSettings settings;
    settings.boardID = 7;
    settings.sprintID = 31;
    settings.order = v1::TICKET_ORDER_UPDATED;
    settings.mine = true;
    settings.assigneeIDs = {QStringLiteral("u1")};
    settings.unassigned = true;
    settings.statusIDs = {QStringLiteral("s1")};
    settings.showClosed = true;
    settings.typeIDs = {QStringLiteral("bug")};
    settings.priorityIDs = {QStringLiteral("p1")};
    settings.labels = {QStringLiteral("ui")};
    settings.epicKey = QStringLiteral("ABC-9");
    settings.quickFilterIDs = {QStringLiteral("q1")};
    settings.text = QStringLiteral("login");
    settings.updatedWithinDays = 7;
    // Begins with the defaults and sets only what has to survive, so all other fields are expected
    // to be back at their defaults.
    WorkSettings expected;
    expected.boardID = 7;
    expected.sprintID = 31;
    expected.order = v1::TICKET_ORDER_UPDATED;
    EXPECT_EQ(clearedFilters(settings), expected);
}

TEST(TicketSearch, ThePreviewWalksTheShownKeysAndStopsAtEitherEnd)
{
    const QStringList keys{QStringLiteral("A-1"), QStringLiteral("A-2"), QStringLiteral("A-3")};
    // With no preview open, a step forward enters at the first key and a step back at the last.
    EXPECT_EQ(steppedPreview(keys, std::nullopt, 1), QStringLiteral("A-1"));
    EXPECT_EQ(steppedPreview(keys, std::nullopt, -1), QStringLiteral("A-3"));
    // A key that is no longer shown, for example after a search hid it, counts as no preview, so
    // the walk starts over at the first key.
    EXPECT_EQ(steppedPreview(keys, QStringLiteral("B-9"), 1), QStringLiteral("A-1"));
    EXPECT_EQ(steppedPreview(keys, QStringLiteral("A-1"), 1), QStringLiteral("A-2"));
    // At either end the step returns the same key and does not wrap around.
    EXPECT_EQ(steppedPreview(keys, QStringLiteral("A-3"), 1), QStringLiteral("A-3"));
    EXPECT_EQ(steppedPreview(keys, QStringLiteral("A-1"), -1), QStringLiteral("A-1"));
    // With no keys shown there is nothing to preview, even if a key was open before.
    EXPECT_EQ(steppedPreview({}, QStringLiteral("A-1"), 1), std::nullopt);
}
