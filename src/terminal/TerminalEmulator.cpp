#include "terminal/TerminalEmulator.h"

#include "terminal/AsciiCells.h"
#include "terminal/Graphemes.h"
#include "terminal/TerminalEmulatorModes.h"

namespace {

using TerminalModes::csi;

// The DEC special graphics set, for 0x5f to 0x7e; 0x5f is a blank.
constexpr char32_t kDecGraphics[] = {
    0x0020, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2424, 0x240b, 0x2518,
    0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c, 0x2524, 0x2534,
    0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7,
};

// The columns where two readings of a row differ; every column when their widths do.
ColumnSpan differingColumns(const std::vector<TerminalEmulator::Cell> &before,
                            const std::vector<TerminalEmulator::Cell> &after)
{
    if (before.size() != after.size())
        return ColumnSpan::whole();
    const auto first = std::mismatch(before.begin(), before.end(), after.begin()).first;
    if (first == before.end())
        return {};
    const auto last = std::mismatch(before.rbegin(), before.rend(), after.rbegin()).first;
    return {static_cast<int>(first - before.begin()), static_cast<int>(before.rend() - last) - 1};
}

} // namespace

TerminalEmulator::TerminalEmulator(uint16_t columns, uint16_t rows, QObject *parent, uint64_t scrollbackLimit)
    : QObject(parent)
    , m_columns(std::max<uint16_t>(columns, 1))
    , m_rows(std::max<uint16_t>(rows, 1))
    , m_parser(*this)
    , m_modes(std::make_unique<Modes>())
    , m_scrollback(scrollbackLimit)
    , m_grid(m_rows, m_columns, m_scrollback)
    , m_bottom(m_rows - 1)
    , m_right(m_columns - 1)
    , m_terminalDirty(m_rows, 1)
    , m_renderRows(m_rows)
    , m_renderChanged(m_rows, ColumnSpan::whole())
    , m_renderSource(m_rows)
{
    m_grid.linePushed = [this] { linePushed(); };
    m_extras.markInUse = [this](CellExtras::InUse &inUse) { markExtrasInUse(inUse); };
    m_tabStops.assign(m_columns, 0);
    for (size_t column = 8; column < m_tabStops.size(); column += 8)
        m_tabStops[column] = 1;
    resetPalette();
}

TerminalEmulator::~TerminalEmulator() = default;

const std::array<TerminalRgb, 256> &TerminalEmulator::defaultPalette()
{
    static const std::array<TerminalRgb, 256> palette = [] {
        static constexpr TerminalRgb basic[16] = {
            {0, 0, 0},     {224, 0, 0},     {0, 224, 0},     {224, 224, 0},  {0, 0, 224},    {224, 0, 224},
            {0, 224, 224}, {224, 224, 224}, {128, 128, 128}, {255, 64, 64},  {64, 255, 64},  {255, 255, 64},
            {64, 64, 255}, {255, 64, 255},  {64, 255, 255},  {255, 255, 255},
        };
        static constexpr uint8_t levels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
        std::array<TerminalRgb, 256> colors{};
        for (int i = 0; i < 16; ++i)
            colors[static_cast<size_t>(i)] = basic[i];
        for (int i = 16; i < 232; ++i) {
            const int n = i - 16;
            colors[static_cast<size_t>(i)] = {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
        }
        for (int i = 232; i < 256; ++i) {
            const auto grey = static_cast<uint8_t>(8 + 10 * (i - 232));
            colors[static_cast<size_t>(i)] = {grey, grey, grey};
        }
        return colors;
    }();
    return palette;
}

void TerminalEmulator::resetPalette()
{
    m_palette = defaultPalette();
}

// ---- Feeding -------------------------------------------------------------------------------

void TerminalEmulator::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_parser.feed(bytes);
    takeScreenChanges();
}

// ---- Printing ------------------------------------------------------------------------------

void TerminalEmulator::wrapIfPending()
{
    if (!m_pendingWrap)
        return;
    m_pendingWrap = false;
    if (m_row == m_bottom)
        scrollUp(1);
    else if (m_row < m_rows - 1)
        ++m_row;
    m_column = leftMargin();
    m_grid.setContinued(m_row, true);
}

void TerminalEmulator::printAscii(const char *text, qsizetype length)
{
    m_joinNext = false;
    if (m_modes->insert || !m_charsets.isAscii()) {
        for (qsizetype i = 0; i < length; ++i)
            printGlyph(static_cast<unsigned char>(text[i]));
        return;
    }
    // Runs of text are written straight into the row, as many cells as fit at a time.
    while (length > 0) {
        if (m_pendingWrap)
            wrapIfPending();
        // Kept at hand: writing the cells could, for all the compiler knows, change the members.
        const int row = m_row;
        const int right = rightEdge(row, m_column);
        // A line made double after the cursor passed its half stops the cursor at its end.
        const int column = std::min(m_column, right);
        const int count = static_cast<int>(std::min<qsizetype>(length, right - column + 1));
        ScreenCell *cells = m_grid.writeRow(row, column + count);
        clearWideAt(cells, column);
        if (count > 1)
            clearWideAt(cells, column + count - 1);
        writeAsciiCells(cells + column, text, count, m_pen);
        m_lastGlyph = static_cast<unsigned char>(text[count - 1]);
        m_lastGlyphRow = row;
        m_lastGlyphColumn = column + count - 1;
        text += count;
        length -= count;
        m_column = column + count;
        if (m_column > right) {
            m_column = right;
            if (m_modes->autowrap) {
                m_pendingWrap = true;
            } else if (length > 0) {
                // Without wrapping, only the last glyph of the rest stays, in the last column.
                text += length - 1;
                length = 1;
                m_column = right;
            }
        }
    }
}

void TerminalEmulator::print(const char32_t *text, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i)
        printGlyph(text[i]);
}

bool TerminalEmulator::cursorFollowsLastGlyph(const ScreenCell &cell) const
{
    const int after = m_lastGlyphColumn + (cell.isWide() ? 2 : 1);
    return m_row == m_lastGlyphRow && (m_column == after || (m_pendingWrap && m_column + 1 == after));
}

bool TerminalEmulator::joinsLastGlyph(Graphemes::BreakClass breakClass) const
{
    if (m_lastGlyphRow < 0 || m_lastGlyphRow >= m_rows || m_lastGlyphColumn < 0 || m_lastGlyphColumn >= m_columns)
        return false;
    // Marks join the glyph before them even after the cursor moved, as they always did here.
    const bool anyGlyph = Graphemes::joinsAnyGlyph(breakClass);
    if (!anyGlyph && (!m_joinNext || !Graphemes::mayContinue(m_lastClusterEnd, breakClass)))
        return false;
    const ScreenCell &cell = m_grid.cell(m_lastGlyphRow, m_lastGlyphColumn);
    const std::u32string_view cluster = m_clusters.codePoints(cell.ch);
    if (cluster.empty())
        return false;
    return anyGlyph || (cursorFollowsLastGlyph(cell) && Graphemes::continues(cluster, breakClass));
}

