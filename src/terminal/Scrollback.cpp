#include "terminal/Scrollback.h"

#include <cstddef>
#include <cstring>

namespace {

enum : uint16_t {
    AttrBold = 1,
    AttrUnderlineShift = 1, // two bits
    AttrItalic = 1 << 3,
    AttrBlink = 1 << 4,
    AttrReverse = 1 << 5,
    AttrStrike = 1 << 6,
    AttrExtraShift = 7, // the emulator's own attributes, kept in `font` (three bits)
};

uint16_t packAttrs(const VTermScreenCellAttrs &attrs)
{
    return static_cast<uint16_t>((attrs.bold ? AttrBold : 0) | (attrs.underline << AttrUnderlineShift)
                                 | (attrs.italic ? AttrItalic : 0) | (attrs.blink ? AttrBlink : 0)
                                 | (attrs.reverse ? AttrReverse : 0) | (attrs.strike ? AttrStrike : 0)
                                 | ((attrs.font & 0x7) << AttrExtraShift));
}

void unpackAttrs(uint16_t packed, VTermScreenCellAttrs &attrs)
{
    attrs.font = (packed >> AttrExtraShift) & 0x7;
    attrs.bold = (packed & AttrBold) != 0;
    attrs.underline = (packed >> AttrUnderlineShift) & 0x3;
    attrs.italic = (packed & AttrItalic) != 0;
    attrs.blink = (packed & AttrBlink) != 0;
    attrs.reverse = (packed & AttrReverse) != 0;
    attrs.strike = (packed & AttrStrike) != 0;
}

static_assert(sizeof(VTermScreenCellAttrs) == sizeof(uint32_t));
static_assert(offsetof(VTermScreenCell, bg) == offsetof(VTermScreenCell, fg) + sizeof(VTermColor));
static_assert(offsetof(Scrollback::StoredCell, bg) == offsetof(Scrollback::StoredCell, fg) + sizeof(VTermColor));

} // namespace

uint64_t Scrollback::cost(const Line &line)
{
    return sizeof(Line) + line.cells.capacity() * sizeof(StoredCell) + line.extras.capacity() * sizeof(char32_t);
}

void Scrollback::push(int columns, const VTermScreenCell *cells, bool continued)
{
    int used = columns;
    while (used > 0 && isBlank(cells[used - 1]))
        --used;

    // At the budget, the oldest line makes room and lends its storage to the newest.
    Line line;
    if (m_bytes >= m_byteLimit && !m_lines.empty()) {
        line = std::move(m_lines.front());
        m_lines.pop_front();
        m_bytes -= cost(line);
        ++m_dropped;
        line.extras.clear();
    }
    line.cells.resize(static_cast<size_t>(used));
    line.continued = continued;
    // Neighbouring cells mostly share a pen: their attributes are packed once per run.
    StoredCell *out = line.cells.data();
    uint32_t runAttrs = 0;
    uint16_t runPacked = 0;
    bool inRun = false;
    for (const VTermScreenCell *cell = cells; cell != cells + used; ++cell, ++out) {
        uint32_t rawAttrs;
        std::memcpy(&rawAttrs, &cell->attrs, sizeof rawAttrs);
        if (!inRun || rawAttrs != runAttrs) {
            runAttrs = rawAttrs;
            runPacked = packAttrs(cell->attrs);
            inRun = true;
        }
        // Both colours move as one word; a cell struct built on the stack would be copied byte by byte.
        uint64_t colours;
        std::memcpy(&colours, &cell->fg, sizeof colours);
        const uint32_t ch = cell->chars[0];
        const bool combined = cell->chars[1] != 0 && ch != 0 && ch != uint32_t(-1);
        out->ch = ch;
        std::memcpy(&out->fg, &colours, sizeof colours);
        out->attrs = runPacked;
        out->width = static_cast<uint8_t>(cell->width);
        out->extraCount = 0;
        if (combined) {
            for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && cell->chars[k]; ++k) {
                line.extras.push_back(cell->chars[k]);
                ++out->extraCount;
            }
        }
    }
    m_bytes += cost(line);
    m_lines.push_back(std::move(line));
    while (m_bytes > m_byteLimit && !m_lines.empty()) {
        m_bytes -= cost(m_lines.front());
        m_lines.pop_front();
        ++m_dropped;
    }
}

void Scrollback::toScreenCell(const Line &line, size_t index, size_t extrasOffset, VTermScreenCell &cell)
{
    std::memset(&cell, 0, sizeof cell);
    if (index >= line.cells.size()) {
        cell.width = 1;
        cell.fg.type = VTERM_COLOR_DEFAULT_FG;
        cell.bg.type = VTERM_COLOR_DEFAULT_BG;
        return;
    }
    const StoredCell &stored = line.cells[index];
    cell.chars[0] = stored.ch;
    for (int k = 0; k < stored.extraCount && k + 1 < VTERM_MAX_CHARS_PER_CELL; ++k)
        cell.chars[k + 1] = line.extras[extrasOffset + static_cast<size_t>(k)];
    cell.width = static_cast<char>(stored.width);
    unpackAttrs(stored.attrs, cell.attrs);
    cell.fg = stored.fg;
    cell.bg = stored.bg;
}

bool Scrollback::pop(int columns, VTermScreenCell *cells, bool &continued)
{
    if (m_lines.empty())
        return false;
    const Line line = std::move(m_lines.back());
    m_lines.pop_back();
    m_bytes -= cost(line);
    continued = line.continued;
    size_t extras = 0;
    for (int i = 0; i < columns; ++i) {
        toScreenCell(line, static_cast<size_t>(i), extras, cells[i]);
        if (static_cast<size_t>(i) < line.cells.size())
            extras += line.cells[static_cast<size_t>(i)].extraCount;
    }
    return true;
}
