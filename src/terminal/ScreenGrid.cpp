/*
 * Holds the text of two screens as rows of cells and scrolls, erases, shifts and resizes it. Edits
 * go to the buffer that setAlternate last chose, through its table from screen rows to storage
 * rows, and must keep three things in step: the cells, the row's extent and the changed marks.
 * When the primary screen scrolls or shrinks, lines that leave its top are pushed to the
 * scrollback before their rows are reused. Scrolls of the whole width are also noted as movements,
 * so that takeChanges need not report the moved rows. resize and rewrap build new buffers while
 * the old dimensions still stand, and store the new ones last.
 */
#include "terminal/ScreenGrid.h"

#include "terminal/LineRewrap.h"

#include <algorithm>
#include <cstring>

// Both buffers have the same size from the start, since m_rows and m_columns serve either one.
// Every row begins as changed, so the first takeChanges reports the whole screen.
ScreenGrid::ScreenGrid(int rows, int columns, Scrollback &scrollback)
    : m_rows(rows)
    , m_columns(columns)
    , m_scrollback(scrollback)
    , m_primary(blankBuffer(rows, columns))
    , m_alternateBuffer(blankBuffer(rows, columns))
    , m_changed(static_cast<size_t>(rows), 1)
{
}

// Screen row n starts in storage row n, and an extent of 0 agrees with the zeroed cells.
ScreenGrid::Buffer ScreenGrid::blankBuffer(int rows, int columns)
{
    Buffer buffer;
    buffer.cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), ScreenCell{});
    buffer.rows = rows;
    buffer.order.resize(static_cast<size_t>(rows));
    buffer.continued.assign(static_cast<size_t>(rows), 0);
    buffer.pastPadding.assign(static_cast<size_t>(rows), 0);
    buffer.extent.assign(static_cast<size_t>(rows), 0);
    buffer.lineSize.assign(static_cast<size_t>(rows), 0);
    for (int row = 0; row < rows; ++row)
        buffer.order[static_cast<size_t>(row)] = row;
    return buffer;
}

// Turns the ring so that its start lands at index 0. storageRow gives the same answer for each row
// before and after: with order 3 0 1 2 and first 1, screen row 0 is storage row 0, and afterwards
// order is 0 1 2 3 with first 0.
void ScreenGrid::Buffer::unwind()
{
    std::rotate(order.begin(), order.begin() + first, order.end());
    first = 0;
}

// Takes a half-open range [first, last), while the bounds of a scroll include the bottom row. That
// is why callers pass bottom + 1 and why the test below compares last > bottom.
void ScreenGrid::markChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_rows);
    if (first < last)
        std::fill(m_changed.begin() + first, m_changed.begin() + last, 1);
    // Every row of the scroll changed anyway: nothing is left to move.
    if (m_scroll && first <= m_scroll->top && last > m_scroll->bottom)
        m_scroll.reset();
}

// Marks belong to screen rows, so they must travel with the text before new ones are set. An edit
// made after the scroll, such as the erase of the rows scrolled in, has to come after this call,
// or its marks would be moved too. If add returns an earlier scroll, the rows of that one are
// reported as changed instead.
void ScreenGrid::noteScroll(int top, int bottom, int count)
{
    const RowScroll scroll{top, bottom, count};
    scroll.moveMarks(m_changed);
    if (const auto earlier = RowScroll::add(m_scroll, scroll))
        markChanged(earlier->top, earlier->bottom + 1);
}

// Joins neighbouring marked rows into one call: marks 0 1 1 0 1 give (1, 3) and (4, 5). The marks
// of a range are cleared before its callback runs, so a mark the callback sets on one of those
// rows stays for the next call.
void ScreenGrid::takeChanges(const std::function<void(int first, int last)> &changed)
{
    for (int row = 0; row < m_rows; ++row) {
        if (!m_changed[static_cast<size_t>(row)])
            continue;
        int end = row;
        while (end < m_rows && m_changed[static_cast<size_t>(end)])
            m_changed[static_cast<size_t>(end++)] = 0;
        changed(row, end);
        // Row `end` was found unmarked or is past the last row, so the loop's own step may pass
        // over it.
        row = end;
    }
}