void TerminalEmulator::joinPrevious(char32_t codePoint, Graphemes::BreakClass breakClass)
{
    const int row = m_lastGlyphRow;
    const int column = m_lastGlyphColumn;
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return;
    ScreenCell *cells = m_grid.writeRow(row, column + 1);
    ScreenCell &cell = cells[column];
    if (cell.ch == 0 || cell.ch == ScreenCell::kWideTail)
        return;
    const bool follows = cursorFollowsLastGlyph(cell);
    std::u32string cluster(m_clusters.codePoints(cell.ch));
    cluster.push_back(codePoint);
    cell.ch = m_clusters.intern(cluster);
    m_joinNext = Graphemes::canGrow(breakClass);
    m_lastClusterEnd = breakClass;
    if (cluster.size() != 2 || !follows)
        return;
    // A presentation selector right after its base can make the glyph wide or narrow.
    const int width = cell.isWide() ? 2 : 1;
    const int wanted = Graphemes::presentationWidth(cluster.front(), codePoint, width);
    const int right = rightEdge(row, column);
    if (wanted == 2 && width == 1 && column + 1 <= right) {
        cells = m_grid.writeRow(row, column + 2);
        clearWideAt(cells, column + 1);
        cells[column + 1] = ScreenCell{.ch = ScreenCell::kWideTail, .fg = cells[column].fg, .bg = cells[column].bg,
                                       .attrs = cells[column].attrs, .extra = cells[column].extra};
        cells[column].attrs |= ScreenCell::kWide;
        m_column = column + 2;
        if (m_column > right) {
            m_column = right;
            m_pendingWrap = m_modes->autowrap;
        }
    } else if (wanted == 1 && width == 2) {
        cell.attrs &= static_cast<uint16_t>(~ScreenCell::kWide);
        cells[column + 1] = ScreenCell{.bg = cells[column + 1].bg};
        m_column = column + 1;
        m_pendingWrap = false;
    }
}

void TerminalEmulator::printGlyph(char32_t codePoint)
{
    if (codePoint < 0x7f && !m_charsets.isAscii()) {
        const int invoked = m_charsets.single != 0 ? m_charsets.single : m_charsets.shift;
        const Charsets::Set set = m_charsets.sets[static_cast<size_t>(invoked)];
        if (set == Charsets::Set::DecGraphics && codePoint >= 0x5f)
            codePoint = kDecGraphics[codePoint - 0x5f];
        else if (set == Charsets::Set::British && codePoint == '#')
            codePoint = 0xa3; // the pound sign
        else if (set == Charsets::Set::Latin1 && codePoint >= 0x20)
            codePoint += 0x80; // a set of 96: its space is the no-break space
    }
    // A single shift holds for one character.
    m_charsets.single = 0;
    const auto [breakClass, tableWidth] = Graphemes::properties(codePoint);
    if ((m_joinNext || Graphemes::joinsAnyGlyph(breakClass)) && joinsLastGlyph(breakClass)) {
        joinPrevious(codePoint, breakClass);
        return;
    }
    // A flag shows as a picture two columns wide, as other emoji do.
    int width = breakClass == Graphemes::BreakClass::RegionalIndicator ? 2 : tableWidth;
    if (width == 0) {
        // A prefix shows with what follows it; anything else of no width belongs to the glyph before.
        if (breakClass != Graphemes::BreakClass::Prepend) {
            joinPrevious(codePoint, breakClass);
            return;
        }
        width = 1;
    }
    if (m_pendingWrap)
        wrapIfPending();
    int right = rightEdge(m_row, m_column);
    m_column = std::min(m_column, right);
    const int left = m_column >= leftMargin() ? leftMargin() : 0;
    if (width == 2 && m_column + 1 > right) {
        if (right - left < 1)
            return; // no room for a wide glyph anywhere on the line
        if (m_modes->autowrap) {
            const bool padsLastColumn = right == m_columns - 1;
            m_pendingWrap = true;
            wrapIfPending();
            // The blank it leaves is no part of the text when the line is wrapped again.
            if (padsLastColumn)
                m_grid.setContinuedPastPadding(m_row);
            right = rightEdge(m_row, m_column);
        } else {
            m_column = right - 1;
        }
    }
    if (m_modes->insert)
        m_grid.shiftCells(m_row, m_column, right, width, m_pen.bg);
    ScreenCell *cells = m_grid.writeRow(m_row, m_column + width);
    clearWideAt(cells, m_column);
    if (width == 2)
        clearWideAt(cells, m_column + 1);
    ScreenCell &cell = cells[m_column];
    cell = m_pen;
    cell.ch = codePoint;
    if (width == 2) {
        cell.attrs |= ScreenCell::kWide;
        cells[m_column + 1] = ScreenCell{.ch = ScreenCell::kWideTail, .fg = m_pen.fg, .bg = m_pen.bg,
                                         .attrs = m_pen.attrs, .extra = m_pen.extra};
    }
    m_lastGlyph = codePoint;
    m_lastGlyphRow = m_row;
    m_lastGlyphColumn = m_column;
    m_joinNext = Graphemes::canGrow(breakClass);
    m_lastClusterEnd = breakClass;
    m_column += width;
    if (m_column > right) {
        m_column = right;
        if (m_modes->autowrap)
            m_pendingWrap = true;
    }
}

void TerminalEmulator::repeatLastGlyph(int count)
{
    if (m_lastGlyph == 0)
        return;
    // A screenful is the most that can show.
    const int times = std::clamp(count, 1, int(m_columns) * int(m_rows));
    const char32_t glyph = m_lastGlyph;
    if (glyph < 0x7f) {
        const QByteArray run(times, static_cast<char>(glyph));
        printAscii(run.constData(), run.size());
        return;
    }
    for (int i = 0; i < times; ++i)
        printGlyph(glyph);
}

// ---- Controls ------------------------------------------------------------------------------

void TerminalEmulator::execute(uint8_t control)
{
    switch (control) {
    case 0x07:
        emit bellRequested();
        break;
    case 0x08:
        backspace();
        break;
    case 0x09:
        tab(1);
        break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        lineFeed();
        if (m_modes->newLine)
            carriageReturn();
        break;
    case 0x0d:
        carriageReturn();
        break;
    case 0x0e:
        m_charsets.shift = 1;
        break;
    case 0x0f:
        m_charsets.shift = 0;
        break;
    default:
        break;
    }
}

bool TerminalEmulator::insideMargins() const
{
    return m_row >= m_top && m_row <= m_bottom && m_column >= leftMargin() && m_column <= rightMargin();
}

void TerminalEmulator::moveTo(int row, int column)
{
    m_row = std::clamp(row, 0, m_rows - 1);
    m_column = std::clamp(column, 0, lineEnd(m_row));
    m_pendingWrap = false;
}

void TerminalEmulator::moveToOrigin(int row, int column)
{
    if (!m_modes->origin) {
        moveTo(row, column);
        return;
    }
    m_row = std::clamp(row + m_top, m_top, m_bottom);
    m_column = std::clamp(column + leftMargin(), leftMargin(), std::max(leftMargin(), rightEdge(m_row, leftMargin())));
    m_pendingWrap = false;
}

