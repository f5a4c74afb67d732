// What the client shows for the ticket vocabulary of mirelo.v1: status categories, status
// classes, list orders and the "updated within" choices.
#pragma once

#include "mirelo/v1/tickets.pb.h"

#include <QList>
#include <QString>

namespace TicketLabels {

// A status category is free text from the tracker; only these words mean something.
enum class StatusCategory { ToDo, InProgress, Done, Canceled, Triage, Backlog };

// Exact, case-sensitive comparison: "Done" or "new" read as not begun.
StatusCategory readStatusCategory(QStringView text);
QString statusCategory(StatusCategory category);

// The theme colour a status is drawn in; the backlog shares the to-do colour.
enum class StatusTone { ToDo, InProgress, Done, Canceled, Triage };
StatusTone statusTone(StatusCategory category);

// Only STATUS_CLASS_CLOSED closes; unknown classes count as open.
bool isClosed(mirelo::v1::StatusClass statusClass);

// The orders in the order the setting lists them.
QList<mirelo::v1::TicketOrder> ticketOrders();
// Empty for an order number this build does not know.
QString ticketOrder(mirelo::v1::TicketOrder order);

// The day counts offered for `updated_within_days`, 0 meaning any time.
QList<int> updatedWithinChoices();
QString updatedWithin(int days);

} // namespace TicketLabels
