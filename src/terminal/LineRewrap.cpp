#include "terminal/LineRewrap.h"

#include <algorithm>
#include <vector>

namespace {

using Line = Scrollback::Line;

// What a row can end with where a wide glyph did not fit.
bool isPadding(const ScreenCell &cell)
{
    return !cell.isWide() && (cell.ch == 0 || cell.ch == U' ');
}

class Rewrap
{
public:
    Rewrap(int oldColumns, int newColumns, std::span<TextPlace> places)
        : m_oldColumns(static_cast<size_t>(std::max(oldColumns, 1)))
        , m_newColumns(static_cast<size_t>(std::max(newColumns, 1)))
        , m_places(places)
    {
        m_sourceLines.reserve(places.size());
        for (const TextPlace &place : places)
            m_sourceLines.push_back(place.line);
    }

    void run(std::deque<Line> &lines);

private:
    // A place of the line being laid out, as an offset into its text.
    struct LinePlace
    {
        TextPlace *place;
        size_t offset;
        bool placed = false;
    };

    bool fitsAsItIs(const Line &line, int64_t number) const;
    void appendRow(const Line &row, const Line *next);
    void layOut(int64_t firstNumber, int64_t endNumber);
    void placeInText(LinePlace &linePlace, int64_t base, int64_t row, size_t column) const;
    void emitRow(size_t from, size_t to, bool continued, bool pastPadding);

