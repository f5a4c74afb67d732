// The rules of a Jira ticket list's search field and table that need no widget: which ticket key a
// typed text names, which loaded tickets a query keeps, the count under the table, the Status
// column's sort cycle, the settings that "Clear Filters" applies and the walk of the preview.
// Plain functions over values, so they test without a store or an event loop.
#pragma once

#include "mirelo/v1/tickets.pb.h"
#include "work/WorkSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The ticket key that `text` names: "abc-12" is ABC-12; a bare number up to nine digits is a key of
// `projectKey` when the board has one; an address with "/browse/ABC-12" in it names ABC-12. Spaces and
// line breaks around the text do not count.
std::optional<QString> ticketKeyOf(const QString &text, const QString &projectKey);

// The positions, in order, of the tickets whose key or summary holds the trimmed query, ignoring
// case; every position when the trimmed query is empty. Positions rather than copies, because the
// table filters on every keystroke and a board can hold thousands of tickets.
std::vector<qsizetype> matchingTickets(const std::vector<mirelo::v1::Ticket> &tickets, const QString &query);

// The keys and summaries of a list as text, made once when the list changes so that a keystroke
// only compares.
struct TicketTexts
{
    std::vector<QString> keys;
    std::vector<QString> summaries;
};
TicketTexts ticketTexts(const std::vector<mirelo::v1::Ticket> &tickets);
std::vector<qsizetype> matchingTickets(const TicketTexts &texts, const QString &query);

// "12 tickets shown", "3 of 12 tickets match", with " · Closed tickets hidden" when the list hides
// them. The noun follows the number loaded, not the number matching.
QString ticketCountLine(qsizetype loaded, qsizetype matching, bool searching, bool closedHidden);

// The order after a click on the Status column: by status, then reversed, then the board's rank.
qint64 nextStatusOrder(qint64 order);

// The settings with every filter cleared; the board, the sprint and the order stay.
WorkSettings clearedFilters(const WorkSettings &settings);

// The key the preview moves to by `step` among `keys` (the table's order): from the previewed key,
// stopping at either end, or from the first (down) or last (up) key when none of them is previewed.
// None when there is no key to move to, so the arrow key is left to others.
std::optional<QString> steppedPreview(const QStringList &keys, const std::optional<QString> &previewed, int step);