// Ranges are half-open and clamped, and an empty one does nothing. The line size of a row is left
// as it is, so code that recycles rows resets it separately.
void ScreenGrid::erase(int first, int last, int from, int to, uint32_t bg)
{
    first = std::max(first, 0);
    last = std::min(last, m_rows);
    from = std::max(from, 0);
    to = std::min(to, m_columns);
    if (first >= last || from >= to)
        return;
    ScreenCell blank;
    blank.bg = bg;
    const bool plain = bg == CellColor::Default;
    for (int row = first; row < last; ++row) {
        // Both edges are split before the cells are blanked, while the halves on either side can
        // still be recognised.
        splitWideGlyphAt(row, from, bg);
        splitWideGlyphAt(row, to, bg);
        int &rowExtent = extent(row);
        ScreenCell *cells = mutableRow(row);
        if (plain) {
            // Past the extent the cells are blank already.
            if (from < rowExtent)
                std::memset(static_cast<void *>(cells + from), 0,
                            static_cast<size_t>(std::min(to, rowExtent) - from) * sizeof(ScreenCell));
            // The extent can shrink only if nothing written remains to the right. With extent 10,
            // erasing [4, 20) clears cells 4 to 9 and leaves extent 4, while erasing [2, 5) leaves
            // it at 10.
            if (to >= rowExtent)
                rowExtent = std::min(rowExtent, from);
        } else {
            // Coloured blanks are not zero cells, so the whole range is written and the extent
            // must reach over it. Otherwise a later erase to the default background would skip
            // them.
            std::fill(cells + from, cells + to, blank);
            rowExtent = std::max(rowExtent, to);
        }
        // A row blanked across its full width no longer carries on the text of the row above. Left
        // set, the flag would join unrelated lines when they are wrapped again.
        if (from == 0 && to == m_columns)
            setContinued(row, false);
    }
    markChanged(first, last);
}

// While mayHaveDoubled is false every stored size is already single, so setting single again
// returns early. Only rows whose size really differs are marked as changed.
void ScreenGrid::setLineSize(int first, int last, LineSize size)
{
    first = std::max(first, 0);
    last = std::min(last, m_rows);
    Buffer &buffer = active();
    if (size != LineSize::Single)
        buffer.mayHaveDoubled = true;
    else if (!buffer.mayHaveDoubled)
        return;
    for (int row = first; row < last; ++row) {
        uint8_t &current = buffer.lineSize[buffer.storageRow(row)];
        if (current != static_cast<uint8_t>(size)) {
            current = static_cast<uint8_t>(size);
            m_changed[static_cast<size_t>(row)] = 1;
        }
    }
    // The flag is cleared only when the whole screen is set to single, because a smaller range
    // says nothing about the other rows. It may stay true with no doubled row left, which costs
    // lineSize a lookup but never a wrong answer.
    if (size == LineSize::Single && first == 0 && last == m_rows)
        buffer.mayHaveDoubled = false;
}

// The edge lies to the left of `column`. For a wide glyph in columns 4 and 5, column 5 blanks both
// halves, while column 4 or 6 touches nothing.
void ScreenGrid::splitWideGlyphAt(int row, int column, uint32_t bg)
{
    // Past the extent every cell is blank, and so is no half of anything.
    if (column <= 0 || column >= std::min(m_columns, extent(row)))
        return;
    ScreenCell *cells = mutableRow(row);
    ScreenCell &before = cells[column - 1];
    ScreenCell &at = cells[column];
    if (!before.isWide() && at.ch != ScreenCell::kWideTail) [[likely]]
        return;
    // The halves are tested apart because shiftCells can leave a stale copy of one. Moving a glyph
    // from columns 2 and 3 right by one leaves its first half in column 2 as well as 3. The erase
    // of column 2 then splits at 3 and must blank only the copy, not the moved glyph.
    if (before.isWide())
        before = ScreenCell{.bg = bg};
    if (at.ch == ScreenCell::kWideTail)
        at = ScreenCell{.bg = bg};
    markChanged(row, row + 1);
}

