#pragma once

#include <vterm.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
// Trailing blank cells are not stored; they read back as blanks.
class Scrollback
{
public:
    struct StoredCell
    {
        uint32_t ch = 0;
        VTermColor fg{};
        VTermColor bg{};
        uint16_t attrs = 0;
        uint8_t width = 1;
        uint8_t extraCount = 0; // combining characters, kept in the line's `extras`
    };

    struct Line
    {
        std::vector<StoredCell> cells;
        std::u32string extras;
        bool continued = false; // the line above ran out of room and went on here
    };

    explicit Scrollback(uint64_t byteLimit) : m_byteLimit(byteLimit) {}

    void push(int columns, const VTermScreenCell *cells, bool continued);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, VTermScreenCell *cells, bool &continued);

    int64_t size() const { return static_cast<int64_t>(m_lines.size()); }
    // How many lines were dropped from the front: the number of the oldest kept line.
    int64_t dropped() const { return m_dropped; }
    const Line &at(int64_t index) const { return m_lines[static_cast<size_t>(index)]; }
    uint64_t bytes() const { return m_bytes; }
    uint64_t byteLimit() const { return m_byteLimit; }

    static void toScreenCell(const Line &line, size_t index, size_t extrasOffset, VTermScreenCell &cell);
    static bool isBlank(const VTermScreenCell &cell)
    {
        return (cell.chars[0] == 0 || cell.chars[0] == ' ') && !cell.attrs.bold && !cell.attrs.underline
               && !cell.attrs.italic && !cell.attrs.blink && !cell.attrs.reverse && !cell.attrs.strike
               && !cell.attrs.font && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    }

private:
    static uint64_t cost(const Line &line);

    uint64_t m_byteLimit;
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Line> m_lines;
};
