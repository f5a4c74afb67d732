/*
 * Shows tickets as a framed table whose rows are painted by one widget instead of being a widget
 * each. TicketTable passes the tickets from the work store to TicketRows, derives the searchable
 * texts and hands over the positions of the tickets that match the query. TicketRows paints,
 * hit-tests and names its rows from these positions and reports clicks as signals. Painting,
 * mouse, tooltips and header all take their cells from TicketColumns::cells, which keeps them
 * aligned. Tickets must be set before positions, because a position is an index into them.
 */
#include "work/views/TicketTable.h"

#include "work/widgets/TicketStatus.h"

#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/FocusRing.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/widgets/StatusTag.h"
#include "work/TicketSearch.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace v1 = mirelo::v1;

namespace {

QString tableText(const std::string &value)
{
    return QString::fromStdString(value);
}

// An empty part is left out together with its separator: the type Bug without a priority gives
// "Bug", with the priority High it gives "Bug · High".
QString detailOf(const v1::Ticket &ticket)
{
    QStringList parts;
    for (const std::string &part : {ticket.type(), ticket.priority()}) {
        if (!part.empty())
            parts.append(tableText(part));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Where the title cell's two lines sit in a row.
struct TitleLines
{
    qreal firstBaseline;
    qreal secondCentre;
};

// The first baseline lies 9 plus the ascent of the summary's font below the row's top. The second
// line is 18 high and starts 3 below the first line's descent, so its centre is 3 + 9 further
// down. paintRow and epicTagBox both use this, which keeps the tag on the line of the type and the
// priority.
TitleLines titleLines(const QRect &row)
{
    const QFontMetricsF summaryMetrics(MireloFont::ui(13, QFont::Medium));
    const qreal firstBaseline = row.top() + 8 + summaryMetrics.ascent() + 1;
    return {firstBaseline, firstBaseline + summaryMetrics.descent() + 3 + 9};
}

// Measuring and painting share this font; with two different ones the tag's width would not fit
// its label.
const QFont &epicFont()
{
    static const QFont font = MireloFont::ui(11, QFont::Medium);
    return font;
}

QString epicLabel(const v1::Ticket &ticket)
{
    const QString summary = tableText(ticket.epic().summary());
    return summary.isEmpty() ? tableText(ticket.epic().key()) : summary;
}

// The epic's tag after the type and the priority on the second line; none without an epic or room.
std::optional<QRectF> epicTagBox(const v1::Ticket &ticket, const QRect &row)
{
    if (!ticket.has_epic())
        return std::nullopt;
    // The detail is cut and measured just as in paintRow, so the tag starts 8 after the text that
    // is drawn, or at the cell's edge without one.
    const auto [titleX, titleWidth] = TicketColumns::cells(row.width())[0];
    const QFontMetricsF detailMetrics(MireloFont::regular12());
    const QString detail = detailMetrics.elidedText(detailOf(ticket), Qt::ElideRight, titleWidth);
    const qreal epicX = titleX + (detail.isEmpty() ? 0 : detailMetrics.horizontalAdvance(detail) + 8);
    // Example: in a title cell 300 wide, a detail of 80 starts the tag 88 in and leaves 212. A
    // label 250 wide is then cut to 198, and with both paddings the tag is 212 wide. A cell of 100
    // leaves only 12, so there is no tag.
    const qreal room = std::min<qreal>(280, titleX + titleWidth - epicX);
    if (room <= 24)
        return std::nullopt;
    constexpr qreal padding = 7;
    constexpr qreal height = 18;
    const qreal width = 2 * padding + std::min(QFontMetricsF(epicFont()).horizontalAdvance(epicLabel(ticket)), room - 2 * padding);
    return QRectF(epicX, titleLines(row).secondCentre - height / 2, width, height);
}

// Takes the first letters of the first two words: "one two three" gives "OT", a single word gives
// one letter. SkipEmptyParts matters for doubled blanks, as at(0) needs a word that is not empty.
QString initialsOf(const QString &name)
{
    QString initials;
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts)) {
        initials.append(word.at(0).toUpper());
        if (initials.size() == 2)
            break;
    }
    return initials;
}

} // namespace