// Expects 0 < count < last - first, which scrollRegion ensures. The storage rows that were on top
// end up at the bottom with their old text, so the caller has to blank them.
void ScreenGrid::rotateUp(std::vector<int>::iterator first, std::vector<int>::iterator last, int count)
{
    // A line of output scrolls by one, and std::rotate's general cycles cost more than a move.
    if (count != 1) {
        std::rotate(first, first + count, last);
        return;
    }
    const int top = *first;
    std::memmove(&*first, &*(first + 1), static_cast<size_t>(last - first - 1) * sizeof(int));
    *(last - 1) = top;
}

// Copies cells instead of reordering rows, since the columns outside [left, right] must stay put.
// For rows 2 to 6, count 2 copies 4 to 2, 5 to 3 and 6 to 4, and count -2 copies 4 to 6, 3 to 5
// and 2 to 4. The rows left over are blanked by the caller.
void ScreenGrid::moveRows(int top, int bottom, int left, int right, int count)
{
    // Cells of the rows [top, bottom], columns [left, right], move up by count (down if negative).
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    const int moved = height - std::abs(count);
    for (int i = 0; i < moved; ++i) {
        // Moving up, the rows are copied from the top down, and moving down from the bottom up, so that no
        // row is overwritten before it has been read.
        const int dest = count > 0 ? top + i : bottom - i;
        const int source = dest + count;
        ScreenCell *to = mutableRow(dest) + left;
        const ScreenCell *from = mutableRow(source) + left;
        std::memmove(static_cast<void *>(to), from, static_cast<size_t>(width) * sizeof(ScreenCell));
        int &destExtent = extent(dest);
        // A source that ends at or before `left` supplies only blanks, so the old extent still
        // covers the row. It is never lowered here: an extent may be larger than the written part,
        // but not smaller.
        if (extent(source) > left)
            destExtent = std::max(destExtent, right + 1);
    }
}

// Handles three cases: the count empties the region, the full width moves through the row table,
// or a band of columns is copied cell by cell. Bounds are inclusive and clamped to the screen
// first.
void ScreenGrid::scrollRegion(int top, int bottom, int left, int right, int count, uint32_t bg, bool keep)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, m_rows - 1);
    left = std::max(left, 0);
    right = std::min(right, m_columns - 1);
    const int height = bottom - top + 1;
    if (height <= 0 || left > right || count == 0)
        return;
    const bool wholeWidth = left == 0 && right == m_columns - 1;
    if (wholeWidth && std::abs(count) < height)
        noteScroll(top, bottom, count);
    else
        markChanged(top, bottom + 1);
    // No row survives, so at most `height` lines are stored, however large the count: a region of
    // 24 rows scrolled by 30 pushes 24. They are pushed before the erase destroys them.
    if (std::abs(count) >= height) {
        if (keep && count > 0 && !m_alternate && top == 0 && left == 0 && right == m_columns - 1) {
            for (int row = 0; row < height; ++row)
                pushToScrollback(row);
        }
        erase(top, bottom + 1, left, right + 1, bg);
        if (left == 0 && right == m_columns - 1)
            setLineSize(top, bottom + 1, LineSize::Single);
        return;
    }
    if (left == 0 && right == m_columns - 1) {
        // The code below treats positions in `order` as screen rows, which holds only when the
        // ring starts at index 0.
        active().unwind();
        auto &order = active().order;
        const auto first = order.begin() + top;
        const auto last = order.begin() + bottom + 1;
        if (count > 0) {
            // Pushing looks lines up by screen row, so it has to happen before the table is
            // rotated.
            if (keep && !m_alternate && top == 0) {
                for (int row = 0; row < count; ++row)
                    pushToScrollback(row);
            }
            rotateUp(first, last, count);
            erase(bottom + 1 - count, bottom + 1, 0, m_columns, bg);
            setLineSize(bottom + 1 - count, bottom + 1, LineSize::Single);
        } else {
            // Here count is negative, so last + count is the first row to fall out. With order 0 1
            // 2 3 4 and count -2 the result is 3 4 0 1 2, and screen rows 0 and 1 are then
            // blanked.
            std::rotate(first, last + count, last);
            erase(top, top - count, 0, m_columns, bg);
            setLineSize(top, top - count, LineSize::Single);
        }
        return;
    }
    // Glyphs across the side edges are removed in every row before copying, so that no half is
    // moved away from its partner.
    for (int row = top; row <= bottom; ++row) {
        splitWideGlyphAt(row, left, bg);
        splitWideGlyphAt(row, right + 1, bg);
    }
    moveRows(top, bottom, left, right, count);
    if (count > 0)
        erase(bottom + 1 - count, bottom + 1, left, right + 1, bg);
    else
        erase(top, top - count, left, right + 1, bg);
}