void TerminalEmulator::moveRelative(int rows, int columns)
{
    m_column = cursorColumn();
    // The margins stop the cursor when it starts inside them.
    int row = m_row + rows;
    if (rows < 0)
        row = std::max(row, m_row >= m_top ? m_top : 0);
    else if (rows > 0)
        row = std::min(row, m_row <= m_bottom ? m_bottom : m_rows - 1);
    int column = m_column + columns;
    if (columns < 0)
        column = std::max(column, m_column >= leftMargin() ? leftMargin() : 0);
    else if (columns > 0)
        column = std::min(column, m_column <= rightMargin() ? rightMargin() : m_columns - 1);
    moveTo(row, column);
}

void TerminalEmulator::lineFeed()
{
    m_pendingWrap = false;
    if (m_row == m_bottom && m_column >= leftMargin() && m_column <= rightMargin())
        scrollUp(1);
    else if (m_row < m_rows - 1)
        ++m_row;
}

void TerminalEmulator::reverseLineFeed()
{
    m_pendingWrap = false;
    if (m_row == m_top && m_column >= leftMargin() && m_column <= rightMargin())
        scrollDown(1);
    else if (m_row > 0)
        --m_row;
}

void TerminalEmulator::carriageReturn()
{
    m_column = m_column >= leftMargin() ? leftMargin() : 0;
    m_pendingWrap = false;
}

void TerminalEmulator::backspace()
{
    m_column = cursorColumn();
    if (m_column > 0 && m_column != leftMargin())
        --m_column;
    m_pendingWrap = false;
}

void TerminalEmulator::tab(int count)
{
    const int last = rightEdge(m_row, m_column);
    for (int i = 0; i < count && m_column < last; ++i) {
        do
            ++m_column;
        while (m_column < last && !m_tabStops[static_cast<size_t>(m_column)]);
    }
    m_pendingWrap = false;
}

void TerminalEmulator::backTab(int count)
{
    const int first = m_column >= leftMargin() ? leftMargin() : 0;
    for (int i = 0; i < count && m_column > first; ++i) {
        do
            --m_column;
        while (m_column > first && !m_tabStops[static_cast<size_t>(m_column)]);
    }
    m_pendingWrap = false;
}

void TerminalEmulator::eraseInDisplay(int how)
{
    m_pendingWrap = false;
    switch (how) {
    // Whole lines erased become single again; the cursor's line keeps its size, as a line
    // erased in part does.
    case 0:
        m_grid.erase(m_row, m_row + 1, m_column, m_columns, m_pen.bg);
        m_grid.erase(m_row + 1, m_rows, 0, m_columns, m_pen.bg);
        m_grid.setLineSize(m_row + 1, m_rows, LineSize::Single);
        break;
    case 1:
        m_grid.erase(0, m_row, 0, m_columns, m_pen.bg);
        m_grid.erase(m_row, m_row + 1, 0, m_column + 1, m_pen.bg);
        m_grid.setLineSize(0, m_row, LineSize::Single);
        break;
    case 2:
        m_grid.erase(0, m_rows, 0, m_columns, m_pen.bg);
        m_grid.setLineSize(0, m_rows, LineSize::Single);
        m_lastGlyphRow = -1;
        break;
    case 3:
        if (!m_grid.isAlternate()) {
            m_scrollback.clear();
            m_viewportOffset = 0;
            markAllDirty();
        }
        break;
    default:
        break;
    }
}

void TerminalEmulator::eraseInLine(int how)
{
    m_pendingWrap = false;
    const int from = how == 0 ? m_column : 0;
    const int to = how == 1 ? m_column + 1 : m_columns;
    if (how >= 0 && how <= 2)
        m_grid.erase(m_row, m_row + 1, from, to, m_pen.bg);
}

void TerminalEmulator::eraseCharacters(int count)
{
    m_pendingWrap = false;
    m_grid.erase(m_row, m_row + 1, m_column, m_column + std::max(count, 1), m_pen.bg);
}

void TerminalEmulator::insertCharacters(int count)
{
    m_pendingWrap = false;
    if (m_column >= leftMargin() && m_column <= rightMargin())
        m_grid.shiftCells(m_row, m_column, rightMargin(), std::max(count, 1), m_pen.bg);
}

void TerminalEmulator::deleteCharacters(int count)
{
    m_pendingWrap = false;
    if (m_column >= leftMargin() && m_column <= rightMargin())
        m_grid.shiftCells(m_row, m_column, rightMargin(), -std::max(count, 1), m_pen.bg);
}

void TerminalEmulator::insertLines(int count)
{
    if (!insideMargins())
        return;
    m_grid.scroll(m_row, m_bottom, leftMargin(), rightMargin(), -std::max(count, 1), m_pen.bg);
    m_column = leftMargin();
    m_pendingWrap = false;
}

void TerminalEmulator::deleteLines(int count)
{
    if (!insideMargins())
        return;
    m_grid.scroll(m_row, m_bottom, leftMargin(), rightMargin(), std::max(count, 1), m_pen.bg);
    m_column = leftMargin();
    m_pendingWrap = false;
}

void TerminalEmulator::scrollUp(int count)
{
    m_grid.scroll(m_top, m_bottom, leftMargin(), rightMargin(), std::max(count, 1), m_pen.bg, true);
    if (m_lastGlyphRow >= m_top && m_lastGlyphRow <= m_bottom)
        m_lastGlyphRow -= std::max(count, 1);
}

void TerminalEmulator::scrollDown(int count)
{
    m_grid.scroll(m_top, m_bottom, leftMargin(), rightMargin(), -std::max(count, 1), m_pen.bg);
    m_lastGlyphRow = -1;
}

void TerminalEmulator::setScrollRegion(int top, int bottom)
{
    top = std::max(top, 1) - 1;
    bottom = (bottom <= 0 ? m_rows : std::min<int>(bottom, m_rows)) - 1;
    if (top >= bottom)
        return;
    m_top = top;
    m_bottom = bottom;
    moveToOrigin(0, 0);
}

void TerminalEmulator::setSideMargins(int left, int right)
{
    left = std::max(left, 1) - 1;
    right = (right <= 0 ? m_columns : std::min<int>(right, m_columns)) - 1;
    if (left >= right)
        return;
    m_left = left;
    m_right = right;
    moveToOrigin(0, 0);
}

void TerminalEmulator::saveCursor()
{
    m_saved[m_grid.isAlternate() ? 1 : 0] = {m_row, m_column, m_pendingWrap, m_pen, m_modes->origin, m_charsets};
}

void TerminalEmulator::restoreCursor()
{
    // A cursor saved on a larger screen comes back at its edge.
    const SavedCursor &saved = m_saved[m_grid.isAlternate() ? 1 : 0];
    // The rendition comes back; a link is not part of it and stays as it is.
    const uint16_t extra = m_extras.intern({m_extras.entry(saved.pen.extra).underlineColor,
                                            m_extras.entry(m_pen.extra).link});
    m_pen = saved.pen;
    m_pen.extra = extra;
    m_charsets = saved.charsets;
    m_modes->origin = saved.originMode;
    m_modes->values[6] = saved.originMode;
    moveTo(saved.row, saved.column);
    m_pendingWrap = saved.pendingWrap && m_column == saved.column && m_modes->autowrap;
}