// Picks one of five tag styles from the epic's key, so an epic looks the same in each row and each
// run. The hash stays below 2 to the power of 24, so h * 31 plus a code point fits into 32 bits.
// For "A-1" h goes 65, 2060, 63909, which gives 4; "A-2" ends at 63910 and gives 0. An empty key
// gives 0 too.
int epicStyleIndex(const QString &key)
{
    quint32 h = 0;
    for (const char32_t scalar : key.toUcs4())
        h = (h * 31 + quint32(scalar)) % 16777216u;
    return int(h % 5);
}

// The width of the time column is the widest of some sample phrases in its font, at least 84 and
// rounded up. The lambda runs at the first call only, so painting and layout can ask often, and
// the column keeps its width while the times age.
int TicketColumns::updated()
{
    static const int widest = [] {
        const QFontMetricsF metrics(MireloFont::regular12());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qreal phrase = 84;
        // The longest count of each unit that the column shows.
        for (const qint64 seconds : {59LL, 59LL * 60, 23LL * 3600, 6LL * 86400, 3LL * 7 * 86400, 11LL * 30 * 86400,
                                     88LL * 365 * 86400})
            phrase = std::max(phrase, metrics.horizontalAdvance(relativeTime(now.addSecs(-seconds), now)));
        return int(std::ceil(phrase));
    }();
    return widest;
}

// Places title, status, assignee, time and pin, in this order, as pairs of left edge and width.
// The title takes all spare room; when it falls below its least width the other columns give way,
// except the pin, which keeps its size. The callers index the result by number, so a new order has
// to reach them all.
std::array<std::pair<int, int>, 5> TicketColumns::cells(int width)
{
    const int room = std::max(0, width - leading - trailing - pin - 4 * gap);
    const int full = status + assignee + updated();
    // What the title lacks of its least, taken from the status and the assignee in proportion to what
    // each can give, then from the time.
    const int lacking = std::max(0, leastTitle - (room - full));
    const int statusGives = status - leastStatus;
    const int assigneeGives = assignee - leastAssignee;
    const int shared = std::min(lacking, statusGives + assigneeGives);
    // Example: say the status can give 30 and the assignee 60. A lack of 45 takes 15 and 30 from
    // them; a lack of 100 takes all 90 and the last 10 from the time. The division needs at least
    // one of the two to have something to give.
    const int fromStatus = shared * statusGives / (statusGives + assigneeGives);
    // The remainder, not a second division, so that both parts add up to shared although the first
    // is rounded down.
    const int fromAssignee = shared - fromStatus;
    const int fromUpdated = std::min(lacking - shared, updated());
    const int statusWidth = status - fromStatus;
    const int assigneeWidth = assignee - fromAssignee;
    const int updatedWidth = updated() - fromUpdated;
    const int title = std::max(0, room - statusWidth - assigneeWidth - updatedWidth);
    std::array<std::pair<int, int>, 5> placed;
    int x = leading;
    const int widths[] = {title, statusWidth, assigneeWidth, updatedWidth, pin};
    for (int i = 0; i < 5; ++i) {
        placed[std::size_t(i)] = {x, widths[i]};
        x += widths[i] + gap;
    }
    return placed;
}

TicketRows::TicketRows(WorkPinsStore &pins, QWidget *parent)
    : QWidget(parent)
    , m_pins(pins)
{
    // Without tracking, Qt sends move events only while a button is down, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    // Before the name, whose change a listening screen reader answers by asking for the interface.
    enableAccessibleRows();
    setAccessibleName(QStringLiteral("Tickets"));
    // The fixed height is that of sizeHint, which counts the shown rows; hence the calls of
    // updateGeometry when their number may change.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintRow reads the pin's state from the store, so a repaint is enough to show a pin changed
    // elsewhere.
    connect(&m_pins, &WorkPinsStore::savedChanged, this, qOverload<>(&QWidget::update));
    followTheme(this);
}