// Relies on scroll having checked 0 < count < m_rows. No table entry moves, only the start of the
// ring.
void ScreenGrid::scrollWholeScreenUp(int count, uint32_t bg, bool keep)
{
    if (keep && !m_alternate) {
        for (int row = 0; row < count; ++row)
            pushToScrollback(row);
    }
    // The rows that left the top come back at the bottom, blanked.
    Buffer &buffer = active();
    // One subtraction is enough, as both terms are below m_rows: with 24 rows, first 22 and count
    // 3 give 25, which becomes 1.
    buffer.first += count;
    if (buffer.first >= m_rows)
        buffer.first -= m_rows;
    // Looked up after `first` has moved, the bottom screen rows are the storage rows that have
    // just left the top.
    for (int row = m_rows - count; row < m_rows; ++row)
        blankRow(buffer, buffer.storageRow(row), bg);
    noteScroll(0, m_rows - 1, count);
}

// Takes a storage row, not a screen row, and sets no changed marks; scrollWholeScreenUp leaves
// those to noteScroll. No wide glyph needs splitting, because the whole row goes.
void ScreenGrid::blankRow(Buffer &buffer, size_t storage, uint32_t bg)
{
    ScreenCell *cells = &buffer.cells[storage * static_cast<size_t>(m_columns)];
    int &extent = buffer.extent[storage];
    if (bg == CellColor::Default) {
        std::memset(static_cast<void *>(cells), 0, static_cast<size_t>(extent) * sizeof(ScreenCell));
        extent = 0;
    } else {
        std::fill(cells, cells + m_columns, ScreenCell{.bg = bg});
        extent = m_columns;
    }
    buffer.continued[storage] = 0;
    buffer.pastPadding[storage] = 0;
    buffer.lineSize[storage] = 0;
}

// Cells pushed beyond `right` or `column` are lost, and the gap is filled with `bg`. With column 2
// and right 9, count 3 moves cells 2 to 6 onto 5 to 9 and blanks 2 to 4; count -3 moves 5 to 9
// onto 2 to 6 and blanks 7 to 9. The third split is therefore at 7 or at 5.
void ScreenGrid::shiftCells(int row, int column, int right, int count, uint32_t bg)
{
    right = std::min(right, m_columns - 1);
    if (row < 0 || row >= m_rows || column < 0 || column > right || count == 0)
        return;
    const int width = right - column + 1;
    if (std::abs(count) >= width) {
        erase(row, row + 1, column, right + 1, bg);
        return;
    }
    // The cells at both ends and where the kept cells part from those that go.
    splitWideGlyphAt(row, column, bg);
    splitWideGlyphAt(row, right + 1, bg);
    splitWideGlyphAt(row, count > 0 ? right + 1 - count : column - count, bg);
    ScreenCell *cells = mutableRow(row);
    int &rowExtent = extent(row);
    if (count > 0) {
        std::memmove(static_cast<void *>(cells + column + count), cells + column,
                     static_cast<size_t>(width - count) * sizeof(ScreenCell));
        // The extent must grow before the erase below, which trusts it. With extent 3, column 2
        // and count 3, cell 2 moves to 5 and the extent becomes 6. Left at 3, it would be cut to 2
        // by the erase, and the moved cell would lie past it.
        if (rowExtent > column)
            rowExtent = std::max(rowExtent, std::min(rowExtent + count, right + 1));
        erase(row, row + 1, column, column + count, bg);
    } else {
        const int by = -count;
        std::memmove(static_cast<void *>(cells + column), cells + column + by,
                     static_cast<size_t>(width - by) * sizeof(ScreenCell));
        erase(row, row + 1, right + 1 - by, right + 1, bg);
    }
    markChanged(row, row + 1);
}

