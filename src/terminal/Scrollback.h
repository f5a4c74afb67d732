#pragma once

#include "terminal/ScreenCell.h"

#include <cstdint>
#include <deque>
#include <vector>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
// Trailing blank cells are not stored; they read back as blanks.
class Scrollback
{
public:
    struct Line
    {
        std::vector<ScreenCell> cells;
        bool continued = false; // the line above ran out of room and went on here
    };

    explicit Scrollback(uint64_t byteLimit) : m_byteLimit(byteLimit) {}

    void push(int columns, const ScreenCell *cells, bool continued);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, ScreenCell *cells, bool &continued);
    // Forgets every line; their numbers are not given out again.
    void clear();

    int64_t size() const { return static_cast<int64_t>(m_lines.size()); }
    // How many lines were dropped from the front: the number of the oldest kept line.
    int64_t dropped() const { return m_dropped; }
    const Line &at(int64_t index) const { return m_lines[static_cast<size_t>(index)]; }
    uint64_t bytes() const { return m_bytes; }
    uint64_t byteLimit() const { return m_byteLimit; }

private:
    static uint64_t cost(const Line &line);

    uint64_t m_byteLimit;
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Line> m_lines;
};