// The row counts the shown rows, not m_tickets, and one outside them has an empty name. Empty
// parts are dropped, so that no bare comma is left between the others.
QString TicketRows::accessibleRowName(int row) const
{
    if (row < 0 || row >= int(m_shown.size()))
        return {};
    const v1::Ticket &ticket = m_tickets[std::size_t(m_shown[std::size_t(row)])];
    QStringList parts{tableText(ticket.key()), tableText(ticket.summary()), tableText(ticket.status())};
    if (ticket.has_assignee())
        parts.append(tableText(ticket.assignee().name()));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QRect TicketRows::accessibleRowRect(int row) const
{
    if (row < 0 || row >= int(m_shown.size()))
        return {};
    // Cut to the visible part: a row scrolled half out gives the half that shows, one wholly
    // outside gives an empty rectangle.
    return QRect(0, row * rowHeight, width(), rowHeight).intersected(visibleRegion().boundingRect());
}

// Gives -1 without a preview and also when the search has filtered the previewed ticket out;
// paintEvent then puts the focus ring around the whole table.
int TicketRows::accessibleCurrentRow() const
{
    if (!m_previewed)
        return -1;
    for (std::size_t row = 0; row < m_shown.size(); ++row)
        if (tableText(m_tickets[std::size_t(m_shown[row])].key()) == *m_previewed)
            return int(row);
    return -1;
}

bool TicketRows::accessibleRowsFocused() const
{
    return hasFocus() || (m_keyboardOwner && m_keyboardOwner->hasFocus());
}

void TicketRows::setKeyboardOwner(QWidget *owner)
{
    if (m_keyboardOwner)
        m_keyboardOwner->removeEventFilter(this);
    m_keyboardOwner = owner;
    if (owner)
        owner->installEventFilter(this);
}

bool TicketRows::eventFilter(QObject *watched, QEvent *event)
{
    // This only watches, and the event goes on to the owner. The repaint draws or removes the
    // ring, which tells of the owner's focus but is painted here.
    if (watched == m_keyboardOwner && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
        if (event->type() == QEvent::FocusIn)
            announceAccessibleRow(this);
    }
    return QWidget::eventFilter(watched, event);
}

void TicketRows::setTickets(std::vector<v1::Ticket> tickets, QString connection)
{
    m_tickets = std::move(tickets);
    m_connection = std::move(connection);
    // The positions belong to the former tickets and could lie past the end of the new list, so
    // they go at once. Until the next setShown the widget has no rows to paint or hit.
    m_shown.clear();
    m_hovered = -1;
    updateGeometry();
    update();
}

void TicketRows::setShown(std::vector<qsizetype> shown)
{
    // An unchanged result keeps the hover and spares screen readers a reset. After setTickets
    // m_shown is empty, so a result with rows is never taken for unchanged.
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    m_hovered = -1;
    updateGeometry();
    update();
    announceAccessibleRowsReset(this);
}

void TicketRows::setPreviewed(std::optional<QString> key)
{
    if (key == m_previewed)
        return;
    m_previewed = std::move(key);
    update();
    announceAccessibleRow(this);
}

QStringList TicketRows::shownKeys() const
{
    QStringList keys;
    keys.reserve(qsizetype(m_shown.size()));
    for (const qsizetype at : m_shown)
        keys.append(tableText(m_tickets[std::size_t(at)].key()));
    return keys;
}

// No value means that the ticket is not among the shown rows, be it filtered out or not in the
// list at all.
std::optional<QRect> TicketRows::rowRect(const QString &key) const
{
    for (std::size_t row = 0; row < m_shown.size(); ++row) {
        if (tableText(m_tickets[std::size_t(m_shown[row])].key()) == key)
            return QRect(0, int(row) * rowHeight, width(), rowHeight);
    }
    return std::nullopt;
}

QSize TicketRows::sizeHint() const
{
    using C = TicketColumns;
    // The title counts as zero here: the sum holds the full widths of the other columns, the gaps
    // and the margins.
    return {C::leading + C::status + C::assignee + C::updated() + C::pin + 4 * C::gap + C::trailing,
            int(m_shown.size()) * rowHeight};
}

int TicketRows::rowAt(QPoint point) const
{
    // Integer division rounds toward zero, so without the test of y a point just above the widget
    // would count as row 0.
    const int row = point.y() / rowHeight;
    return point.y() >= 0 && row < int(m_shown.size()) ? row : -1;
}

void TicketRows::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    // One reading of the clock serves the whole paint, so equal times read alike in all its rows.
    const QDateTime now = m_clock();
    // Only the rows in the exposed part: a long list costs what the screen shows.
    const int first = std::max(0, event->rect().top() / rowHeight);
    const int last = std::min(int(m_shown.size()) - 1, event->rect().bottom() / rowHeight);
    for (int row = first; row <= last; ++row)
        paintRow(painter, chrome, row, QRect(0, row * rowHeight, width(), rowHeight), now);
    // The ring marks the row the arrows move, or the whole table before one is previewed.
    const int current = accessibleCurrentRow();
    if (m_keyboardOwner)
        paintFocusRing(painter, m_keyboardOwner, current >= 0 ? QRectF(0, current * rowHeight, width(), rowHeight) : QRectF(rect()), 4);
}

