/*
 * Measures and paints a single search result. paint() asks layout() for the rectangles, which are
 * in row coordinates, and then draws each piece that has one. The title is the delicate part: its
 * matches are drawn in a heavier font, so titleWidth(), layout() and paintTitle() have to agree on
 * the same fonts and the same match ranges. The static font methods are the one place those fonts
 * are set, for measuring as well as drawing.
 */
#include "search/ResultRow.h"

#include "search/SearchMatch.h"
#include "shell/PageChrome.h"
#include "ui/Boxes.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr qreal rowInset = 10;
constexpr qreal rowSpacing = 9;
constexpr qreal markSize = 18;
constexpr qreal minimumGap = 8;
constexpr qreal chipHeight = 19;

QRectF centredSquare(const QRectF &frame, qreal size)
{
    return {frame.center().x() - size / 2, frame.center().y() - size / 2, size, size};
}

// The title laid out on one line, its matches in the match font and colour, up to `length` units.
void drawHighlighted(QPainter &painter, const QRectF &rect, const QString &text, const QList<SearchMatch::Range> &ranges,
                     qsizetype length)
{
    // Formats and the no-wrap option are set before the line is created, because the heavier font
    // changes the widths the line is laid out with.
    QTextLayout layout(text, ResultRow::titleFont());
    QList<QTextLayout::FormatRange> formats;
    for (const SearchMatch::Range &range : ranges) {
        // A range may reach past the text that still shows, or lie wholly beyond it. With length
        // 9, a range at 4 of 8 units is cut to 4..9, and one starting at 9 is skipped.
        const qsizetype end = std::min(range.start + range.length, length);
        if (range.start >= end)
            continue;
        QTextCharFormat format;
        format.setFont(ResultRow::matchFont());
        format.setForeground(currentChrome().accent);
        formats.append({int(range.start), int(end - range.start), format});
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    painter.setPen(currentChrome().ink);
    layout.draw(&painter, QPointF(rect.left(), rect.top() + (rect.height() - line.height()) / 2));
}

} // namespace

// The result is held by reference, so it must outlive the row; the query is copied.
ResultRow::ResultRow(const SearchResult &result, const QString &query, bool chosen)
    : m_result(result)
    , m_query(query)
    , m_chosen(chosen)
{
}

QFont ResultRow::titleFont()
{
    return MireloFont::ui(13);
}

QFont ResultRow::matchFont()
{
    return MireloFont::ui(13, QFont::DemiBold);
}

QFont ResultRow::detailFont()
{
    return MireloFont::ui(12.5);
}

QFont ResultRow::hintFont()
{
    return MireloFont::ui(12);
}

QString ResultRow::chipText() const
{
    return m_result.chip.value_or(QString());
}

// Starts from the whole title in the regular font and adds, for each match, what the heavier font
// takes beyond it. This relies on ranges that do not overlap, since a shared part would be counted
// twice.
qreal ResultRow::titleWidth() const
{
    const QString &title = m_result.title;
    const QFontMetricsF regular(titleFont());
    const QFontMetricsF heavy(matchFont());
    qreal width = regular.horizontalAdvance(title);
    for (const SearchMatch::Range &range : SearchMatch::highlighted(title, m_query)) {
        const QString part = title.mid(range.start, range.length);
        width += heavy.horizontalAdvance(part) - regular.horizontalAdvance(part);
    }
    return width;
}

// Places the fixed pieces first, the mark from the left and the hint and then the chip from the
// right, and gives the title and then the detail what is left. With width 500, a hint 50 wide and
// no chip, the hint spans 440 to 490, the end for the texts is 431 - 8 - 9 = 414, and the title
// starts at 37 with room for 377. A title 100 wide leaves the detail 146 to 414.
ResultRow::Pieces ResultRow::layout(qreal width) const
{
    Pieces pieces;
    const auto at = [](qreal x, qreal w, qreal h) { return QRectF(x, (height - h) / 2, w, h); };
    pieces.mark = at(rowInset, markSize, markSize);
    qreal right = width - rowInset;
    if (!m_result.hint.isEmpty()) {
        const qreal w = QFontMetricsF(hintFont()).horizontalAdvance(m_result.hint);
        pieces.hint = at(right - w, w, height);
        right = pieces.hint.left() - rowSpacing;
    }
    if (!chipText().isEmpty()) {
        const qreal w = QFontMetricsF(chipFont(false)).horizontalAdvance(chipText()) + 12;
        pieces.chip = at(right - w, w, chipHeight);
        right = pieces.chip.left() - rowSpacing;
    }
    // The flexible space keeps at least its minimum, with the row's spacing on its leading side.
    const qreal end = right - minimumGap - rowSpacing;
    const qreal left = pieces.mark.right() + rowSpacing;
    // In a very narrow row the end can fall left of the start; the title then gets width 0 rather
    // than a negative one.
    const qreal titleRoom = std::max<qreal>(0, end - left);
    pieces.title = at(left, std::min(titleWidth(), titleRoom), height);
    const qreal detailLeft = pieces.title.right() + rowSpacing;
    // A title that fills its room puts detailLeft past the end, so the detail is dropped
    // altogether.
    if (!m_result.detail.isEmpty() && end - detailLeft > 0) {
        const qreal natural = QFontMetricsF(detailFont()).horizontalAdvance(m_result.detail);
        pieces.detail = at(detailLeft, std::min(natural, end - detailLeft), height);
    }
    return pieces;
}

