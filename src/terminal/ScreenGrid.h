#pragma once

#include "terminal/ScreenCell.h"
#include "terminal/Scrollback.h"

#include <functional>
#include <vector>

// The cells of the primary and the alternate screen. Rows are reached through a table, so
// scrolling the whole width reorders row numbers instead of moving cells, and the table is read
// as a ring, so scrolling the whole screen only moves where it starts: a terminal that scrolls a
// line per line of output costs one row's work per line. Past a row's extent every cell is a
// blank never written, so erasing and storing a line touch only what was written.
class ScreenGrid
{
public:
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
    void setContinued(int row, bool continued) { active().continued[storageRow(row)] = continued; }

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
    // Moves the cells of `row` from `column` to `right` to the right (count > 0) or left.
    void shiftCells(int row, int column, int right, int count, uint32_t bg);
    // Blanks columns [from, to) of the rows [first, last) with background `bg`.
    void erase(int first, int last, int from, int to, uint32_t bg);
    void setAlternate(bool alternate);
    // Returns how many rows the content moved down (negative: up), for the cursor to follow.
    int resize(int rows, int columns, int cursorRow);
    void markAllChanged() { markChanged(0, m_rows); }

    // Rows changed since the last call, as [first, last) ranges handed to `changed`.
    void takeChanges(const std::function<void(int first, int last)> &changed);

private:
    struct Buffer
    {
        std::vector<ScreenCell> cells;
        std::vector<int> order;      // screen row (counted from `first`, round the end) -> storage row
        int first = 0;               // where screen row 0 is in `order`
        int rows = 0;
        std::vector<char> continued; // per storage row
        std::vector<int> extent;     // per storage row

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
    static void rotateUp(std::vector<int>::iterator first, std::vector<int>::iterator last, int count);
    void scrollWholeScreenUp(int count, uint32_t bg, bool keep);
    void scrollRegion(int top, int bottom, int left, int right, int count, uint32_t bg, bool keep);
    void blankRow(Buffer &buffer, size_t storage, uint32_t bg);
    void moveRows(int top, int bottom, int left, int right, int count);
    void resizeBuffer(Buffer &buffer, int rows, int columns, int firstKept, int popped);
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
};