void TicketRows::paintRow(QPainter &painter, const ChromeColors<QColor> &chrome, int row, const QRect &rect,
                          const QDateTime &now)
{
    const v1::Ticket &ticket = m_tickets[std::size_t(m_shown[std::size_t(row)])];
    const QString key = tableText(ticket.key());
    // The preview's colour takes precedence over the hover's. An empty m_previewed equals no key.
    if (m_previewed == key)
        painter.fillRect(rect, chrome.selection);
    else if (row == m_hovered)
        painter.fillRect(rect, chrome.hover);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), chrome.hairlineSoft);

    const auto cells = TicketColumns::cells(rect.width());
    const qreal centre = rect.center().y() + 0.5;

    // Title: key and summary on the first line, type, priority and the epic on the second.
    const auto [titleX, titleWidth] = cells[0];
    const QFont keyFont = MireloFont::mono(11.5, QFont::Medium);
    const QFont summaryFont = MireloFont::ui(13, QFont::Medium);
    const QFontMetricsF keyMetrics(keyFont);
    const QFontMetricsF summaryMetrics(summaryFont);
    const auto [firstBaseline, secondCentre] = titleLines(rect);
    const qreal keyWidth = std::min<qreal>(keyMetrics.horizontalAdvance(key), titleWidth);
    painter.setFont(keyFont);
    painter.setPen(chrome.ink2);
    painter.drawText(QPointF(titleX, firstBaseline), keyMetrics.elidedText(key, Qt::ElideRight, titleWidth));
    const qreal summaryX = titleX + keyWidth + 8;
    // If the key fills the cell, summaryX lies 8 past the cell's end and the width is -8, so the
    // summary is left out.
    const qreal summaryWidth = titleX + titleWidth - summaryX;
    if (summaryWidth > 0) {
        painter.setFont(summaryFont);
        painter.setPen(chrome.ink);
        painter.drawText(QPointF(summaryX, firstBaseline),
                         summaryMetrics.elidedText(tableText(ticket.summary()), Qt::ElideRight, summaryWidth));
    }
    const QFont detailFont = MireloFont::regular12();
    const QFontMetricsF detailMetrics(detailFont);
    const QString detail = detailMetrics.elidedText(detailOf(ticket), Qt::ElideRight, titleWidth);
    painter.setFont(detailFont);
    painter.setPen(chrome.faint);
    painter.drawText(QRectF(titleX, secondCentre - 9, titleWidth, 18), Qt::AlignVCenter | Qt::AlignLeft, detail);
    if (const std::optional<QRectF> epic = epicTagBox(ticket, rect)) {
        // The five styles answer the results 0 to 4 of epicStyleIndex; adding or removing one here
        // needs the same change in its modulus.
        const ChipStyle styles[] = {chrome.chips.business, chrome.chips.ok, chrome.chips.uncertain, chrome.chips.mixed,
                                    chrome.chips.other};
        paintTag(painter, QPointF(epic->left(), epic->center().y()), epicLabel(ticket), epicFont(),
                 styles[epicStyleIndex(tableText(ticket.epic().key()))], epic->height(), 7, 9, false, epic->width());
    }

    // Status.
    const auto [statusX, statusWidth] = cells[1];
    paintTag(painter, QPointF(statusX, centre), tableText(ticket.status()), MireloFont::ui(11.5, QFont::DemiBold),
             TicketStatus::categoryColor(chrome, tableText(ticket.status_category())), 22, 8, 4, true, statusWidth);

    // Assignee: initials and name, or a dashed circle and "Unassigned".
    const auto [assigneeX, assigneeWidth] = cells[2];
    const QString name = ticket.has_assignee() ? tableText(ticket.assignee().name()) : QString();
    const QRectF avatar(assigneeX, centre - 11, 22, 22);
    const QFont nameFont = MireloFont::regular13();
    // The circle is 22 wide and the name starts 7 after it, so a column of 29 or less shows the
    // circle alone.
    const qreal nameX = avatar.right() + 7;
    const qreal nameWidth = assigneeX + assigneeWidth - nameX;
    if (!name.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(chrome.avatar);
        painter.drawEllipse(avatar);
        painter.setFont(MireloFont::ui(9, QFont::DemiBold));
        painter.setPen(chrome.onInk);
        painter.drawText(avatar, Qt::AlignCenter, initialsOf(name));
        painter.setFont(nameFont);
        painter.setPen(chrome.ink2);
        if (nameWidth > 0)
            painter.drawText(QRectF(nameX, rect.top(), nameWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, nameWidth));
    } else {
        paintBox(painter, avatar, 11, {Qt::transparent, chrome.control, 1, true});
        painter.setFont(nameFont);
        painter.setPen(chrome.faint);
        if (nameWidth > 0)
            painter.drawText(QRectF(nameX, rect.top(), nameWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetricsF(nameFont).elidedText(QStringLiteral("Unassigned"), Qt::ElideRight, nameWidth));
    }

    // Updated.
    const auto [updatedX, updatedWidth] = cells[3];
    if (ticket.has_updated_at() && updatedWidth > 0) {
        const QDateTime updated = QDateTime::fromSecsSinceEpoch(ticket.updated_at().seconds(), QTimeZone::utc());
        painter.setFont(detailFont);
        painter.setPen(chrome.faint);
        painter.drawText(QRectF(updatedX, rect.top(), updatedWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         detailMetrics.elidedText(relativeTime(updated, now), Qt::ElideRight, updatedWidth));
    }

    // Pin.
    const auto [pinX, pinWidth] = cells[4];
    const bool pinned = m_pins.isPinned(WorkPin::fromTicket(ticket, m_connection));
    paintSymbol(painter, QStringLiteral("pin"), QRectF(pinX + pinWidth / 2.0 - 7, centre - 7, 14, 14),
                pinned ? chrome.ink : (row == m_hovered ? chrome.muted : chrome.faint));
}

void TicketRows::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // Moves within a row change nothing and cost no repaint. Below the last row rowAt gives -1,
    // which ends the hover.
    if (row != m_hovered) {
        m_hovered = row;
        update();
    }
}