    size_t m_oldColumns;
    size_t m_newColumns;
    std::span<TextPlace> m_places;
    std::vector<int64_t> m_sourceLines; // the line of each place before: places are moved as they are met
    std::deque<Line> m_out;
    std::vector<ScreenCell> m_text;   // the logical line being laid out
    std::vector<size_t> m_rowStarts;  // where each of its old rows began in m_text
    std::vector<LinePlace> m_inLine;
};

void Rewrap::run(std::deque<Line> &lines)
{
    int64_t number = 0; // of lines.front(), among the lines given
    while (!lines.empty()) {
        Line first = std::move(lines.front());
        lines.pop_front();
        const int64_t firstNumber = number++;
        // Most lines end by themselves and fit: they move over without a copy.
        if ((lines.empty() || !lines.front().continued) && fitsAsItIs(first, firstNumber)) {
            for (size_t i = 0; i < m_places.size(); ++i) {
                if (m_sourceLines[i] != firstNumber)
                    continue;
                TextPlace &place = m_places[i];
                place.line = static_cast<int64_t>(m_out.size());
                place.column += place.pendingWrap ? 1 : 0;
                place.pendingWrap = false;
            }
            first.continued = false;
            first.pastPadding = false;
            m_out.push_back(std::move(first));
            continue;
        }
        m_text.clear();
        m_rowStarts.assign(1, 0);
        appendRow(first, lines.empty() ? nullptr : &lines.front());
        while (!lines.empty() && lines.front().continued) {
            const Line row = std::move(lines.front());
            lines.pop_front();
            ++number;
            m_rowStarts.push_back(m_text.size());
            appendRow(row, lines.empty() ? nullptr : &lines.front());
        }
        layOut(firstNumber, number);
    }
    lines = std::move(m_out);
}

bool Rewrap::fitsAsItIs(const Line &line, int64_t number) const
{
    // A doubled line holds half the width; one that no longer fits there is laid out as single rows.
    const size_t width = line.size == LineSize::Single ? m_newColumns : m_newColumns / 2;
    if (line.cells.size() > width)
        return false;
    for (size_t i = 0; i < m_places.size(); ++i) {
        const TextPlace &place = m_places[i];
        const size_t offset = static_cast<size_t>(std::max(place.column, 0)) + (place.pendingWrap ? 1 : 0);
        if (m_sourceLines[i] == number && offset >= width)
            return false;
    }
    return true;
}

void Rewrap::appendRow(const Line &row, const Line *next)
{
    const size_t start = m_text.size();
    const size_t stored = row.cells.size();
    row.cells.appendTo(m_text);
    if (!next || !next->continued)
        return;
    // The text ran on into the next row, so this one was full: the blanks past its stored cells
    // are text too, but a blank left where a wide glyph did not fit is not.
    size_t width = std::max(stored, m_oldColumns);
    if (next->pastPadding && (width > stored || isPadding(m_text[start + width - 1])))
        --width;
    m_text.resize(start + width);
}

void Rewrap::layOut(int64_t firstNumber, int64_t endNumber)
{
    while (!m_text.empty() && m_text.back().isBlank())
        m_text.pop_back();
    m_inLine.clear();
    for (size_t i = 0; i < m_places.size(); ++i) {
        const int64_t line = m_sourceLines[i];
        if (line < firstNumber || line >= endNumber)
            continue;
        TextPlace &place = m_places[i];
        const size_t start = m_rowStarts[static_cast<size_t>(line - firstNumber)];
        const size_t column = static_cast<size_t>(std::max(place.column, 0)) + (place.pendingWrap ? 1 : 0);
        m_inLine.push_back({&place, start + column});
    }

    const auto base = static_cast<int64_t>(m_out.size());
    int64_t row = 0;
    size_t rowFrom = 0;
    size_t column = 0;
    bool continued = false;
    bool pastPadding = false;
    for (size_t at = 0; at < m_text.size();) {
        ScreenCell &cell = m_text[at];
        size_t width = 1;
        if (cell.isWide() && at + 1 < m_text.size() && m_text[at + 1].ch == ScreenCell::kWideTail && m_newColumns >= 2)
            width = 2;
        else if (cell.isWide() || cell.ch == ScreenCell::kWideTail)
            cell = ScreenCell{.bg = cell.bg}; // half a glyph, or one that no row can hold, goes whole
        if (column + width > m_newColumns) {
            emitRow(rowFrom, at, continued, pastPadding);
            pastPadding = column < m_newColumns;
            continued = true;
            rowFrom = at;
            column = 0;
            ++row;
        }
        // Narrow glyphs go as many at a time as the row has room for.
        if (width == 1) {
            const size_t limit = std::min(m_newColumns - column, m_text.size() - at);
            while (width < limit && !m_text[at + width].isWide() && m_text[at + width].ch != ScreenCell::kWideTail)
                ++width;
        }
        for (LinePlace &linePlace : m_inLine) {
            if (linePlace.offset >= at && linePlace.offset < at + width)
                placeInText(linePlace, base, row, column + (linePlace.offset - at));
        }
        column += width;
        at += width;
    }
    emitRow(rowFrom, m_text.size(), continued, pastPadding);

    // Places past the end of the text keep their distance from it.
    int64_t extraRows = 0;
    for (LinePlace &linePlace : m_inLine) {
        if (linePlace.placed)
            continue;
        TextPlace &place = *linePlace.place;
        const size_t linear = static_cast<size_t>(row) * m_newColumns + column + (linePlace.offset - m_text.size());
        auto placeRow = static_cast<int64_t>(linear / m_newColumns);
        size_t placeColumn = linear % m_newColumns;
        bool pendingWrap = false;
        // The start of a row nothing reaches is the end of the row above, for the next glyph.
        if (placeColumn == 0 && placeRow > 0) {
            --placeRow;
            placeColumn = m_newColumns - 1;
            pendingWrap = true;
        }
        if (placeRow > row) {
            if (place.keepsRows) {
                extraRows = std::max(extraRows, placeRow - row);
            } else {
                placeRow = row;
                placeColumn = m_newColumns - 1;
                pendingWrap = false;
            }
        }
        place.line = base + placeRow;
        place.column = static_cast<int>(placeColumn);
        place.pendingWrap = pendingWrap;
    }
    for (int64_t extra = 0; extra < extraRows; ++extra)
        emitRow(m_text.size(), m_text.size(), true, false);
}

void Rewrap::placeInText(LinePlace &linePlace, int64_t base, int64_t row, size_t column) const
{
    TextPlace &place = *linePlace.place;
    linePlace.placed = true;
    // A cursor waiting to wrap before the first glyph of a row waits at the end of the row above.
    if (place.pendingWrap && column == 0 && row > 0) {
        place.line = base + row - 1;
        place.column = static_cast<int>(m_newColumns) - 1;
        return;
    }
    place.line = base + row;
    place.column = static_cast<int>(column);
    place.pendingWrap = false;
}

void Rewrap::emitRow(size_t from, size_t to, bool continued, bool pastPadding)
{
    Line line;
    line.cells.assign(m_text.data() + from, to - from);
    line.continued = continued;
    line.pastPadding = pastPadding;
    m_out.push_back(std::move(line));
}

} // namespace

void rewrapLines(std::deque<Scrollback::Line> &lines, int oldColumns, int newColumns, std::span<TextPlace> places)
{
    Rewrap(oldColumns, newColumns, places).run(lines);
}