void TerminalEmulator::switchScreen(bool alternate, bool saveAndRestoreCursor, bool clearAlternate)
{
    if (alternate == m_grid.isAlternate())
        return;
    if (alternate && saveAndRestoreCursor)
        saveCursor();
    if (!alternate && clearAlternate)
        m_grid.erase(0, m_rows, 0, m_columns, CellColor::Default);
    m_grid.setAlternate(alternate);
    // A program on the alternate screen sets its keyboard up afresh; the primary screen's stays.
    if (alternate)
        m_keyboardFlags[1] = {0};
    if (alternate && clearAlternate) {
        m_grid.erase(0, m_rows, 0, m_columns, m_pen.bg);
        m_grid.setLineSize(0, m_rows, LineSize::Single);
    }
    if (!alternate && saveAndRestoreCursor)
        restoreCursor();
    m_lastGlyphRow = -1;
    m_viewportOffset = 0;
    markAllDirty();
}

void TerminalEmulator::fillWithE()
{
    m_top = 0;
    m_bottom = m_rows - 1;
    m_left = 0;
    m_right = m_columns - 1;
    for (int row = 0; row < m_rows; ++row) {
        ScreenCell *cells = m_grid.writeRow(row, m_columns);
        std::fill(cells, cells + m_columns, ScreenCell{.ch = U'E'});
        m_grid.setContinued(row, false);
    }
    m_grid.setLineSize(0, m_rows, LineSize::Single);
    moveTo(0, 0);
}

void TerminalEmulator::setLineSize(LineSize size)
{
    m_grid.setLineSize(m_row, m_row + 1, size);
    if (size == LineSize::Single)
        return;
    // The right half of the line has no room on the screen any more: its cells go, and a cursor
    // there comes back to the line's end.
    m_grid.erase(m_row, m_row + 1, lineEnd(m_row) + 1, m_columns, CellColor::Default);
    if (m_column > lineEnd(m_row)) {
        m_column = lineEnd(m_row);
        m_pendingWrap = false;
    }
}

void TerminalEmulator::softReset()
{
    m_cursorVisible = true;
    m_modes->values[25] = true;
    m_modes->insert = false;
    m_modes->origin = false;
    m_modes->values[6] = false;
    m_modes->autowrap = true;
    m_modes->values[7] = true;
    m_modes->values[applicationCursorMode] = false;
    m_modes->keypadApplication = false;
    m_top = 0;
    m_bottom = m_rows - 1;
    m_left = 0;
    m_right = m_columns - 1;
    m_pen = ScreenCell{};
    m_charsets = Charsets{};
    m_saved = {};
}

void TerminalEmulator::fullReset()
{
    switchScreen(false, false, false);
    // A terminal switched to 132 columns goes back to 80, as xterm's does.
    const bool wide = m_modes->values.at(3);
    *m_modes = Modes{};
    softReset();
    m_grid.erase(0, m_rows, 0, m_columns, CellColor::Default);
    m_grid.setLineSize(0, m_rows, LineSize::Single);
    moveTo(0, 0);
    m_tabStops.assign(m_columns, 0);
    for (size_t column = 8; column < m_tabStops.size(); column += 8)
        m_tabStops[column] = 1;
    m_cursorStyle = CursorStyle::Block;
    m_cursorBlinks = true;
    m_keyboardFlags = {std::vector<uint32_t>{0}, std::vector<uint32_t>{0}};
    m_heldSince.reset();
    m_lastGlyph = 0;
    m_lastGlyphRow = -1;
    m_joinNext = false;
    m_mouseButtons = 0;
    resetPalette();
    markAllDirty();
    if (wide)
        emit columnsRequested(80);
}

// ---- Modes ---------------------------------------------------------------------------------

std::expected<bool, VtStatus> TerminalEmulator::mode(uint16_t number) const
{
    if (number == 47 || number == 1047 || number == 1049)
        return m_grid.isAlternate();
    const auto found = m_modes->values.find(number);
    if (found == m_modes->values.end())
        return std::unexpected(VtStatus::InvalidValue);
    return found->second;
}

bool TerminalEmulator::isKeypadApplication() const
{
    return m_modes->keypadApplication;
}

bool TerminalEmulator::isNewLineMode() const
{
    return m_modes->newLine;
}

void TerminalEmulator::setMode(uint16_t number, bool on)
{
    applyPrivateMode(number, on);
}

void TerminalEmulator::applyPrivateMode(int number, bool on)
{
    const auto found = m_modes->values.find(static_cast<uint16_t>(number));
    if (found == m_modes->values.end())
        return;
    // 80/132 columns mean nothing, the screen is not even cleared, until the program has allowed
    // the switch (mode 40).
    if (number == 3 && !m_modes->values.at(40))
        return;
    const bool was = found->second;
    found->second = on;
    switch (number) {
    case 3:
        m_top = 0;
        m_bottom = m_rows - 1;
        m_left = 0;
        m_right = m_columns - 1;
        m_grid.erase(0, m_rows, 0, m_columns, m_pen.bg);
        m_grid.setLineSize(0, m_rows, LineSize::Single);
        moveTo(0, 0);
        // The width changes only if the view resizes: it may keep the window as it is.
        emit columnsRequested(on ? 132 : 80);
        break;
    case 5:
        m_modes->reverse = on;
        if (was != on)
            markAllDirty();
        break;
    case 6:
        m_modes->origin = on;
        moveToOrigin(0, 0);
        break;
    case 7:
        m_modes->autowrap = on;
        if (!on)
            m_pendingWrap = false;
        break;
    case 12:
        m_cursorBlinks = on;
        break;
    case 25:
        m_cursorVisible = on;
        break;
    case 47:
        switchScreen(on, false, false);
        break;
    case 1047:
        switchScreen(on, false, true);
        break;
    case 1049:
        switchScreen(on, true, true);
        break;
    case 1048:
        if (on)
            saveCursor();
        else
            restoreCursor();
        break;
    case 69:
        m_modes->sideMargins = on;
        m_left = 0;
        m_right = m_columns - 1;
        break;
    case 9:
    case 1000:
    case 1002:
    case 1003:
        // One tracking mode at a time: the last one set.
        if (on) {
            for (const uint16_t other : {9, 1000, 1002, 1003})
                m_modes->values[other] = other == number;
        }
        m_mouseButtons = 0;
        m_lastMouseCell.reset();
        break;
    case synchronizedOutputMode:
        if (was != on)
            synchronizedOutput(on);
        break;
    default:
        break;
    }
}

void TerminalEmulator::applyAnsiMode(int number, bool on)
{
    if (number == 4)
        m_modes->insert = on;
    else if (number == 20)
        m_modes->newLine = on;
}

