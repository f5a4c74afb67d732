/*
 * Maps ticket statuses, sort orders and update windows to what the client shows. A status passes
 * through in stages: readStatusCategory turns the tracker's text into a category, from which
 * statusCategory takes the words and statusTone the tone. The choice lists are meant to be worded
 * by the label function that follows each of them.
 */
#include "api/schema/TicketLabels.h"

using namespace mirelo::v1;

namespace TicketLabels {

// Matches whole strings with exact case, so "Done" is not recognised and ends as to do, like empty
// text and any other unlisted word.
StatusCategory readStatusCategory(QStringView text)
{
    if (text == u"indeterminate" || text == u"started")
        return StatusCategory::InProgress;
    if (text == u"done" || text == u"completed")
        return StatusCategory::Done;
    if (text == u"canceled" || text == u"duplicate")
        return StatusCategory::Canceled;
    if (text == u"triage")
        return StatusCategory::Triage;
    if (text == u"backlog")
        return StatusCategory::Backlog;
    return StatusCategory::ToDo;
}

QString statusCategory(StatusCategory category)
{
    switch (category) {
    case StatusCategory::ToDo: return QStringLiteral("To do");
    case StatusCategory::InProgress: return QStringLiteral("In progress");
    case StatusCategory::Done: return QStringLiteral("Done");
    case StatusCategory::Canceled: return QStringLiteral("Canceled");
    case StatusCategory::Triage: return QStringLiteral("Triage");
    case StatusCategory::Backlog: return QStringLiteral("Backlog");
    }
    // The switch has no default, which lets a compiler warn when a new category lacks a label;
    // this return handles values outside the enumeration.
    return {};
}

StatusTone statusTone(StatusCategory category)
{
    switch (category) {
    case StatusCategory::InProgress: return StatusTone::InProgress;
    case StatusCategory::Done: return StatusTone::Done;
    case StatusCategory::Canceled: return StatusTone::Canceled;
    case StatusCategory::Triage: return StatusTone::Triage;
    // Backlog shares the tone of to do, so only the words tell the two apart.
    case StatusCategory::ToDo:
    case StatusCategory::Backlog: return StatusTone::ToDo;
    }
    return StatusTone::ToDo;
}

bool isClosed(StatusClass statusClass)
{
    return statusClass == STATUS_CLASS_CLOSED;
}

// The unspecified order comes first and is a real choice, labelled as board rank. An order added
// here also needs a case in ticketOrder, or its label would be empty.
QList<TicketOrder> ticketOrders()
{
    return {TICKET_ORDER_UNSPECIFIED, TICKET_ORDER_UPDATED, TICKET_ORDER_CREATED, TICKET_ORDER_PRIORITY,
            TICKET_ORDER_KEY,         TICKET_ORDER_STATUS,  TICKET_ORDER_STATUS_DESC};
}

QString ticketOrder(TicketOrder order)
{
    switch (order) {
    case TICKET_ORDER_UNSPECIFIED: return QStringLiteral("Board rank");
    case TICKET_ORDER_UPDATED: return QStringLiteral("Recently updated");
    case TICKET_ORDER_CREATED: return QStringLiteral("Recently created");
    case TICKET_ORDER_PRIORITY: return QStringLiteral("Priority");
    case TICKET_ORDER_KEY: return QStringLiteral("Key");
    case TICKET_ORDER_STATUS: return QStringLiteral("Status");
    case TICKET_ORDER_STATUS_DESC: return QStringLiteral("Status, reversed");
    default: return {};
    }
}

// Zero stands for no time limit, which updatedWithin words as any time.
QList<int> updatedWithinChoices()
{
    return {0, 1, 7, 14, 30};
}

QString updatedWithin(int days)
{
    // Negative values read like zero, and 1 has its own sentence to avoid "1 days".
    if (days <= 0)
        return QStringLiteral("Any time");
    if (days == 1)
        return QStringLiteral("In the last day");
    return QStringLiteral("In the last %1 days").arg(days);
}

} // namespace TicketLabels
