/*
 * Shows a worktree's ticket as a clickable key followed by a status column, and paints the key's
 * box itself. Three store signals lead to the same full rebuild, which makes the row anew from the
 * store's present state, so nothing is updated in place. A click goes the other way: it selects
 * the ticket in the app's selection store.
 */
#include "repositories/WorktreeTicketLabel.h"

#include "app/AppStore.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"
#include "work/widgets/StatusTag.h"
#include "work/WorktreeTickets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal keyPadding = 6;
constexpr int keyHeight = 22;
constexpr int statusColumnWidth = 124;

QFont keyFont()
{
    return MireloFont::mono(11.5, QFont::Medium);
}

} // namespace

TicketKeyButton::TicketKeyButton(const QString &key, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(key);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

// The width is rounded up so that the last character is not cut: a key 50.3 px wide gives 50.3 +
// 12 = 62.3, so 63 by 22. It has to measure with the font that paintEvent draws with.
QSize TicketKeyButton::sizeHint() const
{
    return {int(std::ceil(QFontMetricsF(keyFont()).horizontalAdvance(text()) + 2 * keyPadding)), keyHeight};
}

void TicketKeyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, QRectF(rect()), 6, {.border = chrome.hairline});
    painter.setFont(keyFont());
    painter.setPen(chrome.ink2);
    painter.drawText(QRectF(rect()).adjusted(keyPadding, 0, -keyPadding, 0), Qt::AlignCenter, text());
}

WorktreeTicketLabel::WorktreeTicketLabel(AppStore &store, WorktreeTicketsStore &tickets, LinkedWorktree worktree,
                                         QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_tickets(tickets)
    , m_worktree(std::move(worktree))
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // One loop can hold all three signals only because they have the same signature.
    for (const auto changed : {&WorktreeTicketsStore::entriesChanged, &WorktreeTicketsStore::readingChanged,
                               &WorktreeTicketsStore::ownerChanged})
        connect(&m_tickets, changed, this, &WorktreeTicketLabel::rebuild);
    rebuild();
}

void WorktreeTicketLabel::rebuild()
{
    clearLayout(m_layout);
    // Reset before the early return below, so that keyButton() gives null, not the earlier row's
    // button, when there is no ticket.
    m_key = nullptr;

    const std::optional<WorktreeTicket> ticket = m_tickets.ticket(m_worktree);
    const bool looking = m_tickets.isReading(m_worktree);
    if (!ticket) {
        if (looking) {
            auto *spinner = new BusySpinner;
            spinner->setToolTip(QStringLiteral("Looking for the ticket in Jira"));
            m_layout->addWidget(spinner);
        }
        return;
    }

    m_key = new TicketKeyButton(ticket->key);
    m_key->setToolTip(plainToolTip(ticket->status ? ticket->key + QStringLiteral(": ") + ticket->status->summary
                                                  : QStringLiteral("Open ") + ticket->key));
    m_key->setAccessibleName(QStringLiteral("Ticket ") + ticket->key);
    m_key->setAccessibleDescription(QStringLiteral("Opens the ticket"));
    // The target is captured by value, so a later click does not depend on the local ticket.
    connect(m_key, &QAbstractButton::clicked, this, [this, item = SidebarItem{SidebarItem::Ticket{ticket->connection, ticket->key}}] {
        m_store.selectionStore().setSelection(item);
    });
    m_layout->addWidget(m_key);

    auto *column = new QWidget;
    // The column takes the same 124 px with a tag, a spinner or nothing in it.
    column->setFixedWidth(statusColumnWidth);
    auto *columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    // A known status stays in view during a new lookup; the spinner stands in only while there is
    // none.
    if (ticket->status) {
        auto *tag = new StatusTag(ticket->status->name, ticket->status->category);
        tag->setToolTip(plainToolTip(ticket->status->name));
        tag->setAccessibleName(QStringLiteral("Status: ") + ticket->status->name);
        columnLayout->addWidget(tag);
    } else if (looking) {
        columnLayout->addWidget(new BusySpinner);
    }
    columnLayout->addStretch(1);
    m_layout->addWidget(column);
}

#include "moc_WorktreeTicketLabel.cpp"
