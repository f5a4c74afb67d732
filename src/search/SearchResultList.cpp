/*
 * Lays the rows out once as a list of tops, which scrolling, hit testing, painting and the
 * accessible rectangles then all read. New rows go through setRows(), which lays them out before
 * it scrolls to the chosen one; a resize repeats only the layout. The mouse merely emits signals,
 * and the choice changes when the owner calls setChosen() or setRows(). The rows stay the owner's:
 * only a pointer is held, so they must outlive their use here and be set again after a change.
 */
#include "search/SearchResultList.h"

#include "search/ResultRow.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal headingInset = 10;

qreal headingHeight(bool first)
{
    // The 6 saved on the first heading is its smaller padding above, so both kinds leave 15 for
    // the text.
    return first ? 22 : 28;
}

QFont headingFont()
{
    QFont font = MireloFont::ui(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.63);
    return font;
}

} // namespace

SearchResultList::SearchResultList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("searchResults"));
    // Before the name, whose change a listening screen reader answers by asking for the interface.
    enableAccessibleRows();
    setAccessibleName(QStringLiteral("Results"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is held and hovering would choose
    // nothing.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // A repaint is enough for headings, as their colours are looked up at each painting.
    followTheme(this, [this] { viewport()->update(); });
}

QString SearchResultList::accessibleRowName(int row) const
{
    if (!m_rows || row < 0 || row >= int(m_rows->size()))
        return {};
    const SearchRow &shown = m_rows->at(row);
    if (const SearchResult *result = shown.result())
        return ResultRow(*result, m_query, row == m_chosen).accessibleLabel();
    // The plain title, without the capitals and the count that are painted.
    return shown.heading()->title;
}

bool SearchResultList::accessibleRowIsHeading(int row) const
{
    return m_rows && row >= 0 && row < int(m_rows->size()) && m_rows->at(row).heading();
}

QRect SearchResultList::accessibleRowRect(int row) const
{
    if (!m_rows || row < 0 || row >= int(m_rows->size()))
        return {};
    // From content to viewport coordinates, cut to what is visible, then to this widget's
    // coordinates. A row scrolled out of view gives an empty rectangle.
    const QRect box = rowRect(row).translated(0, -verticalScrollBar()->value()).toAlignedRect().intersected(
        viewport()->rect());
    return box.isEmpty() ? QRect() : box.translated(viewport()->pos());
}

void SearchResultList::setRows(const SearchRows *rows, const QString &query, qsizetype chosen)
{
    m_rows = rows;
    m_query = query;
    m_chosen = chosen;
    // The order matters: setChosen() needs the new tops and scroll range, and starting from 0
    // keeps a first heading in view when the row below it is chosen.
    place();
    verticalScrollBar()->setValue(0);
    announceAccessibleRowsReset(this);
    setChosen(chosen);
    viewport()->update();
}

void SearchResultList::setChosen(qsizetype chosen)
{
    m_chosen = chosen;
    if (m_rows && chosen >= 0 && chosen < qsizetype(m_rows->size())) {
        const QRectF row = rowRect(chosen);
        QScrollBar *bar = verticalScrollBar();
        // Scrolls only if the row and its margin do not fit. With a viewport 440 high scrolled to
        // 0, a row ending at 500 needs 506, so the bar goes to 66.
        if (row.top() - inset < bar->value())
            bar->setValue(int(row.top()) - inset);
        else if (row.bottom() + inset > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(row.bottom())) + inset - viewport()->height());
        // A heading clears the description, so the previous result's label does not linger.
        setAccessibleDescription(m_rows->at(chosen).result()
                                     ? ResultRow(*m_rows->at(chosen).result(), m_query, true).accessibleLabel()
                                     : QString());
        announceAccessibleRow(this);
    }
    viewport()->update();
}

void SearchResultList::place()
{
    m_tops.clear();
    qreal y = inset;
    if (m_rows) {
        for (qsizetype i = 0; i < qsizetype(m_rows->size()); ++i) {
            m_tops.push_back(y);
            // The extra 1 is the gap between rows, which rowRect() takes off again. With a first
            // heading the tops begin 6, 29.
            y += ((*m_rows)[i].result() ? ResultRow::height : headingHeight(i == 0)) + 1;
        }
    }
    // The closing entry gives the last row its height; without rows it is the only one.
    m_tops.push_back(y);
    m_contentHeight = int(std::ceil(y + inset));
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(31);
}

QRectF SearchResultList::rowRect(qsizetype index) const
{
    // Also refuses the closing entry, which is no row.
    if (index < 0 || index + 1 >= qsizetype(m_tops.size()))
        return {};
    return {qreal(inset), m_tops[index], qreal(viewport()->width() - 2 * inset), m_tops[index + 1] - m_tops[index] - 1};
}

qsizetype SearchResultList::rowAt(QPoint viewportPoint) const
{
    const qreal y = viewportPoint.y() + verticalScrollBar()->value();
    for (qsizetype i = 0; i + 1 < qsizetype(m_tops.size()); ++i) {
        if (rowRect(i).contains(QPointF(viewportPoint.x(), y)))
            return i;
    }
    // Without rows the loop finds nothing, so the mouse handlers may use m_rows once they have a
    // row of 0 or more.
    return -1;
}

void SearchResultList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    place();
}

void SearchResultList::mouseMoveEvent(QMouseEvent *event)
{
    const qsizetype row = rowAt(event->position().toPoint());
    // Headings are passed over, and moving within the chosen row emits nothing.
    if (row >= 0 && m_rows->at(row).result() && row != m_chosen)
        Q_EMIT hovered(row);
}

void SearchResultList::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0 && m_rows->at(row).result())
        Q_EMIT clicked(row);
}

void SearchResultList::paintEvent(QPaintEvent *event)
{
    if (!m_rows)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal offset = verticalScrollBar()->value();
    // The dirty area is moved into content coordinates to compare with rowRect(), and the painter
    // is shifted the other way so that rows draw at their content positions.
    const QRectF visible = QRectF(event->rect()).translated(0, offset);
    painter.translate(0, -offset);
    for (qsizetype i = 0; i < qsizetype(m_rows->size()); ++i) {
        const QRectF rect = rowRect(i);
        if (rect.bottom() < visible.top())
            continue;
        // Tops only grow, so no later row can be visible.
        if (rect.top() > visible.bottom())
            break;
        const SearchRow &row = (*m_rows)[i];
        if (const SearchResult *result = row.result())
            ResultRow(*result, m_query, i == m_chosen).paint(painter, rect);
        else
            paintHeading(painter, rect, *row.heading(), i == 0);
    }
}

void SearchResultList::paintHeading(QPainter &painter, const QRectF &rect, const SearchRow::Heading &heading,
                                    bool first) const
{
    const ChromeColors<QColor> &chrome = currentChrome();
    // Padded 10 above (4 for the first) and 3 below; the text sits on the bottom of its room.
    const QRectF text = rect.adjusted(headingInset, first ? 4 : 10, -headingInset, -3);
    painter.setFont(headingFont());
    painter.setPen(chrome.muted);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, heading.title.toUpper());
    // Shares the title's rectangle, aligned to the other side; a count of 0 draws nothing.
    if (heading.more >= 1) {
        painter.setFont(MireloFont::ui(11, QFont::Medium));
        painter.setPen(chrome.faint);
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 more \u00b7 \u21e5").arg(heading.more));
    }
}

#include "moc_SearchResultList.cpp"