void TicketRows::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = -1;
    update();
}

void TicketRows::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // Each press forgets the former one first, so that a double click opens only what its own
    // first press hit.
    m_pressedSummary.reset();
    if (event->button() != Qt::LeftButton || row < 0)
        return QWidget::mousePressEvent(event);
    const v1::Ticket &ticket = m_tickets[std::size_t(m_shown[std::size_t(row)])];
    const auto cells = TicketColumns::cells(width());
    const int x = event->position().toPoint().x();
    // The pin's cell toggles the pin. All that lies left of the title's right edge, the leading
    // margin included, previews the ticket. The status, the assignee and the time react to
    // neither.
    if (x >= cells[4].first && x < cells[4].first + cells[4].second) {
        m_pins.toggle(WorkPin::fromTicket(ticket, m_connection));
    } else if (x < cells[0].first + cells[0].second) {
        // Remembered for a double click, because the answer to the preview request may move or
        // narrow the rows before the second click comes.
        m_pressedSummary = tableText(ticket.key());
        emit previewRequested(*m_pressedSummary);
    }
}

void TicketRows::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Opens the ticket of the first press even if another row lies under the pointer by now. The
    // exchange empties the memory, so one press opens at most once.
    if (event->button() == Qt::LeftButton && m_pressedSummary) {
        emit openRequested(*std::exchange(m_pressedSummary, std::nullopt));
        return;
    }
    const int row = rowAt(event->position().toPoint());
    const auto cells = TicketColumns::cells(width());
    // Outside the title the event goes to QWidget, whose default calls mousePressEvent. Two quick
    // clicks on the pin therefore toggle it twice.
    if (event->button() != Qt::LeftButton || row < 0 || event->position().x() >= cells[0].first + cells[0].second)
        return QWidget::mouseDoubleClickEvent(event);
    emit openRequested(tableText(m_tickets[std::size_t(m_shown[std::size_t(row)])].key()));
}