// Neither buffer is cleared or copied, so each screen keeps its content while the other is shown.
// Marking all rows also drops a pending scroll, which described the other buffer.
void ScreenGrid::setAlternate(bool alternate)
{
    if (alternate == m_alternate)
        return;
    m_alternate = alternate;
    markChanged(0, m_rows);
}

// Cells past the extent are blank by definition, so a row with extent 0 counts as blank without a
// look at its cells.
bool ScreenGrid::isBlankRow(int row) const
{
    const ScreenCell *cells = rowCells(row);
    const int end = active().extent[storageRow(row)];
    return std::all_of(cells, cells + end, [](const ScreenCell &cell) { return cell.isBlank(); });
}

// Reads the active buffer, so callers first check that the primary screen is shown. They push from
// the top row down, which keeps the scrollback in reading order.
void ScreenGrid::pushToScrollback(int row)
{
    m_scrollback.push(active().extent[storageRow(row)], rowCells(row), isContinued(row), isContinuedPastPadding(row),
                      lineSize(row));
    linePushed();
}

// Going from 24 rows to 20 with the cursor in row 10 and three blank rows at the bottom, the
// excess of 4 falls to 1, and one row leaves the top. With the cursor in row 0, none does.
int ScreenGrid::rowsLeavingTop(int rows, int cursorRow) const
{
    // Blank rows below the cursor go first; then rows leave at the top, but never the cursor's
    // row: what is left goes at the bottom.
    int excess = m_rows - rows;
    int bottom = m_rows;
    while (excess > 0 && bottom - 1 > cursorRow && isBlankRow(bottom - 1)) {
        --bottom;
        --excess;
    }
    return std::clamp(std::min(excess, cursorRow), 0, m_rows);
}

// At most one of firstKept and popped is above zero, so the result is the signed distance to add
// to the cursor's row. Only the active buffer loses rows at its top; the other is cut or padded at
// the bottom.
int ScreenGrid::resize(int rows, int columns, int cursorRow)
{
    cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
    int firstKept = 0;
    int popped = 0;
    if (rows < m_rows) {
        firstKept = rowsLeavingTop(rows, cursorRow);
        if (!m_alternate) {
            for (int row = 0; row < firstKept; ++row)
                pushToScrollback(row);
        }
    } else if (rows > m_rows && !m_alternate) {
        popped = static_cast<int>(std::min<int64_t>(rows - m_rows, m_scrollback.size()));
    }

    // m_rows and m_columns must still hold the old size here, because resizeBuffer uses them to
    // read the old cells.
    resizeBuffer(m_primary, rows, columns, m_alternate ? 0 : firstKept, m_alternate ? 0 : popped);
    resizeBuffer(m_alternateBuffer, rows, columns, m_alternate ? firstKept : 0, 0);
    m_rows = rows;
    m_columns = columns;
    m_changed.assign(static_cast<size_t>(rows), 1);
    m_scroll.reset();
    return popped - firstKept;
}

