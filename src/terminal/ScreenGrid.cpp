#include "terminal/ScreenGrid.h"

#include <algorithm>
#include <cstring>

namespace {

VTermScreenCell blankCell()
{
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    return cell;
}

// An erased cell keeps only the colours of the pen that erased it.
VTermScreenCell erasedCell(const VTermScreenCell &pen)
{
    VTermScreenCell cell = blankCell();
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    return cell;
}

} // namespace

ScreenGrid::ScreenGrid(int rows, int columns, Scrollback &scrollback)
    : m_rows(rows)
    , m_columns(columns)
    , m_scrollback(scrollback)
    , m_primary(blankBuffer(rows, columns))
    , m_alternateBuffer(blankBuffer(rows, columns))
    , m_changed(static_cast<size_t>(rows), 1)
{
}

ScreenGrid::Buffer ScreenGrid::blankBuffer(int rows, int columns)
{
    Buffer buffer;
    buffer.cells.assign(static_cast<size_t>(rows * columns), blankCell());
    buffer.order.resize(static_cast<size_t>(rows));
    buffer.continued.assign(static_cast<size_t>(rows), 0);
    buffer.extent.assign(static_cast<size_t>(rows), 0);
    for (int row = 0; row < rows; ++row)
        buffer.order[static_cast<size_t>(row)] = row;
    return buffer;
}

void ScreenGrid::markChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_rows);
    if (first < last)
        std::fill(m_changed.begin() + first, m_changed.begin() + last, 1);
}

void ScreenGrid::takeChanges(const std::function<void(int first, int last)> &changed)
{
    for (int row = 0; row < m_rows; ++row) {
        if (!m_changed[static_cast<size_t>(row)])
            continue;
        int end = row;
        while (end < m_rows && m_changed[static_cast<size_t>(end)])
            m_changed[static_cast<size_t>(end++)] = 0;
        changed(row, end);
        row = end;
    }
}

void ScreenGrid::cursorMoved(VTermPos position)
{
    // Waiting at the right edge after the last glyph is not a move.
    if (position.row != m_lastGlyphRow || position.col != m_columns - 1)
        m_movedSinceGlyph = true;
}

bool ScreenGrid::contains(const VTermRect &rect) const
{
    return rect.start_row >= 0 && rect.start_col >= 0 && rect.end_row <= m_rows && rect.end_col <= m_columns;
}

void ScreenGrid::scrollRect(VTermRect rect, int downward, int rightward, const VTermScreenCell &blank)
{
    rect.start_row = std::max(rect.start_row, 0);
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_row = std::min(rect.end_row, m_rows);
    rect.end_col = std::min(rect.end_col, m_columns);
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0)
        return;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        erase(rect, blank);
        return;
    }
    markChanged(rect.start_row, rect.end_row);

    if (rightward == 0 && rect.start_col == 0 && rect.end_col == m_columns) {
        auto &order = active().order;
        const auto first = order.begin() + rect.start_row;
        const auto last = order.begin() + rect.end_row;
        if (downward > 0) {
            if (!m_alternate && rect.start_row == 0) {
                for (int row = 0; row < downward; ++row)
                    pushToScrollback(row);
            }
            std::rotate(first, first + downward, last);
            if (m_lastGlyphRow >= rect.start_row && m_lastGlyphRow < rect.end_row)
                m_lastGlyphRow -= downward;
            erase({rect.end_row - downward, rect.end_row, 0, m_columns}, blank);
        } else {
            std::rotate(first, last + downward, last);
            erase({rect.start_row, rect.start_row - downward, 0, m_columns}, blank);
        }
        return;
    }

    VTermRect dest = rect;
    VTermRect source = rect;
    if (downward >= 0) {
        dest.end_row -= downward;
        source.start_row += downward;
    } else {
        dest.start_row -= downward;
        source.end_row += downward;
    }
    if (rightward >= 0) {
        dest.end_col -= rightward;
        source.start_col += rightward;
    } else {
        dest.start_col -= rightward;
        source.end_col += rightward;
    }
    moveRect(dest, source);
    if (downward > 0)
        erase({rect.end_row - downward, rect.end_row, rect.start_col, rect.end_col}, blank);
    else if (downward < 0)
        erase({rect.start_row, rect.start_row - downward, rect.start_col, rect.end_col}, blank);
    if (rightward > 0)
        erase({rect.start_row, rect.end_row, rect.end_col - rightward, rect.end_col}, blank);
    else if (rightward < 0)
        erase({rect.start_row, rect.end_row, rect.start_col, rect.start_col - rightward}, blank);
}

void ScreenGrid::moveRect(VTermRect dest, VTermRect source)
{
    const int height = dest.end_row - dest.start_row;
    const int width = dest.end_col - dest.start_col;
    if (height <= 0 || width <= 0)
        return;
    // A libvterm whose cursor left the screen asks for moves outside it; there is nothing to move.
    if (!contains(dest) || !contains(source) || source.end_row - source.start_row != height
        || source.end_col - source.start_col != width) {
        markChanged(0, m_rows);
        return;
    }
    const bool downwards = dest.start_row > source.start_row;
    for (int i = 0; i < height; ++i) {
        const int offset = downwards ? height - 1 - i : i;
        std::memmove(rowCells(dest.start_row + offset) + dest.start_col,
                     rowCells(source.start_row + offset) + source.start_col,
                     static_cast<size_t>(width) * sizeof(VTermScreenCell));
        if (extent(source.start_row + offset) > source.start_col) {
            int &destExtent = extent(dest.start_row + offset);
            destExtent = std::max(destExtent, dest.end_col);
        }
    }
    markChanged(dest.start_row, dest.end_row);
}