// Tests the cells from right to left by their left edges, so the gap after the status, the
// assignee or the time belongs to the cell before it. The gap after the title has no tooltip.
QString TicketRows::toolTipAt(QPoint point) const
{
    const int row = rowAt(point);
    const auto cells = TicketColumns::cells(width());
    if (row < 0)
        return {};
    if (point.x() >= cells[4].first)
        return QStringLiteral("Pin");
    const v1::Ticket &ticket = m_tickets[std::size_t(m_shown[std::size_t(row)])];
    // A narrowed status, assignee or time shows its start; the tooltip keeps the whole text.
    if (point.x() >= cells[3].first) {
        if (!ticket.has_updated_at())
            return {};
        return relativeTime(QDateTime::fromSecsSinceEpoch(ticket.updated_at().seconds(), QTimeZone::utc()), m_clock());
    }
    if (point.x() >= cells[2].first)
        return (ticket.has_assignee() ? tableText(ticket.assignee().name()) : QStringLiteral("Unassigned")).toHtmlEscaped();
    if (point.x() >= cells[1].first)
        return tableText(ticket.status()).toHtmlEscaped();
    if (point.x() >= cells[0].first + cells[0].second)
        return {};
    // A tooltip that looks like markup is drawn as markup: the tracker's text is escaped first.
    if (const std::optional<QRectF> epic = epicTagBox(ticket, QRect(0, row * rowHeight, width(), rowHeight));
        epic && epic->contains(point))
        return QStringLiteral("Epic %1 \u00B7 %2").arg(tableText(ticket.epic().key()), tableText(ticket.epic().summary())).toHtmlEscaped();
    return tableText(ticket.summary()).toHtmlEscaped();
}

bool TicketRows::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // An empty tip also takes away one still on screen from a neighbouring cell.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

SortHeader::SortHeader(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Sort by %1").arg(title.toLower()));
    setAscending(std::nullopt);
    followTheme(this);
}

