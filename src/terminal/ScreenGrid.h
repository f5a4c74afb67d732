#pragma once

#include "terminal/ScreenCell.h"
#include "terminal/Scrollback.h"
#include "terminal/TerminalTypes.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

// The cells of the primary and the alternate screen. Rows are reached through a table, so
// scrolling the whole width reorders row numbers instead of moving cells, and the table is read
// as a ring, so scrolling the whole screen only moves where it starts: a terminal that scrolls a
// line per line of output costs one row's work per line. Past a row's extent every cell is a
// blank never written, so erasing and storing a line touch only what was written.
class ScreenGrid
{
public:
    // A place on the primary screen: rows count from its top, and negative rows are lines of the
    // scrollback, -1 the newest.
    struct Place
    {
        int row = 0;
        int column = 0;
        bool pendingWrap = false; // the last column was written: the next glyph goes on the next row
        // A cursor: when the width changes, its line takes the rows it needs to reach it.
        bool keepsRows = false;
    };

    ScreenGrid(int rows, int columns, Scrollback &scrollback);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool isAlternate() const { return m_alternate; }
    const ScreenCell &cell(int row, int column) const { return rowCells(row)[column]; }
    const ScreenCell *rowCells(int row) const { return &active().cells[storageRow(row) * static_cast<size_t>(m_columns)]; }
    // The row's cells for writing columns [0, end): marks the row changed and takes the extent on.
    ScreenCell *writeRow(int row, int end)
    {
        Buffer &buffer = active();
        const size_t storage = buffer.storageRow(row);
        m_changed[static_cast<size_t>(row)] = 1;
        int &extent = buffer.extent[storage];
        extent = std::max(extent, end);
        return &buffer.cells[storage * static_cast<size_t>(m_columns)];
    }
    // Whether the row above ran out of room and its text went on in this row.
    bool isContinued(int row) const { return active().continued[storageRow(row)]; }
    void setContinued(int row, bool continued)
    {
        active().continued[storageRow(row)] = continued;
        active().pastPadding[storageRow(row)] = false;
    }
    // The row continues the one above, whose last cell is a blank left where a wide glyph did not
    // fit: no part of the text when the line is wrapped again.
    bool isContinuedPastPadding(int row) const { return active().pastPadding[storageRow(row)]; }
    void setContinuedPastPadding(int row)
    {
        active().continued[storageRow(row)] = true;
        active().pastPadding[storageRow(row)] = true;
    }

    // A row's line size stays with its text as rows scroll, into the scrollback and back; rows
    // scrolled in are single.
    LineSize lineSize(int row) const
    {
        // Asked for every glyph printed: a screen without doubled lines answers at once.
        if (!active().mayHaveDoubled) [[likely]]
            return LineSize::Single;
        return static_cast<LineSize>(active().lineSize[storageRow(row)]);
    }
    void setLineSize(int first, int last, LineSize size);

    // Called for every line that goes into the scrollback.
    std::function<void()> linePushed = [] {};

    // Moves the rows [top, bottom] and columns [left, right] up (count > 0) or down by `count`,
    // filling with blanks of background `bg`. With `keep`, lines leaving the top of the whole
    // primary screen go into the scrollback.
    void scroll(int top, int bottom, int left, int right, int count, uint32_t bg, bool keep = false)
    {
        // A line of output at the bottom scrolls the whole screen.
        if (top == 0 && bottom == m_rows - 1 && left == 0 && right == m_columns - 1 && count > 0 && count < m_rows)
            scrollWholeScreenUp(count, bg, keep);
        else
            scrollRegion(top, bottom, left, right, count, bg, keep);
    }
    // Moves the cells of `row` from `column` to `right` to the right (count > 0) or left. A wide
    // glyph that the move would split is blanked whole with background `bg`.
    void shiftCells(int row, int column, int right, int count, uint32_t bg);
    // Blanks columns [from, to) of the rows [first, last) with background `bg`, and both halves of
    // a wide glyph that straddles either edge.
    void erase(int first, int last, int from, int to, uint32_t bg);
    void setAlternate(bool alternate);
    // Changes the height: the active screen keeps its cursor's row, the primary screen sends rows
    // leaving its top to the scrollback and takes them back when it grows. Returns how many rows
    // the content moved down (negative: up), for the cursor to follow.
    int resize(int rows, int columns, int cursorRow);
    // Changes the width (and the height): the lines of the primary screen and the scrollback are
    // wrapped again at the new width; the alternate screen is cut or padded, as its program draws
    // it anew. `primaryCursor` is where the primary screen's cursor is, or comes back to from the
    // alternate screen: it keeps its rows, and its row stays on the screen as resize keeps it.
    // `carried` are other places of the primary screen, moved with their text. Returns how many
    // rows the alternate screen's content moved, as resize does.
    int rewrap(int rows, int columns, Place &primaryCursor, std::span<Place *const> carried, int alternateCursorRow);