// Row `row` of the result comes from old row `row - popped + firstKept`: with popped 3, old row 0
// lands in row 3, and with firstKept 2, old row 2 lands in row 0. The new buffer starts with an
// unturned ring, so its storage rows are its screen rows.
void ScreenGrid::resizeBuffer(Buffer &buffer, int rows, int columns, int firstKept, int popped)
{
    Buffer resized = blankBuffer(rows, columns);
    const int copiedColumns = std::min(columns, m_columns);
    const auto width = static_cast<size_t>(columns);
    // A wide glyph cut in half by a narrower screen goes whole.
    auto dropCutGlyph = [&](int row) {
        ScreenCell &last = resized.cells[static_cast<size_t>(row) * width + width - 1];
        if (last.isWide())
            last = ScreenCell{.bg = last.bg};
    };
    // Lines back from the scrollback fill the top, newest lowest.
    for (int row = popped - 1; row >= 0; --row) {
        bool continued = false;
        bool pastPadding = false;
        LineSize size = LineSize::Single;
        m_scrollback.pop(columns, &resized.cells[static_cast<size_t>(row) * width], continued, pastPadding, &size);
        resized.continued[static_cast<size_t>(row)] = continued;
        resized.pastPadding[static_cast<size_t>(row)] = pastPadding;
        resized.lineSize[static_cast<size_t>(row)] = static_cast<uint8_t>(size);
        resized.mayHaveDoubled = resized.mayHaveDoubled || size != LineSize::Single;
        // The full width covers whatever pop wrote, at the price of a larger extent than may be
        // needed.
        resized.extent[static_cast<size_t>(row)] = columns;
        dropCutGlyph(row);
    }
    for (int row = popped; row < rows; ++row) {
        const int oldRow = row - popped + firstKept;
        if (oldRow >= m_rows)
            break;
        const size_t storage = buffer.storageRow(oldRow);
        const ScreenCell *source = &buffer.cells[storage * static_cast<size_t>(m_columns)];
        std::copy(source, source + copiedColumns, resized.cells.begin() + static_cast<ptrdiff_t>(row * width));
        resized.continued[static_cast<size_t>(row)] = buffer.continued[storage];
        resized.pastPadding[static_cast<size_t>(row)] = buffer.pastPadding[storage];
        resized.extent[static_cast<size_t>(row)] = std::min(buffer.extent[storage], columns);
        resized.lineSize[static_cast<size_t>(row)] = buffer.lineSize[storage];
        resized.mayHaveDoubled = resized.mayHaveDoubled || buffer.lineSize[storage] != 0;
        if (columns < m_columns)
            dropCutGlyph(row);
    }
    buffer = std::move(resized);
}

// Reads m_primary directly, not the active buffer, as rewrap also needs these lines while the
// alternate screen is shown.
Scrollback::Line ScreenGrid::primaryLine(int row) const
{
    const size_t storage = m_primary.storageRow(row);
    const ScreenCell *cells = &m_primary.cells[storage * static_cast<size_t>(m_columns)];
    Scrollback::Line line;
    line.cells.assign(cells, static_cast<size_t>(Scrollback::usedLength(cells, m_primary.extent[storage])));
    line.continued = m_primary.continued[storage];
    line.pastPadding = m_primary.pastPadding[storage];
    line.size = static_cast<LineSize>(m_primary.lineSize[storage]);
    return line;
}

bool ScreenGrid::isBlankLine(const Scrollback::Line &line)
{
    std::vector<ScreenCell> cells;
    line.cells.appendTo(cells);
    return std::all_of(cells.begin(), cells.end(), [](const ScreenCell &cell) { return cell.isBlank(); });
}