const VTermScreenCell *ScreenGrid::erasedRow(const VTermScreenCell &pen)
{
    // Only the colours matter, so the row is built again only when they change.
    const bool stale = m_erased.size() != static_cast<size_t>(m_columns)
                       || std::memcmp(&m_erased.front().fg, &pen.fg, sizeof pen.fg) != 0
                       || std::memcmp(&m_erased.front().bg, &pen.bg, sizeof pen.bg) != 0;
    if (stale)
        m_erased.assign(static_cast<size_t>(m_columns), erasedCell(pen));
    return m_erased.data();
}

void ScreenGrid::erase(VTermRect rect, const VTermScreenCell &blank)
{
    const int startColumn = std::max(rect.start_col, 0);
    const int endColumn = std::min(rect.end_col, m_columns);
    if (startColumn < endColumn) {
        const VTermScreenCell *erased = erasedRow(blank);
        const bool leavesBlanks = Scrollback::isBlank(erased[0]);
        const bool wholeRows = startColumn == 0 && endColumn == m_columns;
        for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, m_rows); ++row) {
            std::memcpy(rowCells(row) + startColumn, erased,
                        static_cast<size_t>(endColumn - startColumn) * sizeof(VTermScreenCell));
            if (wholeRows)
                continuedFlag(row) = 0;
            int &rowExtent = extent(row);
            if (!leavesBlanks)
                rowExtent = std::max(rowExtent, endColumn);
            else if (endColumn >= rowExtent)
                rowExtent = std::min(rowExtent, startColumn);
        }
    }
    markChanged(rect.start_row, rect.end_row);
}

void ScreenGrid::setAlternate(bool alternate, const VTermScreenCell &blank)
{
    if (alternate == m_alternate)
        return;
    m_alternate = alternate;
    if (alternate)
        erase({0, m_rows, 0, m_columns}, blank);
    markChanged(0, m_rows);
}

bool ScreenGrid::isBlankRow(int row) const
{
    const VTermScreenCell *cells = rowCells(row);
    return std::all_of(cells, cells + extent(row), [](const VTermScreenCell &cell) { return Scrollback::isBlank(cell); });
}

void ScreenGrid::pushToScrollback(int row)
{
    m_scrollback.push(extent(row), rowCells(row), isContinued(row));
    linePushed();
}

int ScreenGrid::resize(int rows, int columns, int cursorRow)
{
    cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
    int firstKept = 0;
    int popped = 0;
    if (rows < m_rows) {
        // Blank rows below the cursor go first; then rows leave at the top, into the scrollback,
        // but never the cursor's row: what is left goes at the bottom.
        int excess = m_rows - rows;
        int bottom = m_rows;
        while (excess > 0 && bottom - 1 > cursorRow && isBlankRow(bottom - 1)) {
            --bottom;
            --excess;
        }
        firstKept = std::min(excess, cursorRow);
        if (!m_alternate) {
            for (int row = 0; row < excess; ++row)
                pushToScrollback(row);
        }
    } else if (rows > m_rows && !m_alternate) {
        popped = static_cast<int>(std::min<int64_t>(rows - m_rows, m_scrollback.size()));
    }

    resizeBuffer(m_primary, rows, columns, m_alternate ? 0 : firstKept, m_alternate ? 0 : popped);
    resizeBuffer(m_alternateBuffer, rows, columns, m_alternate ? firstKept : 0, 0);
    m_rows = rows;
    m_columns = columns;
    m_changed.assign(static_cast<size_t>(rows), 1);
    m_movedSinceGlyph = true;
    return popped - firstKept;
}

void ScreenGrid::resizeBuffer(Buffer &buffer, int rows, int columns, int firstKept, int popped)
{
    Buffer resized = blankBuffer(rows, columns);
    const int copiedColumns = std::min(columns, m_columns);
    // Lines back from the scrollback fill the top, newest lowest.
    std::vector<VTermScreenCell> line(static_cast<size_t>(columns));
    for (int row = popped - 1; row >= 0; --row) {
        bool continued = false;
        m_scrollback.pop(columns, line.data(), continued);
        std::copy(line.begin(), line.end(), resized.cells.begin() + row * columns);
        resized.continued[static_cast<size_t>(row)] = continued;
        resized.extent[static_cast<size_t>(row)] = columns;
    }
    for (int row = popped; row < rows; ++row) {
        const int oldRow = row - popped + firstKept;
        if (oldRow >= m_rows)
            break;
        const auto storageRow = static_cast<size_t>(buffer.order[oldRow]);
        const VTermScreenCell *source = &buffer.cells[storageRow * static_cast<size_t>(m_columns)];
        std::copy(source, source + copiedColumns, resized.cells.begin() + row * columns);
        resized.continued[static_cast<size_t>(row)] = buffer.continued[storageRow];
        resized.extent[static_cast<size_t>(row)] = std::min(buffer.extent[storageRow], columns);
    }
    buffer = std::move(resized);
}
