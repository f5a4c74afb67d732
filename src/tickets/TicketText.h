// The ticket as the plain text that every prompt carries: the fields line by line, then the
// description and the comments, which the tracker sends as HTML, read as text with the targets of
// their links kept visible. Nothing that the HTML names is ever fetched.
#pragma once

#include "mirelo/v1/tickets.pb.h"

#include <QString>

namespace TicketWorktrees {

// Main thread only: conversions are cached for the whole process.
QString ticketText(const mirelo::v1::TicketDetails &details);
// The text of an HTML fragment: blocks on lines of their own, a link's target after its text when
// the two differ, images left out, trimmed. Main thread only, through the same cache.
QString plainText(const QString &html);

} // namespace TicketWorktrees