void TerminalEmulator::synchronizedOutput(bool begins)
{
    if (begins) {
        takeScreenChanges();
        updateRenderState();
        m_heldSince = m_now();
    } else {
        m_heldSince.reset();
    }
}

bool TerminalEmulator::isHeld()
{
    if (!m_heldSince)
        return false;
    if (m_now() - *m_heldSince < kHoldLimit)
        return true;
    m_modes->values[synchronizedOutputMode] = false;
    m_heldSince.reset();
    return false;
}

QPoint TerminalEmulator::cursorCell() const
{
    return {cursorColumn(), m_row};
}

QPoint TerminalEmulator::savedCursorCell() const
{
    const SavedCursor &saved = m_saved[isAlternateScreen() ? 1 : 0];
    return {saved.column, saved.row};
}

bool TerminalEmulator::isAlternateScreen() const
{
    return m_grid.isAlternate();
}

bool TerminalEmulator::tracksMouse() const
{
    for (const uint16_t number : {9, 1000, 1002, 1003}) {
        if (m_modes->values.at(number))
            return true;
    }
    return false;
}

void TerminalEmulator::setDefaultColors(TerminalRgb foreground, TerminalRgb background)
{
    m_foreground = foreground;
    m_background = background;
    markAllDirty();
}

// ---- Size ----------------------------------------------------------------------------------

void TerminalEmulator::resize(uint16_t columns, uint16_t rows, uint32_t cellWidth, uint32_t cellHeight)
{
    columns = std::max<uint16_t>(columns, 1);
    rows = std::max<uint16_t>(rows, 1);
    m_cellSize = {rows, columns, cellWidth, cellHeight};
    const bool gridChanged = columns != m_columns || rows != m_rows;
    if (gridChanged) {
        const bool rewraps = columns != m_columns;
        ScreenGrid::Place cursor{.row = m_row, .column = m_column, .pendingWrap = m_pendingWrap};
        const int moved = rewraps ? rewrapScreen(columns, rows, cursor) : m_grid.resize(rows, columns, m_row);
        m_columns = columns;
        m_rows = rows;
        m_terminalDirty.assign(rows, 1);
        m_renderRows.assign(rows, Row{});
        m_renderSource.assign(rows, {});
        m_renderChanged.assign(rows, ColumnSpan::whole());
        m_screenScroll.reset();
        m_viewScroll.reset();
        m_renderBuilt = false;
        // The margins go back to the whole screen, as xterm does on resize.
        m_top = 0;
        m_bottom = m_rows - 1;
        m_left = 0;
        m_right = m_columns - 1;
        const size_t oldColumns = m_tabStops.size();
        m_tabStops.resize(columns, 0);
        for (size_t column = (oldColumns + 7) / 8 * 8; column < m_tabStops.size(); column += 8)
            m_tabStops[column] = 1;
        if (rewraps && !m_grid.isAlternate()) {
            moveTo(cursor.row, cursor.column);
            m_pendingWrap = cursor.pendingWrap && m_modes->autowrap;
        } else {
            moveTo(m_row + moved, m_column);
        }
        m_lastGlyphRow = -1;
        takeScreenChanges();
        clampGesture();
        // A snapshot held for a synchronized update has the old size: it is taken again.
        if (m_heldSince)
            updateRenderState();
        m_viewportOffset = std::min(m_viewportOffset, m_scrollback.size());
    }
    markAllDirty();
    if (mode(inBandResizeMode).value_or(false))
        sendReply(csi("48;" + QByteArray::number(rows) + ';' + QByteArray::number(columns) + ';'
                      + QByteArray::number(quint64(rows) * cellHeight) + ';'
                      + QByteArray::number(quint64(columns) * cellWidth) + 't'));
}

int TerminalEmulator::rewrapScreen(uint16_t columns, uint16_t rows, ScreenGrid::Place &cursor)
{
    const bool alternate = m_grid.isAlternate();
    SavedCursor &saved = m_saved[0];
    ScreenGrid::Place savedCursor{
        .row = saved.row, .column = saved.column, .pendingWrap = saved.pendingWrap, .keepsRows = true};
    std::vector<ScreenGrid::Place *> carried;
    if (!alternate)
        carried.push_back(&savedCursor);
    // Someone reading the scrollback keeps the same text in view.
    ScreenGrid::Place viewTop{.row = -static_cast<int>(m_viewportOffset)};
    if (m_viewportOffset > 0 && !alternate)
        carried.push_back(&viewTop);
    // A selection stays on the text it covers; a rectangle has no meaning in other rows.
    const auto toPlace = [this](GridRef ref) {
        const int64_t line = std::clamp(ref.line, m_scrollback.dropped(), firstScreenLine() + m_rows);
        return ScreenGrid::Place{.row = static_cast<int>(line - firstScreenLine()), .column = ref.column};
    };
    std::optional<TerminalSelection> selection = m_selection;
    ScreenGrid::Place selectionStart;
    ScreenGrid::Place selectionEnd;
    if (selection && (selection->rectangle || alternate)) {
        selection.reset();
    } else if (selection) {
        selectionStart = toPlace(selection->start);
        selectionEnd = toPlace(selection->end);
        carried.push_back(&selectionStart);
        carried.push_back(&selectionEnd);
    }

    // On the alternate screen, the primary one's cursor is the one that comes back on leaving it.
    const int moved = m_grid.rewrap(rows, columns, alternate ? savedCursor : cursor, carried, m_row);

    saved.row = savedCursor.row;
    saved.column = savedCursor.column;
    saved.pendingWrap = savedCursor.pendingWrap;
    if (m_viewportOffset > 0 && !alternate)
        m_viewportOffset = std::clamp<int64_t>(-viewTop.row, 0, m_scrollback.size());
    if (selection) {
        const auto toRef = [this](const ScreenGrid::Place &place) {
            return GridRef{std::max(firstScreenLine() + place.row, m_scrollback.dropped()), place.column};
        };
        selection->start = toRef(selectionStart);
        selection->end = toRef(selectionEnd);
    }
    m_selection = selection;
    return moved;
}

// ---- Lines ---------------------------------------------------------------------------------

int64_t TerminalEmulator::firstScreenLine() const
{
    return m_scrollback.dropped() + m_scrollback.size();
}

int64_t TerminalEmulator::viewportTopLine() const
{
    return firstScreenLine() - m_viewportOffset;
}

int64_t TerminalEmulator::lastLine() const
{
    return firstScreenLine() + m_rows - 1;
}

bool TerminalEmulator::isScreenLine(int64_t line) const
{
    return line >= firstScreenLine();
}

LineSize TerminalEmulator::lineSizeOf(int64_t line) const
{
    const int64_t row = line - firstScreenLine();
    if (row >= 0)
        return row < m_rows ? m_grid.lineSize(static_cast<int>(row)) : LineSize::Single;
    const int64_t index = line - m_scrollback.dropped();
    return index >= 0 && index < m_scrollback.size() ? m_scrollback.at(index).size : LineSize::Single;
}

void TerminalEmulator::markAllDirty()
{
    std::fill(m_terminalDirty.begin(), m_terminalDirty.end(), 1);
}