// No value means that the list is not sorted by this column; the arrow then shows only under the
// pointer.
void SortHeader::setAscending(std::optional<bool> ascending)
{
    m_ascending = ascending;
    setAccessibleDescription(!ascending ? QString() : *ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
    update();
}

QSize SortHeader::sizeHint() const
{
    return {TicketColumns::status, 32};
}

void SortHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    QFont font = MireloFont::ui(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.63);
    painter.setFont(font);
    painter.setPen(chrome.muted);
    const QString title = m_title.toUpper();
    // Measured with the letter spacing already set, so that the arrow stands 4 after the title as
    // it is drawn.
    const qreal width = QFontMetricsF(font).horizontalAdvance(title);
    painter.drawText(QRectF(0, 0, width + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (!m_ascending && !m_hovering)
        return;
    const QRectF arrow(width + 4, height() / 2.0 - 4, 8, 8);
    const QColor colour = m_ascending ? chrome.ink2 : chrome.faint;
    // An unsorted header under the pointer gets a faint up arrow; a sorted one points up for
    // ascending and down for descending.
    if (m_ascending.value_or(true)) {
        // Up: the bundled set has only the down chevron.
        painter.translate(arrow.center());
        painter.rotate(180);
        painter.translate(-arrow.center());
    }
    paintSymbol(painter, QStringLiteral("chevron.down"), arrow, colour);
}

void SortHeader::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void SortHeader::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

// m_noMatch, m_header and m_footer are the parents of other members. C++ initialises members in
// the order of their declaration in the class, so each of the three has to be declared before its
// children.
TicketTable::TicketTable(WorkStore &work, WorkPinsStore &pins, QString connection, QWidget *parent)
    : QWidget(parent)
    , m_work(work)
    , m_connection(std::move(connection))
    , m_column(new QVBoxLayout(this))
    , m_noMatch(new QWidget(this))
    , m_noMatchTitle(new ThemedLabel(QString(), MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, true, m_noMatch))
    , m_noMatchMessage(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, true, m_noMatch))
    , m_header(new QWidget(this))
    , m_status(new SortHeader(QStringLiteral("Status"), m_header))
    , m_assigneeTitle(new SectionLabel(QStringLiteral("Assignee"), m_header))
    , m_updatedTitle(new SectionLabel(QStringLiteral("Updated"), m_header))
    , m_rows(new TicketRows(pins, this))
    , m_footer(new QWidget(this))
    , m_count(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::faint, false, m_footer))
    , m_spinner(new BusySpinner(m_footer))
    , m_loadMore(new StyledButton(QStringLiteral("Load More Tickets"), ButtonKind::secondary, 28, m_footer))
{
    setObjectName(QStringLiteral("ticketTable"));
    // The margin of 1 keeps the children off the border that paintEvent draws. placeHeader
    // subtracts it from the width, so it has to be set before that call.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);

    auto *note = new QVBoxLayout(m_noMatch);
    note->setContentsMargins(18, 14, 18, 14);
    note->setSpacing(4);
    note->addWidget(m_noMatchTitle);
    note->addWidget(m_noMatchMessage);
    m_column->addWidget(m_noMatch);

    m_header->setObjectName(QStringLiteral("ticketHeader"));
    m_header->setFixedHeight(32);
    m_header->setAttribute(Qt::WA_StyledBackground, false);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(TicketColumns::leading, 0, TicketColumns::trailing, 0);
    header->setSpacing(TicketColumns::gap);
    header->addWidget(new SectionLabel(QStringLiteral("Ticket"), m_header), 1);
    m_status->setFixedHeight(32);
    header->addWidget(m_status);
    header->addWidget(m_assigneeTitle);
    header->addWidget(m_updatedTitle);
    // A spacing takes no gap before it, as the rows' pin cell does.
    header->addSpacing(TicketColumns::gap + TicketColumns::pin);
    placeHeader();
    m_column->addWidget(m_header);
    m_column->addWidget(m_rows);

    m_footer->setFixedHeight(48);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(18, 0, 12, 0);
    footer->setSpacing(12);
    m_count->setObjectName(QStringLiteral("countLine"));
    footer->addWidget(m_count);
    footer->addWidget(m_spinner);
    footer->addStretch(1);
    footer->addWidget(m_loadMore);
    m_column->addWidget(m_footer);

    connect(m_status, &QAbstractButton::clicked, this, [this] {
        // From the order the header showed, as the user saw it.
        WorkSettings settings = m_work.settings();
        // Changes a copy of the settings and hands it back whole. The arrow is not set here; it
        // follows when the store reports settingsChanged.
        settings.order = nextStatusOrder(settings.order);
        m_work.updateSettings(settings);
    });
    connect(m_loadMore, &QAbstractButton::clicked, this, [this] { m_work.loadNextPage(); });
    connect(m_rows, &TicketRows::previewRequested, this, &TicketTable::previewRequested);
    connect(m_rows, &TicketRows::openRequested, this, &TicketTable::openRequested);
    connect(&m_work, &WorkStore::ticketsChanged, this, &TicketTable::followTickets);
    // The loop needs signals of one common type. They concern only the header and the footer, so
    // the tickets and their texts are not taken over again.
    for (const auto changed : {&WorkStore::loadingChanged, &WorkStore::nextPageChanged, &WorkStore::settingsChanged,
                               &WorkStore::optionsChanged})
        connect(&m_work, changed, this, &TicketTable::followStore);
    followTheme(this);
    // Fills the table at once with what the store already holds, without waiting for its next
    // signal.
    followTickets();
}

// The texts are made in the order of the tickets, so the position of a match is valid in the rows
// too. setShown must follow setTickets, which emptied the positions, and followStore comes last,
// because the count line asks the rows how many they show.
void TicketTable::followTickets()
{
    m_rows->setTickets(m_work.tickets(), m_connection);
    m_texts = ticketTexts(m_work.tickets());
    m_rows->setShown(matchingTickets(m_texts, m_query));
    followStore();
}

void TicketTable::followStore()
{
    const qint64 order = m_work.settings().order;
    m_status->setAscending(order == v1::TICKET_ORDER_STATUS        ? std::optional(true)
                           : order == v1::TICKET_ORDER_STATUS_DESC ? std::optional(false)
                                                                   : std::nullopt);
    m_status->setToolTip(order == v1::TICKET_ORDER_STATUS
                             ? QStringLiteral("Sorted by status, in Jira's order. Click to reverse the order.")
                         : order == v1::TICKET_ORDER_STATUS_DESC
                             ? QStringLiteral("Sorted by status, in reverse order. Click to sort by board rank.")
                             : QStringLiteral("Sort by status, in Jira's order"));
    m_footer->setVisible(!m_work.tickets().empty());
    m_count->setText(countLine());
    m_spinner->setVisible(m_work.loading());
    m_loadMore->setVisible(!m_work.nextPage().isEmpty());
    // Disabled during a load, so that a second click cannot ask for another page before the first
    // has come.
    m_loadMore->setEnabled(!m_work.loading());
}

