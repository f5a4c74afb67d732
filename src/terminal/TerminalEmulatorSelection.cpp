// Selection, selection gestures and copying of TerminalEmulator.
#include "terminal/TerminalEmulator.h"

// ---- Selection -----------------------------------------------------------------------------

std::expected<TerminalSelection, VtStatus> TerminalEmulator::selection() const
{
    if (!m_selection)
        return std::unexpected(VtStatus::NoValue);
    return *m_selection;
}

void TerminalEmulator::setSelection(std::optional<TerminalSelection> selection)
{
    // Setting the same selection again costs no redraw. A real change marks everything, as the old
    // and the new range may lie anywhere.
    if (selection == m_selection)
        return;
    m_selection = selection;
    markAllDirty();
}

// Returns the range without making it the current selection; copyText uses it when it is given
// none.
std::expected<TerminalSelection, VtStatus> TerminalEmulator::selectAll() const
{
    // The alternate screen starts at its own first line. Otherwise the range begins with the
    // oldest line that the scrollback has not dropped.
    const int64_t first = m_grid.isAlternate() ? firstScreenLine() : m_scrollback.dropped();
    int64_t last = lastLine();
    // Empty lines at the end are left out, but the loop stops at the first line, so the range
    // never turns over.
    while (last > first && lineLength(last) == 0)
        --last;
    const int length = lineLength(last);
    // Only a range trimmed down to one empty line counts as nothing to select.
    if (last == first && length == 0)
        return std::unexpected(VtStatus::NoValue);
    // The end column is inclusive, hence the length less one. A last line of length 0 still needs
    // a valid column, so it is held at 0.
    return TerminalSelection{{first, 0}, {last, std::max(length - 1, 0)}, false};
}

// Turns a cell of the viewport into a line number that does not depend on scrolling. Positions
// outside the view give the nearest cell.
GridRef TerminalEmulator::gridReference(int column, int row) const
{
    column = std::clamp(column, 0, m_columns - 1);
    row = std::clamp(row, 0, m_rows - 1);
    return {viewportTopLine() + row, column};
}

GridRef TerminalEmulator::clampRef(GridRef ref) const
{
    const int64_t first = m_grid.isAlternate() ? firstScreenLine() : m_scrollback.dropped();
    return {std::clamp(ref.line, first, lastLine()), std::clamp(ref.column, 0, m_columns - 1)};
}

// Both columns returned are inclusive, and no value means that the line is outside the selection.
std::optional<std::pair<int, int>> TerminalEmulator::selectedColumns(int64_t line) const
{
    if (!m_selection)
        return std::nullopt;
    const GridRef first = m_selection->first();
    const GridRef last = m_selection->last();
    if (line < first.line || line > last.line)
        return std::nullopt;
    if (m_selection->rectangle) {
        // The corners of a rectangle are ordered by column here, apart from their lines: a drag
        // from column 10 down to column 3 covers 3 to 10 on each line.
        const auto [left, right] = std::minmax(m_selection->start.column, m_selection->end.column);
        return std::pair{left, right};
    }
    const int from = line == first.line ? first.column : 0;
    const int to = line == last.line ? last.column : m_columns - 1;
    if (to < from)
        return std::nullopt;
    return std::pair{from, to};
}

namespace {

bool isWordCharacter(const QString &text)
{
    // Only the first UTF-16 unit of a cell is compared. Characters such as '/', '.' and '-' are
    // not in the list, so a path is picked as one word.
    static const QString boundaries = QStringLiteral(" \t'\"\u2502`|:;,()[]{}<>$");
    return !text.isEmpty() && !boundaries.contains(text.front());
}

} // namespace

void TerminalEmulator::clampGesture()
{
    // A smaller screen leaves a gesture's anchor past its edge.
    m_gesture.anchor = clampRef(m_gesture.anchor);
    if (m_gesture.lastPress)
        m_gesture.lastPress = clampRef(*m_gesture.lastPress);
}

// Widens from the cell both ways while the neighbours are of the same kind, within this one line:
// a word that wraps is not followed into the next row.
TerminalSelection TerminalEmulator::wordAt(GridRef cell) const
{
    cell = clampRef(cell);
    std::vector<Cell> cells;
    readLine(cell.line, cells);
    auto textAt = [&](int column) -> const QString & { return cells[static_cast<size_t>(column)].text; };
    const bool word = isWordCharacter(textAt(cell.column));
    auto sameKind = [&](int column) {
        const QString &text = textAt(column);
        // The blank half of a wide character belongs to it.
        if (text.isEmpty() && column > 0 && !textAt(column - 1).isEmpty())
            return word;
        // Word characters run together whatever they are, but others only with their own likeness:
        // a double click on the first of "(()" takes "((" and leaves ")".
        return isWordCharacter(text) == word && (word || text == textAt(cell.column));
    };
    int left = cell.column;
    while (left > 0 && sameKind(left - 1))
        --left;
    int right = cell.column;
    while (right + 1 < m_columns && sameKind(right + 1))
        ++right;
    return {{cell.line, left}, {cell.line, right}, false};
}

TerminalSelection TerminalEmulator::lineAt(GridRef cell) const
{
    return {{cell.line, 0}, {cell.line, m_columns - 1}, false};
}