void TerminalEmulator::takeScreenChanges()
{
    if (const auto scroll = m_grid.takeScroll())
        followScroll(*scroll);
    m_grid.takeChanges([this](int first, int last) { markScreenRowsDirty(first, last); });
}

void TerminalEmulator::followScroll(const RowScroll &scroll)
{
    // Someone reading the scrollback sees other rows than those that scrolled, and rows not built
    // yet have no pixels to move.
    if (m_viewportOffset != 0 || !m_renderBuilt) {
        markScreenRowsDirty(scroll.top, scroll.bottom + 1);
        return;
    }
    scroll.moveMarks(m_terminalDirty);
    if (const auto earlier = RowScroll::add(m_screenScroll, scroll))
        markScreenRowsDirty(earlier->top, earlier->bottom + 1);
}

void TerminalEmulator::linePushed()
{
    if (m_viewportOffset == 0)
        return;
    // Someone reading the scrollback keeps looking at the same lines.
    m_viewportOffset = std::min<int64_t>(m_viewportOffset + 1, m_scrollback.size());
    markAllDirty();
}

void TerminalEmulator::markScreenRowsDirty(int first, int last)
{
    const auto rows = static_cast<int64_t>(m_terminalDirty.size());
    for (int64_t row = first + m_viewportOffset; row < last + m_viewportOffset && row < rows; ++row)
        if (row >= 0)
            m_terminalDirty[static_cast<size_t>(row)] = 1;
}

TerminalRgb TerminalEmulator::resolve(uint32_t color, TerminalRgb fallback) const
{
    if (color == CellColor::Default)
        return fallback;
    if (CellColor::isPalette(color))
        return m_palette[static_cast<size_t>(CellColor::paletteIndex(color))];
    return CellColor::toRgb(color);
}

// The colours and flags of a cell, after reverse video.
void TerminalEmulator::describeCell(const ScreenCell &source, Cell &cell) const
{
    // A row is read again for every frame that changes it, a cell at a time: a cell's string keeps
    // its buffer when no one else holds it, rather than taking a new one per cell and read.
    const std::u32string_view text = m_clusters.codePoints(source.ch);
    QString &shown = cell.text;
    if (text.empty()) {
        if (!shown.isEmpty() && shown.isDetached())
            shown.resize(0);
        else if (!shown.isEmpty())
            shown = QString();
    } else if (text.size() == 1 && text.front() < 0x10000) {
        const QChar character(static_cast<char16_t>(text.front()));
        if (shown.isDetached() && shown.capacity() >= 1) {
            shown.resize(1);
            shown[0] = character;
        } else {
            shown = character;
        }
    } else {
        shown = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    }
    cell.width = source.ch == ScreenCell::kWideTail ? 0 : source.isWide() ? 2 : 1;
    const TerminalRgb defaultForeground = m_modes->reverse ? m_background : m_foreground;
    const TerminalRgb defaultBackground = m_modes->reverse ? m_foreground : m_background;
    uint32_t fg = source.fg;
    // Bold shows the eight basic colours in their bright form.
    if ((source.attrs & CellFlag::Bold) && CellColor::isPalette(fg) && CellColor::paletteIndex(fg) < 8)
        fg = CellColor::palette(CellColor::paletteIndex(fg) + 8);
    cell.foreground = resolve(fg, defaultForeground);
    if (source.bg == CellColor::Default && !m_modes->reverse)
        cell.background.reset();
    else
        cell.background = resolve(source.bg, defaultBackground);
    const CellExtras::Entry &extra = m_extras.entry(source.extra);
    if (extra.underlineColor == CellColor::Default)
        cell.underline.reset();
    else
        cell.underline = resolve(extra.underlineColor, defaultForeground);
    cell.link = extra.link;
    cell.flags = source.attrs & static_cast<uint16_t>(~ScreenCell::kWide);
    if (source.attrs & CellFlag::Inverse) {
        const TerminalRgb foreground = cell.foreground;
        cell.foreground = cell.background.value_or(defaultBackground);
        cell.background = foreground;
    }
}

const ScreenCell *TerminalEmulator::lineCells(int64_t line, int &count) const
{
    if (isScreenLine(line)) {
        const int row = static_cast<int>(line - firstScreenLine());
        if (row >= m_rows) {
            count = 0;
            return nullptr;
        }
        count = m_columns;
        return m_grid.rowCells(row);
    }
    const int64_t index = line - m_scrollback.dropped();
    if (index < 0 || index >= m_scrollback.size()) {
        count = 0;
        return nullptr;
    }
    // Kept lines are packed: this one is unpacked into a buffer that the next call reuses.
    m_unpackedLine.resize(static_cast<size_t>(m_columns));
    count = static_cast<int>(m_scrollback.at(index).cells.unpack(m_unpackedLine.data(), m_unpackedLine.size()));
    return m_unpackedLine.data();
}

void TerminalEmulator::readLine(int64_t line, std::vector<Cell> &cells) const
{
    cells.resize(m_columns);
    int count = 0;
    const ScreenCell *source = lineCells(line, count);
    static const ScreenCell blank;
    for (int column = 0; column < m_columns; ++column)
        describeCell(column < count ? source[column] : blank, cells[static_cast<size_t>(column)]);
}

bool TerminalEmulator::isContinued(int64_t line) const
{
    if (isScreenLine(line)) {
        const int64_t row = line - firstScreenLine();
        return row < m_rows && m_grid.isContinued(static_cast<int>(row));
    }
    const int64_t index = line - m_scrollback.dropped();
    return index >= 0 && index < m_scrollback.size() && m_scrollback.at(index).continued;
}

bool TerminalEmulator::endsInPadding(int64_t line) const
{
    const int64_t next = line + 1;
    bool padded = false;
    if (isScreenLine(next)) {
        const int64_t row = next - firstScreenLine();
        padded = row < m_rows && m_grid.isContinuedPastPadding(static_cast<int>(row));
    } else {
        const int64_t index = next - m_scrollback.dropped();
        padded = index >= 0 && index < m_scrollback.size() && m_scrollback.at(index).pastPadding;
    }
    if (!padded)
        return false;
    int count = 0;
    const ScreenCell *cells = lineCells(line, count);
    if (count < m_columns)
        return true;
    const ScreenCell &last = cells[m_columns - 1];
    return !last.isWide() && (last.ch == 0 || last.ch == U' ');
}

