#pragma once

#include "terminal/Scrollback.h"

#include <vterm.h>

#include <algorithm>
#include <functional>
#include <vector>

// The cells of the primary and the alternate screen, kept for libvterm's state layer. Rows are
// reached through a table, so scrolling a region reorders row numbers instead of moving cells:
// a terminal that scrolls a line per line of output costs one row's work per line.
class ScreenGrid
{
public:
    ScreenGrid(int rows, int columns, Scrollback &scrollback);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool isAlternate() const { return m_alternate; }
    const VTermScreenCell &cell(int row, int column) const { return rowCells(row)[column]; }
    // Whether the row above ran out of room and its text went on in this row.
    bool isContinued(int row) const { return active().continued[static_cast<size_t>(active().order[row])]; }

    // Called for every line that goes into the scrollback.
    std::function<void()> linePushed = [] {};

    // Inline: libvterm calls it once per glyph.
    void putGlyph(const VTermGlyphInfo &info, VTermPos position, const VTermScreenCell &pen);
    void cursorMoved(VTermPos position);
    void scrollRect(VTermRect rect, int downward, int rightward, const VTermScreenCell &blank);
    void moveRect(VTermRect dest, VTermRect source);
    void erase(VTermRect rect, const VTermScreenCell &blank);
    void setAlternate(bool alternate, const VTermScreenCell &blank);
    // Returns how many rows the content moved down (negative: up), for the cursor to follow.
    int resize(int rows, int columns, int cursorRow);

    // Rows changed since the last call, as [first, last) ranges handed to `changed`.
    void takeChanges(const std::function<void(int first, int last)> &changed);

private:
    struct Buffer
    {
        std::vector<VTermScreenCell> cells;
        std::vector<int> order; // screen row -> storage row
        std::vector<char> continued; // per storage row
        // Per storage row: every cell from this column on is blank, so a line leaving the screen
        // is measured without looking at its empty end.
        std::vector<int> extent;
    };

    char &continuedFlag(int row) { return active().continued[static_cast<size_t>(active().order[row])]; }
    int &extent(int row) { return active().extent[static_cast<size_t>(active().order[row])]; }
    int extent(int row) const { return active().extent[static_cast<size_t>(active().order[row])]; }
    VTermScreenCell *rowCells(int row) { return &active().cells[static_cast<size_t>(active().order[row] * m_columns)]; }
    const VTermScreenCell *rowCells(int row) const
    {
        return &active().cells[static_cast<size_t>(active().order[row] * m_columns)];
    }
    Buffer &active() { return m_alternate ? m_alternateBuffer : m_primary; }
    const Buffer &active() const { return m_alternate ? m_alternateBuffer : m_primary; }
    void markChanged(int first, int last);
    bool contains(const VTermRect &rect) const;
    void resizeBuffer(Buffer &buffer, int rows, int columns, int firstKept, int popped);
    bool isBlankRow(int row) const;
    void pushToScrollback(int row);
    const VTermScreenCell *erasedRow(const VTermScreenCell &pen);
    static Buffer blankBuffer(int rows, int columns);

    int m_rows;
    int m_columns;
    bool m_alternate = false;
    Scrollback &m_scrollback;
    Buffer m_primary;
    Buffer m_alternateBuffer;
    std::vector<char> m_changed;
    // A row of cells as the last erasing pen leaves them, copied over instead of built per cell.
    std::vector<VTermScreenCell> m_erased;
    // Where the last glyph went, to tell a line that wraps from one the program moved to.
    int m_lastGlyphRow = -1;
    bool m_lastGlyphAtEdge = false;
    bool m_movedSinceGlyph = true;
};

inline void ScreenGrid::putGlyph(const VTermGlyphInfo &info, VTermPos position, const VTermScreenCell &pen)
{
    // Runs once per glyph: the bookkeeping comes first, before stores into the cells could make
    // the compiler read every member again.
    const int row = position.row;
    const int column = position.col;
    const int columns = m_columns;
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(m_rows)
        || static_cast<unsigned>(column) >= static_cast<unsigned>(columns))
        return;
    Buffer &buffer = active();
    const auto storage = static_cast<size_t>(buffer.order[static_cast<size_t>(row)]);
    const int width = info.width;
    const int end = std::min(column + std::max(width, 1), columns);
    // A glyph at the left edge right after one at the right edge, with no cursor move in between,
    // is the terminal wrapping a line that ran out of room.
    if (column == 0 && m_lastGlyphAtEdge && !m_movedSinceGlyph && row == m_lastGlyphRow + 1)
        buffer.continued[storage] = 1;
    m_lastGlyphRow = row;
    m_lastGlyphAtEdge = column + width >= columns;
    m_movedSinceGlyph = false;
    m_changed[static_cast<size_t>(row)] = 1;
    int &rowExtent = buffer.extent[storage];
    rowExtent = std::max(rowExtent, end);

    VTermScreenCell *cells = buffer.cells.data() + storage * static_cast<size_t>(columns);
    const uint32_t *chars = info.chars;
    VTermScreenCell &cell = cells[column];
    cell = pen;
    cell.width = static_cast<char>(width);
    cell.chars[0] = chars[0];
    cell.chars[1] = 0;
    if (chars[0] != 0 && chars[1] != 0) {
        int count = 1;
        for (; count < VTERM_MAX_CHARS_PER_CELL && chars[count]; ++count)
            cell.chars[count] = chars[count];
        if (count < VTERM_MAX_CHARS_PER_CELL)
            cell.chars[count] = 0;
    }
    if (end > column + 1) {
        VTermScreenCell rest = pen;
        rest.chars[0] = uint32_t(-1);
        rest.chars[1] = 0;
        rest.width = 1;
        std::fill(cells + column + 1, cells + end, rest);
    }
}