void ResultRow::paint(QPainter &painter, const QRectF &rect) const
{
    // The translation lets the pieces be used as layout() gives them. The matching restore also
    // undoes the pens, fonts and render hints set on the way, so nothing leaks into the next row.
    painter.save();
    painter.translate(rect.topLeft());
    const ChromeColors<QColor> &chrome = currentChrome();
    if (m_chosen) {
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(0, 0, rect.width(), height), 6, {.fill = chrome.selection});
    }
    const Pieces pieces = layout(rect.width());
    paintMark(painter, pieces.mark);
    paintTitle(painter, pieces.title);
    if (!pieces.detail.isEmpty()) {
        painter.setFont(detailFont());
        painter.setPen(m_chosen ? chrome.ink2 : chrome.muted);
        const QString shown = QFontMetricsF(detailFont()).elidedText(m_result.detail, Qt::ElideRight, pieces.detail.width());
        painter.drawText(pieces.detail, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    if (!pieces.chip.isEmpty())
        paintChip(painter, pieces.chip, chipText(), chipFont(false), chrome.chips.mechanical);
    if (!pieces.hint.isEmpty()) {
        painter.setFont(hintFont());
        painter.setPen(chrome.faint);
        painter.drawText(pieces.hint, Qt::AlignLeft | Qt::AlignVCenter, m_result.hint);
    }
    painter.restore();
}

// Draws the one alternative the mark holds, each at its own size centred in the frame. A provider
// without an image falls back to a question mark; an agent has no such fallback.
void ResultRow::paintMark(QPainter &painter, const QRectF &frame) const
{
    const SearchResult::Mark::Symbol *symbol = std::get_if<SearchResult::Mark::Symbol>(&m_result.mark.value);
    if (symbol) {
        paintSymbol(painter, symbol->name, centredSquare(frame, 13), currentChrome().ink2);
    } else if (const auto *provider = std::get_if<SearchResult::Mark::Provider>(&m_result.mark.value)) {
        if (!paintImage(painter, providerImageName(provider->provider), centredSquare(frame, 14)))
            paintSymbol(painter, QStringLiteral("questionmark"), centredSquare(frame, 14), currentChrome().ink);
    } else if (const auto *agent = std::get_if<SearchResult::Mark::Agent>(&m_result.mark.value)) {
        paintImage(painter, QStringLiteral("agent-") + agentKindRawValue(agent->kind), centredSquare(frame, 15));
    } else if (const auto *workspace = std::get_if<SearchResult::Mark::Workspace>(&m_result.mark.value)) {
        const QRectF tile = centredSquare(frame, 16);
        const QString letter = workspaceLetter(workspace->name);
        // A workspace without a letter shows the bundled logo in place of the coloured tile.
        if (letter.isEmpty()) {
            bundledLogo().paint(&painter, tile.toRect());
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // Corner and letter scale with the tile: at 16 they are 4.32 and 8.8.
        paintBox(painter, tile, 0.27 * tile.width(), {.fill = workspaceColor(workspace->id)});
        painter.setPen(Qt::white);
        painter.setFont(MireloFont::ui(0.55 * tile.width(), QFont::DemiBold));
        painter.drawText(tile, Qt::AlignCenter, letter);
    }
}

void ResultRow::paintTitle(QPainter &painter, const QRectF &rect) const
{
    const QString &title = m_result.title;
    const QList<SearchMatch::Range> ranges = SearchMatch::highlighted(title, m_query);
    // The clip applies to the title alone. It must be gone before paint() goes on to the detail,
    // which lies outside this rectangle.
    painter.save();
    painter.setClipRect(rect);
    // Half a unit of slack keeps a rounding remainder from cutting a title that fits.
    if (titleWidth() <= rect.width() + 0.5) {
        drawHighlighted(painter, rect, title, ranges, title.size());
    } else {
        // Cut at the end; the matches within the part that still shows keep their emphasis.
        const QString shown = QFontMetricsF(titleFont()).elidedText(title, Qt::ElideRight, rect.width());
        // The ellipsis is not part of the title and must not be emphasised: "Fix login…" has 10
        // units, of which 9 are kept. The text can also come back uncut, when only the heavier
        // matches made the title too wide; then all of it counts.
        const qsizetype kept = shown.endsWith(QChar(0x2026)) ? shown.size() - 1 : shown.size();
        drawHighlighted(painter, rect, shown, ranges, kept);
    }
    painter.restore();
}

QString ResultRow::accessibleLabel() const
{
    QStringList parts{m_result.title};
    for (const QString &part : {m_result.detail, chipText(), m_result.hint}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}