    // Hands every stored cell of both screens to `visit(cells, count)`, in no particular order.
    template <typename Visit>
    void visitCells(Visit visit) const
    {
        for (const Buffer *buffer : {&m_primary, &m_alternateBuffer})
            visit(buffer->cells.data(), buffer->cells.size());
    }

    // Rows changed since the last call, as [first, last) ranges handed to `changed`. Rows that a
    // scroll moved count as changed only when takeScroll does not hand that scroll over.
    void takeChanges(const std::function<void(int first, int last)> &changed);
    // The scroll of the whole width since the last call, if one moved the rows that have not
    // changed otherwise: the rows scrolled in and those written count as changed. Take it before
    // takeChanges, whose rows are where the scroll left them.
    std::optional<RowScroll> takeScroll() { return std::exchange(m_scroll, std::nullopt); }

private:
    struct Buffer
    {
        std::vector<ScreenCell> cells;
        std::vector<int> order;        // screen row (counted from `first`, round the end) -> storage row
        int first = 0;                 // where screen row 0 is in `order`
        int rows = 0;
        std::vector<char> continued;   // per storage row
        std::vector<char> pastPadding; // per storage row
        std::vector<int> extent;       // per storage row
        std::vector<uint8_t> lineSize; // per storage row: a LineSize
        bool mayHaveDoubled = false;   // false: every row is single

        size_t storageRow(int row) const
        {
            int at = first + row;
            if (at >= rows)
                at -= rows;
            return static_cast<size_t>(order[static_cast<size_t>(at)]);
        }
        // Makes `order` start at screen row 0, for the code that reorders or copies it.
        void unwind();
    };

    size_t storageRow(int row) const { return active().storageRow(row); }
    ScreenCell *mutableRow(int row) { return &active().cells[storageRow(row) * static_cast<size_t>(m_columns)]; }
    int &extent(int row) { return active().extent[storageRow(row)]; }
    Buffer &active() { return m_alternate ? m_alternateBuffer : m_primary; }
    const Buffer &active() const { return m_alternate ? m_alternateBuffer : m_primary; }
    void markChanged(int first, int last);
    // Moves the changed marks of the rows with a scroll of the whole width, and marks those scrolled in.
    void noteScroll(int top, int bottom, int count);
    static void rotateUp(std::vector<int>::iterator first, std::vector<int>::iterator last, int count);
    void scrollWholeScreenUp(int count, uint32_t bg, bool keep);
    void scrollRegion(int top, int bottom, int left, int right, int count, uint32_t bg, bool keep);
    void blankRow(Buffer &buffer, size_t storage, uint32_t bg);
    void moveRows(int top, int bottom, int left, int right, int count);
    // Before an edit that separates column - 1 from column: a wide glyph across that edge would
    // leave one half alone, so both go, as blanks of background `bg`.
    void splitWideGlyphAt(int row, int column, uint32_t bg);
    int rowsLeavingTop(int rows, int cursorRow) const;
    void resizeBuffer(Buffer &buffer, int rows, int columns, int firstKept, int popped);
    Scrollback::Line primaryLine(int row) const;
    static bool isBlankLine(const Scrollback::Line &line);
    bool isBlankRow(int row) const;
    void pushToScrollback(int row);
    static Buffer blankBuffer(int rows, int columns);

    int m_rows;
    int m_columns;
    bool m_alternate = false;
    Scrollback &m_scrollback;
    Buffer m_primary;
    Buffer m_alternateBuffer;
    std::vector<char> m_changed;
    std::optional<RowScroll> m_scroll;
};