namespace {

bool isScalar(char32_t codePoint)
{
    return codePoint < 0x110000 && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

} // namespace

// Reads the cells themselves rather than building the view's cells: copying all of a full
// scrollback must cost little per line.
int TerminalEmulator::lineLength(int64_t line) const
{
    int length = 0;
    const ScreenCell *cells = lineCells(line, length);
    auto blank = [this](const ScreenCell &cell) {
        const std::u32string_view text = m_clusters.codePoints(cell.ch);
        return text.empty() || !isScalar(text.front()) || QChar::isSpace(text.front());
    };
    while (length > 0 && blank(cells[length - 1]))
        --length;
    return length;
}

void TerminalEmulator::appendLineText(int64_t line, int from, int to, bool keepTrailingSpaces, QString &text) const
{
    const qsizetype start = text.size();
    int count = 0;
    const ScreenCell *cells = lineCells(line, count);
    const int end = std::min(to + 1, count); // cells from here on are blank
    for (int column = from; column < end; ++column) {
        const ScreenCell &cell = cells[column];
        if (cell.ch == ScreenCell::kWideTail)
            continue; // the second half of a wide glyph adds nothing
        const qsizetype before = text.size();
        for (const char32_t codePoint : m_clusters.codePoints(cell.ch)) {
            if (!isScalar(codePoint))
                continue;
            if (QChar::requiresSurrogates(codePoint)) {
                text += QChar(QChar::highSurrogate(codePoint));
                text += QChar(QChar::lowSurrogate(codePoint));
            } else {
                text += QChar(static_cast<char16_t>(codePoint));
            }
        }
        if (text.size() == before)
            text += QLatin1Char(' ');
    }
    if (keepTrailingSpaces) {
        text.append(QString(std::max(to + 1 - std::max(end, from), 0), QLatin1Char(' ')));
        return;
    }
    qsizetype length = text.size();
    while (length > start && text.at(length - 1) == QLatin1Char(' '))
        --length;
    text.truncate(length);
}

std::optional<std::pair<int, int>> TerminalEmulator::scrolledRows() const
{
    std::optional<std::pair<int, int>> rows;
    for (const auto &scroll : {m_screenScroll, m_viewScroll}) {
        if (!scroll)
            continue;
        rows = rows ? std::pair(std::min(rows->first, scroll->top), std::max(rows->second, scroll->bottom))
                    : std::pair(scroll->top, scroll->bottom);
    }
    return rows;
}

std::vector<ScreenCell> TerminalEmulator::rowCells(int row) const
{
    if (row < 0 || row >= m_rows)
        return {};
    int count = 0;
    const ScreenCell *cells = lineCells(viewportTopLine() + row, count);
    return {cells, cells + count};
}

bool TerminalEmulator::rowChangedSinceFrame(int row, const std::vector<ScreenCell> &was) const
{
    if (row < 0 || row >= m_rows)
        return !was.empty();
    const auto at = static_cast<size_t>(row);
    // A held screen marks nothing until the hold ends: every row is compared meanwhile.
    if (!m_heldSince && !m_terminalDirty[at] && m_renderChanged[at].isEmpty())
        return false;
    int count = 0;
    const ScreenCell *cells = lineCells(viewportTopLine() + row, count);
    return !std::equal(cells, cells + count, was.begin(), was.end());
}

std::optional<TerminalEmulator::Hyperlink> TerminalEmulator::linkAt(int column, int row) const
{
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return std::nullopt;
    int count = 0;
    const ScreenCell *cells = lineCells(viewportTopLine() + row, count);
    if (column >= count)
        return std::nullopt;
    const uint32_t number = m_extras.entry(cells[column].extra).link;
    const CellExtras::Link *link = m_extras.link(number);
    if (!link)
        return std::nullopt;
    return Hyperlink{number, QString::fromUtf8(link->uri)};
}

void TerminalEmulator::markExtrasInUse(CellExtras::InUse &inUse) const
{
    auto mark = [&inUse](const ScreenCell *cells, size_t count) {
        for (size_t i = 0; i < count; ++i)
            inUse.markEntry(cells[i].extra);
    };
    m_grid.visitCells(mark);
    // The render rows compare stored cells by number: a number they still hold keeps its meaning.
    for (const std::vector<ScreenCell> &read : m_renderSource)
        mark(read.data(), read.size());
    std::vector<ScreenCell> cells;
    for (int64_t line = 0; line < m_scrollback.size(); ++line) {
        cells.clear();
        m_scrollback.at(line).cells.appendTo(cells);
        mark(cells.data(), cells.size());
    }
    inUse.markEntry(m_pen.extra);
    for (const SavedCursor &saved : m_saved)
        inUse.markEntry(saved.pen.extra);
}

// ---- Viewport ------------------------------------------------------------------------------

void TerminalEmulator::scrollToBottom()
{
    if (m_viewportOffset == 0)
        return;
    m_viewportOffset = 0;
    markAllDirty();
}

void TerminalEmulator::scrollBy(int rows)
{
    const int64_t history = m_grid.isAlternate() ? 0 : m_scrollback.size();
    const int64_t offset = std::clamp<int64_t>(m_viewportOffset - rows, 0, history);
    if (offset == m_viewportOffset)
        return;
    m_viewportOffset = offset;
    markAllDirty();
}

std::expected<TerminalScrollbar, VtStatus> TerminalEmulator::scrollbar() const
{
    const uint64_t history = m_grid.isAlternate() ? 0 : static_cast<uint64_t>(m_scrollback.size());
    return TerminalScrollbar{history + m_rows, history - static_cast<uint64_t>(m_viewportOffset), m_rows};
}

// ---- Frames --------------------------------------------------------------------------------

void TerminalEmulator::updateRenderState()
{
    m_renderBuilt = true;
    const int64_t top = viewportTopLine();
    // Rows that scrolled and were all written since are compared where they are: with the rows
    // they replace, not with the rows that scrolled there. A stream that went past the region's
    // height since the last frame wrote every row, and what moved with it is long gone.
    auto rewritten = [this](const RowScroll &scroll) {
        return std::all_of(m_terminalDirty.begin() + scroll.top, m_terminalDirty.begin() + scroll.bottom + 1,
                           [](char dirty) { return dirty != 0; });
    };
    if (const auto scroll = std::exchange(m_screenScroll, std::nullopt); scroll && !rewritten(*scroll)) {
        auto rotate = [&scroll](auto &rows) {
            const auto first = rows.begin() + scroll->top;
            const auto last = rows.begin() + scroll->bottom + 1;
            if (scroll->count > 0)
                std::rotate(first, first + scroll->count, last);
            else
                std::rotate(first, last + scroll->count, last);
        };
        rotate(m_renderRows);
        rotate(m_renderSource);
        scroll->moveMarks(m_renderChanged, ColumnSpan::whole());
        if (const auto earlier = RowScroll::add(m_viewScroll, *scroll))
            std::fill(m_renderChanged.begin() + earlier->top, m_renderChanged.begin() + earlier->bottom + 1,
                      ColumnSpan::whole());
        for (int row = scroll->top; row <= scroll->bottom; ++row) {
            Row &moved = m_renderRows[static_cast<size_t>(row)];
            moved.index = row;
            // A selection stays on its lines while a scrolling region moves other text under it.
            if (!m_terminalDirty[static_cast<size_t>(row)] && moved.selection != selectedColumns(top + row))
                m_terminalDirty[static_cast<size_t>(row)] = 1;
        }
    }
    const RenderLook look{m_modes->reverse, m_foreground, m_background, m_palette};
    const bool lookChanged = m_renderLook != look;
    m_renderLook = look;
    for (int row = 0; row < m_rows; ++row)
        readDirtyRenderRow(row, lookChanged);
    m_renderForeground = m_modes->reverse ? m_background : m_foreground;
    m_renderBackground = m_modes->reverse ? m_foreground : m_background;
    m_renderCursor = liveCursor();
}

std::optional<TerminalEmulator::Cursor> TerminalEmulator::liveCursor() const
{
    // The cursor takes the screen's foreground as drawn, which a reversed screen swaps with the
    // background: in the plain foreground it would vanish into it.
    const int64_t viewportRow = m_row + m_viewportOffset;
    if (viewportRow >= m_rows)
        return std::nullopt;
    return Cursor{std::min<int>(cursorColumn(), m_columns - 1), static_cast<int>(viewportRow), m_cursorVisible,
                  m_cursorStyle, m_modes->reverse ? m_background : m_foreground};
}

void TerminalEmulator::readDirtyRenderRow(int row, bool lookChanged)
{
    const auto at = static_cast<size_t>(row);
    if (!m_terminalDirty[at])
        return;
    const int64_t line = viewportTopLine() + row;
    Row &rendered = m_renderRows[at];
    rendered.index = row;
    // Only the columns that differ from what was handed over at this place are drawn again: a
    // stream of similar lines changes a few columns of each row, not the whole width.
    const ColumnSpan changed = readRenderRow(row, lookChanged);
    const LineSize size = lineSizeOf(line);
    const auto selection = selectedColumns(line);
    m_renderChanged[at].add(size != rendered.size || selection != rendered.selection ? ColumnSpan::whole() : changed);
    rendered.size = size;
    rendered.selection = selection;
    m_terminalDirty[at] = 0;
}

bool TerminalEmulator::updateBesideScroll()
{
    if (m_heldSince || !m_renderBuilt || !m_screenScroll || m_viewScroll)
        return false;
    const RowScroll scroll = *m_screenScroll;
    // The cursor as drawn and as it is now must stay clear of the rows that wait to move, and
    // a new look changes every row.
    auto clear = [&scroll](const std::optional<Cursor> &cursor) {
        return !cursor || !cursor->visible || cursor->row < scroll.top || cursor->row > scroll.bottom;
    };
    const std::optional<Cursor> cursor = liveCursor();
    const RenderLook look{m_modes->reverse, m_foreground, m_background, m_palette};
    if (!clear(m_renderCursor) || !clear(cursor) || m_renderLook != look)
        return false;
    for (int row = 0; row < m_rows; ++row) {
        if (row < scroll.top || row > scroll.bottom)
            readDirtyRenderRow(row, false);
    }
    m_renderCursor = cursor;
    return true;
}

ColumnSpan TerminalEmulator::readRenderRow(int row, bool whole)
{
    const auto at = static_cast<size_t>(row);
    std::vector<Cell> &cells = m_renderRows[at].cells;
    std::vector<ScreenCell> &read = m_renderSource[at];
    int count = 0;
    const ScreenCell *stored = lineCells(viewportTopLine() + row, count);
    static const ScreenCell blank;
    const auto columns = static_cast<size_t>(m_columns);
    auto storedAt = [&](size_t column) -> const ScreenCell & {
        return column < static_cast<size_t>(count) ? stored[column] : blank;
    };
    if (whole || read.size() != columns || cells.size() != columns) {
        readLine(viewportTopLine() + row, m_readCells);
        const ColumnSpan changed = differingColumns(cells, m_readCells);
        std::swap(cells, m_readCells);
        read.resize(columns);
        for (size_t column = 0; column < columns; ++column)
            read[column] = storedAt(column);
        return changed;
    }
    // Only the cells whose stored form changed are described again. The span handed over runs from
    // the first to the last of them that also look different; the looks between those two are taken
    // without comparing them, as a row read whole takes them.
    Cell described;
    // Describes the cell at `column` if its stored form changed; whether it now looks different.
    auto takeIfLooksDifferent = [&](size_t column) {
        const ScreenCell &cell = storedAt(column);
        if (cell == read[column])
            return false;
        read[column] = cell;
        describeCell(cell, described);
        if (described == cells[column])
            return false;
        std::swap(cells[column], described);
        return true;
    };
    // The cells stored as they were are passed over here, without a call per cell: most of a
    // row that a key's answer or a streamed line rewrote in part.
    auto storedAsRead = [&](size_t column) { return storedAt(column) == read[column]; };
    size_t first = 0;
    while (first < columns && (storedAsRead(first) || !takeIfLooksDifferent(first)))
        ++first;
    if (first == columns)
        return {};
    size_t last = columns - 1;
    while (last > first && (storedAsRead(last) || !takeIfLooksDifferent(last)))
        --last;
    for (size_t column = first + 1; column < last; ++column) {
        const ScreenCell &cell = storedAt(column);
        if (cell == read[column])
            continue;
        read[column] = cell;
        describeCell(cell, cells[column]);
    }
    return {static_cast<int>(first), static_cast<int>(last)};
}

TerminalEmulator::Frame TerminalEmulator::frame(bool full)
{
    // While a synchronized update runs, the view keeps getting the screen as it was when it began.
    if (!m_heldSince && (full || !m_screenScroll))
        updateRenderState();
    Frame frame{m_renderForeground, m_renderBackground, m_renderCursor, {}, std::exchange(m_viewScroll, std::nullopt)};
    for (size_t row = 0; row < m_renderRows.size(); ++row) {
        if (full || !m_renderChanged[row].isEmpty()) {
            frame.rows.push_back(m_renderRows[row]);
            frame.rows.back().changed = full ? ColumnSpan::whole() : m_renderChanged[row];
        }
        m_renderChanged[row] = {};
    }
    return frame;
}

std::optional<RowScroll> TerminalEmulator::takeScroll()
{
    if (!m_heldSince)
        updateRenderState();
    return std::exchange(m_viewScroll, std::nullopt);
}

std::vector<TerminalEmulator::RowDamage> TerminalEmulator::rowsToRedraw() const
{
    // A held screen hands over only what it took before the hold began.
    const bool held = m_heldSince.has_value();
    std::optional<QPoint> cursor;
    if (held && m_renderCursor && m_renderCursor->visible)
        cursor = QPoint(m_renderCursor->column, m_renderCursor->row);
    else if (!held && m_cursorVisible && m_row + m_viewportOffset < m_rows)
        cursor = QPoint(std::min<int>(cursorColumn(), m_columns - 1), static_cast<int>(m_row + m_viewportOffset));
    std::vector<RowDamage> rows;
    for (size_t row = 0; row < m_renderChanged.size(); ++row) {
        ColumnSpan columns = m_renderChanged[row];
        // Rows the terminal changed and the render state has not read yet may differ anywhere.
        if (!held && row < m_terminalDirty.size() && m_terminalDirty[row])
            columns = ColumnSpan::whole();
        if (cursor && cursor->y() == static_cast<int>(row))
            columns.add({cursor->x(), cursor->x()});
        if (!columns.isEmpty())
            rows.push_back({static_cast<int>(row), columns});
    }
    return rows;
}

#include "moc_TerminalEmulator.cpp"