QString TicketTable::countLine() const
{
    return ticketCountLine(qsizetype(m_work.tickets().size()), m_rows->shownCount(), !m_query.trimmed().isEmpty(),
                           m_work.hidesClosedTickets());
}

// Applies a query and switches between the rows and the note that nothing matches. The name hides
// QWidget::show, so a plain show() does not compile on a TicketTable, while setVisible works as
// usual. A null lookupRow means that there is none.
void TicketTable::show(const QString &query, const QString &projectKey, bool typedKey, QWidget *lookupRow)
{
    if (lookupRow != m_lookupRow) {
        // The former row only leaves the layout; it is neither hidden nor deleted here.
        if (m_lookupRow)
            m_column->removeWidget(m_lookupRow);
        m_lookupRow = lookupRow;
        if (m_lookupRow)
            m_column->insertWidget(0, m_lookupRow);
    }
    m_query = query;
    std::vector<qsizetype> shown = matchingTickets(m_texts, query);
    // Asked before the move below takes the content out of shown.
    const bool none = shown.empty();
    m_rows->setShown(std::move(shown));
    // A typed key that no row matches hides the header and the rows but brings no note, which
    // leaves the lookup row, if there is one, above the footer.
    m_noMatch->setVisible(none && !typedKey);
    m_header->setVisible(!none);
    m_rows->setVisible(!none);
    if (none && !typedKey) {
        m_noMatchTitle->setText(QStringLiteral("No ticket in this list matches \u201C%1\u201D.").arg(query.trimmed()));
        m_noMatchMessage->setText(
            projectKey.isEmpty()
                ? QStringLiteral("The search reads the tickets of this list. Type a ticket ID to open any ticket.")
                : QStringLiteral("The search reads the tickets of this list. Type a ticket ID, such as %1-12, to open any ticket.")
                      .arg(projectKey));
    }
    // Comes after the query and the rows are set, as the count line reads both.
    followStore();
}

void TicketTable::setPreviewed(std::optional<QString> key)
{
    m_rows->setPreviewed(std::move(key));
}

void TicketTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHeader();
}

// The header's titles over the rows' cells; a column narrowed to its chips drops its title, which its
// cells' tooltips and the rows' names keep.
void TicketTable::placeHeader()
{
    const QMargins margins = m_column->contentsMargins();
    // This is the width the layout gives the rows: in a table 802 wide, margins of 1 on both sides
    // leave 800 for rows and header alike.
    const auto cells = TicketColumns::cells(width() - margins.left() - margins.right());
    m_status->setFixedWidth(cells[1].second);
    for (const auto &[title, cell] : {std::pair{m_assigneeTitle, cells[2]}, std::pair{m_updatedTitle, cells[3]}}) {
        title->setFixedWidth(cell.second);
        // The full title is put back before it is measured, as a narrower width may have emptied
        // it earlier; without this it would not return when the table widens.
        title->setText(title->accessibleName().toUpper());
        if (title->sizeHint().width() > cell.second)
            title->setText(QString());
    }
    // At once, so that the titles never stand a turn over the columns' former places.
    m_header->layout()->activate();
}

void TicketTable::paintEvent(QPaintEvent *)
{
    // The framed list: a raised panel with a hairline border, the header strip and its rules.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, rect(), 10, {chrome.raised, chrome.hairline, 1, false});
    if (m_header->isVisible()) {
        const QRect strip = m_header->geometry();
        // The strip is filled before its bottom rule, which the fill would otherwise cover.
        painter.fillRect(strip, chrome.blockHeader);
        painter.fillRect(QRect(strip.left(), strip.bottom(), strip.width(), 1), chrome.hairline);
    }
    if (m_noMatch->isVisible()) {
        const QRect note = m_noMatch->geometry();
        painter.fillRect(QRect(note.left(), note.bottom(), note.width(), 1), chrome.hairlineSoft);
    }
}

#include "moc_TicketTable.cpp"
