/*
 * Turns typed text into a ticket key or a set of row positions, and works out small state changes
 * around a ticket list. Filtering runs in two steps: ticketTexts converts the protobuf strings
 * once, and matchingTickets then compares the query with those copies. Nothing is kept between
 * calls except the compiled patterns in ticketKeyOf, so the caller holds the texts, the order and
 * the preview.
 */
#include "work/TicketSearch.h"

#include <QRegularExpression>

namespace v1 = mirelo::v1;

std::optional<QString> ticketKeyOf(const QString &text, const QString &projectKey)
{
    static const QRegularExpression key(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*-[0-9]+$"));
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    // A pasted address of a tracker's ticket page; a letter or digit right after the number makes
    // it some other name ("/browse/ABC-12x").
    static const QRegularExpression browse(QStringLiteral("/browse/([A-Za-z][A-Za-z0-9_]*-[0-9]+)(?![A-Za-z0-9])"));
    const QString trimmed = text.trimmed();
    if (key.match(trimmed).hasMatch())
        return trimmed.toUpper();
    // With the project key "abc", "123" becomes ABC-123; without a project key a bare number
    // matches no pattern and names nothing.
    if (!projectKey.isEmpty() && number.match(trimmed).hasMatch())
        return projectKey.toUpper() + u'-' + trimmed;
    // The digits in the lookahead keep the number from matching short: without them
    // "/browse/ABC-12x" would be read as ABC-1.
    if (const QRegularExpressionMatch address = browse.match(trimmed); address.hasMatch())
        return address.captured(1).toUpper();
    return std::nullopt;
}

TicketTexts ticketTexts(const std::vector<v1::Ticket> &tickets)
{
    TicketTexts texts;
    texts.keys.reserve(tickets.size());
    texts.summaries.reserve(tickets.size());
    for (const v1::Ticket &ticket : tickets) {
        texts.keys.push_back(QString::fromStdString(ticket.key()));
        texts.summaries.push_back(QString::fromStdString(ticket.summary()));
    }
    return texts;
}

// Positions refer to the list the texts were made from; texts kept after that list changes would
// point at the wrong tickets.
std::vector<qsizetype> matchingTickets(const TicketTexts &texts, const QString &query)
{
    const QString trimmed = query.trimmed();
    std::vector<qsizetype> kept;
    kept.reserve(texts.keys.size());
    for (std::size_t i = 0; i < texts.keys.size(); ++i) {
        if (trimmed.isEmpty() || texts.keys[i].contains(trimmed, Qt::CaseInsensitive)
            || texts.summaries[i].contains(trimmed, Qt::CaseInsensitive))
            kept.push_back(qsizetype(i));
    }
    return kept;
}

std::vector<qsizetype> matchingTickets(const std::vector<v1::Ticket> &tickets, const QString &query)
{
    return matchingTickets(ticketTexts(tickets), query);
}

QString ticketCountLine(qsizetype loaded, qsizetype matching, bool searching, bool closedHidden)
{
    const QString noun = loaded == 1 ? QStringLiteral("ticket") : QStringLiteral("tickets");
    QString line = searching ? QStringLiteral("%1 of %2 %3 match").arg(matching).arg(loaded).arg(noun)
                             : QStringLiteral("%1 %2 shown").arg(loaded).arg(noun);
    if (closedHidden)
        line += QStringLiteral(" \u00B7 Closed tickets hidden");
    return line;
}

qint64 nextStatusOrder(qint64 order)
{
    switch (order) {
    case v1::TICKET_ORDER_STATUS:
        return v1::TICKET_ORDER_STATUS_DESC;
    case v1::TICKET_ORDER_STATUS_DESC:
        return v1::TICKET_ORDER_UNSPECIFIED;
    default:
        return v1::TICKET_ORDER_STATUS;
    }
}

WorkSettings clearedFilters(const WorkSettings &settings)
{
    // Starting from the defaults means that a filter field added later is cleared without a change
    // here.
    WorkSettings cleared;
    cleared.boardID = settings.boardID;
    cleared.sprintID = settings.sprintID;
    cleared.order = settings.order;
    return cleared;
}

std::optional<QString> steppedPreview(const QStringList &keys, const std::optional<QString> &previewed, int step)
{
    if (keys.isEmpty())
        return std::nullopt;
    // A previewed key that has left the list counts as none.
    const qsizetype at = previewed ? keys.indexOf(*previewed) : -1;
    if (at < 0)
        return step > 0 ? keys.first() : keys.last();
    // With three keys and the last one previewed, step 1 gives 2 + 1 = 3, which is clamped back to
    // 2.
    return keys.at(std::clamp<qsizetype>(at + step, 0, keys.size() - 1));
}