// The alternate buffer is handled first, while the old dimensions are in place. The primary screen
// is then joined to the scrollback, wrapped as one list and cut again into history and screen.
int ScreenGrid::rewrap(int rows, int columns, Place &primaryCursor, std::span<Place *const> carried,
                       int alternateCursorRow)
{
    int alternateFirstKept = 0;
    if (m_alternate && rows < m_rows)
        alternateFirstKept = rowsLeavingTop(rows, std::clamp(alternateCursorRow, 0, m_rows - 1));
    resizeBuffer(m_alternateBuffer, rows, columns, alternateFirstKept, 0);

    // The scrollback and the screen are wrapped again as one text: a line may start in one and
    // go on in the other.
    std::deque<Scrollback::Line> lines = m_scrollback.takeLines();
    // The index in `lines` of screen row 0. A place in row -1, the newest scrollback line, thus
    // becomes history - 1.
    const auto history = static_cast<int64_t>(lines.size());
    for (int row = 0; row < m_rows; ++row)
        lines.push_back(primaryLine(row));
    const auto toText = [&](const Place &place) {
        const int64_t line = std::clamp<int64_t>(history + place.row, 0, static_cast<int64_t>(lines.size()) - 1);
        return TextPlace{line, std::clamp(place.column, 0, m_columns - 1), place.pendingWrap, place.keepsRows};
    };
    std::vector<TextPlace> places;
    places.reserve(carried.size() + 2);
    // The order is relied on below: index 0 is the cursor, 1 the screen's top row, and the carried
    // places start at 2. rewrapLines moves them along with the text.
    places.push_back(toText(primaryCursor));
    places.back().keepsRows = true;
    places.push_back(TextPlace{.line = history}); // the screen's top row
    for (const Place *place : carried)
        places.push_back(toText(*place));
    rewrapLines(lines, m_columns, columns, places);

    // The screen shows the rows from where its top row went, taller or shorter as resize makes
    // it: rows leave the top into the scrollback, or come back from it.
    const int64_t total = static_cast<int64_t>(lines.size());
    const int64_t cursorLine = places[0].line;
    const int64_t screenTop = places[1].line;
    const int64_t height = total - screenTop;
    int64_t top = screenTop;
    if (height > rows) {
        int64_t excess = height - rows;
        int64_t bottom = total;
        while (excess > 0 && bottom - 1 > cursorLine && isBlankLine(lines[static_cast<size_t>(bottom - 1)])) {
            --bottom;
            --excess;
        }
        top += std::clamp<int64_t>(cursorLine - screenTop, 0, excess);
    } else {
        // A screen with spare room takes lines back from the history, but no more than there are;
        // what remains stays blank at the bottom.
        top -= std::min<int64_t>(rows - height, screenTop);
    }
    // Whatever was chosen above, the cursor's line must fall within the rows shown. As cursorLine
    // is not negative, top cannot become negative either.
    top = std::clamp<int64_t>(top, cursorLine - rows + 1, cursorLine);

    Buffer primary = blankBuffer(rows, columns);
    for (int row = 0; row < rows && top + row < total; ++row) {
        const Scrollback::Line &line = lines[static_cast<size_t>(top + row)];
        const auto at = static_cast<size_t>(row);
        const size_t used = line.cells.unpack(&primary.cells[at * static_cast<size_t>(columns)], static_cast<size_t>(columns));
        primary.extent[at] = static_cast<int>(used);
        primary.continued[at] = line.continued;
        primary.pastPadding[at] = line.pastPadding;
        primary.lineSize[at] = static_cast<uint8_t>(line.size);
        primary.mayHaveDoubled = primary.mayHaveDoubled || line.size != LineSize::Single;
    }
    m_primary = std::move(primary);
    // Only lines above the new top go back. Those shown now live in m_primary and would otherwise
    // exist twice.
    lines.resize(static_cast<size_t>(top));
    m_scrollback.putBack(std::move(lines));

    const auto toScreen = [&](const TextPlace &text, Place &place) {
        // A carried place whose text is now in the scrollback gets a negative row, in the same
        // numbering as on entry.
        place.row = static_cast<int>(text.line - top);
        place.column = text.column;
        place.pendingWrap = text.pendingWrap;
    };
    toScreen(places[0], primaryCursor);
    for (size_t i = 0; i < carried.size(); ++i)
        toScreen(places[i + 2], *carried[i]);
    m_rows = rows;
    m_columns = columns;
    m_changed.assign(static_cast<size_t>(rows), 1);
    m_scroll.reset();
    // The primary cursor has already been updated through its reference, so this reports the
    // alternate screen alone, and is 0 when that is not shown.
    return -alternateFirstKept;
}