// Grows the selection from the anchor in the unit the clicks chose: cells, words or lines.
TerminalSelection TerminalEmulator::extendSelection(GridRef to) const
{
    const GridRef anchor = m_gesture.anchor;
    if (m_gesture.clicks == 2) {
        const TerminalSelection from = wordAt(anchor);
        const TerminalSelection target = wordAt(to);
        // Dragging backwards starts from the far end of the anchor's word, so that word stays
        // selected whole in both directions.
        return to < anchor ? TerminalSelection{from.last(), target.first(), false}
                           : TerminalSelection{from.first(), target.last(), false};
    }
    if (m_gesture.clicks >= 3) {
        return to < anchor ? TerminalSelection{{anchor.line, m_columns - 1}, {to.line, 0}, false}
                           : TerminalSelection{{anchor.line, 0}, {to.line, m_columns - 1}, false};
    }
    return {anchor, to, false};
}

std::expected<TerminalSelection, VtStatus> TerminalEmulator::applyGesture(const GestureEvent &event)
{
    Gesture &gesture = m_gesture;
    auto answer = [&]() -> std::expected<TerminalSelection, VtStatus> {
        if (!gesture.current)
            return std::unexpected(VtStatus::NoValue);
        return *gesture.current;
    };
    switch (event.phase) {
    case GesturePhase::Press: {
        const GridRef cell = clampRef(event.cell);
        // A press repeats the last one only in the same cell and within the double-click time. The
        // order of the times is tested before they are subtracted, so an earlier time stamp is no
        // repeat.
        const bool repeated = gesture.lastPress && *gesture.lastPress == cell && gesture.clicks > 0
                              && event.timeNs >= gesture.lastPressNs
                              && event.timeNs - gesture.lastPressNs <= event.doubleClickNs;
        // Goes 1, 2, 3 and back to 1, so a fourth quick click starts over with a plain press.
        gesture.clicks = repeated ? gesture.clicks % 3 + 1 : 1;
        gesture.lastPress = cell;
        gesture.lastPressNs = event.timeNs;
        gesture.anchor = cell;
        gesture.autoscroll = 0;
        if (gesture.clicks == 2)
            gesture.current = wordAt(cell);
        else if (gesture.clicks == 3)
            gesture.current = lineAt(cell);
        else
            gesture.current.reset();
        return answer();
    }
    case GesturePhase::Release:
        gesture.autoscroll = 0;
        return answer();
    case GesturePhase::Drag: {
        const GridRef cell = clampRef(event.cell);
        gesture.autoscroll = event.pixel.y() < 0 ? -1 : event.pixel.y() >= event.viewHeightPixels ? 1 : 0;
        // A single click that has not left its cell selects nothing. Once a drag has made a
        // selection, returning to the anchor leaves that one cell selected.
        if (gesture.clicks == 1 && cell == gesture.anchor && !gesture.current)
            return answer();
        gesture.current = extendSelection(cell);
        return answer();
    }
    case GesturePhase::AutoscrollStep: {
        if (gesture.autoscroll == 0)
            return answer();
        // Scroll first: gridReference works from the viewport's top line, so the edge row then
        // names the line that has just come into view.
        scrollBy(gesture.autoscroll < 0 ? -1 : 1);
        const int row = gesture.autoscroll < 0 ? 0 : m_rows - 1;
        gesture.current = extendSelection(gridReference(event.viewportColumn, row));
        // Stops at the oldest line going up and at offset 0 going down, after the selection has
        // taken in the last step.
        if ((gesture.autoscroll < 0 && viewportTopLine() <= (m_grid.isAlternate() ? firstScreenLine() : m_scrollback.dropped()))
            || (gesture.autoscroll > 0 && m_viewportOffset == 0))
            gesture.autoscroll = 0;
        return answer();
    }
    }
    return answer();
}

QString TerminalEmulator::copyText(std::optional<TerminalSelection> selection) const
{
    if (!selection) {
        const auto all = selectAll();
        if (!all)
            return {};
        selection = *all;
    }
    const GridRef first = clampRef(selection->first());
    const GridRef last = clampRef(selection->last());
    QString text;
    bool joinNext = false;
    for (int64_t line = first.line; line <= last.line; ++line) {
        int from = 0;
        int to = m_columns - 1;
        if (selection->rectangle) {
            std::tie(from, to) = std::minmax(selection->start.column, selection->end.column);
            from = std::clamp(from, 0, m_columns - 1);
            to = std::clamp(to, 0, m_columns - 1);
        } else {
            if (line == first.line)
                from = first.column;
            if (line == last.line)
                to = last.column;
        }
        // A doubled line's text ends at its half.
        if (lineSizeOf(line) != LineSize::Single)
            to = std::min(to, m_columns / 2 - 1);
        // A line that the terminal wrapped goes on in the next one: one line of text, as printed.
        const bool wrapsOn = !selection->rectangle && line < last.line && isContinued(line + 1);
        // The blank a wide glyph left at the edge, going on to the next row, is no part of the text.
        if (wrapsOn && to == m_columns - 1 && endsInPadding(line))
            --to;
        // The line break goes before a line and not after it, so that the previous line can
        // suppress it by having wrapped.
        if (line > first.line && !joinNext)
            text += QLatin1Char('\n');
        // The range can be empty, for instance when a selection starts past the half at which a
        // doubled line ends. The line then adds no text, but its line break stands.
        if (from <= to)
            appendLineText(line, from, to, wrapsOn, text);
        joinNext = wrapsOn;
    }
    // Drops the breaks that empty lines at the end leave behind; those between lines of text stay.
    qsizetype length = text.size();
    while (length > 0 && text.at(length - 1) == QLatin1Char('\n'))
        --length;
    text.truncate(length);
    return text;
}
