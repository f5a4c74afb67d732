/*
 * Holds a selection as an anchor and a cursor and answers in text order whichever way it was
 * dragged. press() and moveTo() set the two ends; columnsOf(), text() and paint() work from
 * ordered(). Without an anchor there is no selection, whatever the cursor holds.
 */
#include "ui/TextSelection.h"

#include "ui/CodeRows.h"

#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace {

QPainter::CompositionMode compositionFor(SelectionBlend blend)
{
    switch (blend) {
    case SelectionBlend::lighten: return QPainter::CompositionMode_Lighten;
    case SelectionBlend::darken: return QPainter::CompositionMode_Darken;
    case SelectionBlend::over: break;
    }
    return QPainter::CompositionMode_SourceOver;
}

} // namespace

// Extending keeps the anchor and moves only the cursor; with no anchor yet, it begins a selection
// like a plain press.
void TextSelection::press(TextPosition at, bool extend)
{
    if (!extend || !m_anchor)
        m_anchor = at;
    m_cursor = at;
}

void TextSelection::moveTo(TextPosition at)
{
    if (m_anchor)
        m_cursor = at;
}

void TextSelection::select(TextPosition from, TextPosition to)
{
    m_anchor = from;
    m_cursor = to;
}

bool TextSelection::isEmpty() const
{
    return !m_anchor || *m_anchor == m_cursor;
}

// Lines compare before columns: anchor (5, 2) and cursor (3, 7) give (3, 7) first. Without an
// anchor both ends are the cursor.
std::pair<TextPosition, TextPosition> TextSelection::ordered() const
{
    if (!m_anchor)
        return {m_cursor, m_cursor};
    return std::minmax(*m_anchor, m_cursor);
}

std::optional<std::pair<int, int>> TextSelection::columnsOf(int line, int length) const
{
    const auto [start, end] = ordered();
    if (isEmpty() || line < start.line || line > end.line)
        return std::nullopt;
    return std::pair{line == start.line ? start.column : 0, line == end.line ? end.column : length};
}

QString TextSelection::text(const std::function<std::optional<QString>(int line)> &lineText) const
{
    if (isEmpty())
        return {};
    const auto [start, end] = ordered();
    QStringList pieces;
    for (int line = start.line; line <= end.line; ++line) {
        const std::optional<QString> text = lineText(line);
        // Adds no piece, so the line leaves no blank behind; a line with empty text does add one.
        if (!text)
            continue;
        const int from = line == start.line ? start.column : 0;
        const int to = line == end.line ? end.column : int(text->size());
        pieces << text->mid(from, to - from);
    }
    return pieces.join(u'\n');
}

void TextSelection::paint(QPainter &painter, const QTextLayout &layout, QPointF origin, int line,
                          std::pair<int, int> columns, const QColor &color, SelectionBlend blend) const
{
    using CodeMetrics::kLinePitch;
    const auto [from, to] = columns;
    const bool endsHere = line == ordered().second.line;
    painter.setCompositionMode(compositionFor(blend));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine textLine = layout.lineAt(i);
        // A wrapped line has several rows, and each takes its share: columns 5 to 25 over rows of
        // 20 paint 5 to 20, then 20 to 25.
        const int start = std::max(from, textLine.textStart());
        const int end = std::min(to, textLine.textStart() + textLine.textLength());
        // An empty line still shows that the selection passes through it.
        const bool passesThrough = to > from && start == end && !endsHere;
        if (end <= start && !passesThrough)
            continue;
        const qreal x1 = textLine.cursorToX(start);
        // A row with nothing to cover gets a strip half a character wide.
        const qreal x2 = end > start ? textLine.cursorToX(end) : x1 + CodeMetrics::codeCharWidth() / 2;
        painter.fillRect(QRectF(origin.x() + x1, origin.y() + i * kLinePitch, x2 - x1, kLinePitch), color);
    }
}
