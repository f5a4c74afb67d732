#pragma once

#include "terminal/Scrollback.h"

#include <vterm.h>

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
