#pragma once

#include "terminal/ScreenCell.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
// Trailing blank cells are not stored; they read back as blanks.
//
// A line is stored for every line of output, so lines are laid end to end in large blocks rather
// than allocated one by one: storing one is a copy, and a block whose lines were all dropped is
// used again for the next ones.
class Scrollback
{
public:
    struct Line
    {
        std::span<const ScreenCell> cells;
        bool continued = false; // the line above ran out of room and went on here
    };

    explicit Scrollback(uint64_t byteLimit);

    void push(int columns, const ScreenCell *cells, bool continued);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, ScreenCell *cells, bool &continued);
    // Forgets every line; their numbers are not given out again.
    void clear();

    int64_t size() const { return static_cast<int64_t>(m_lines.size()); }
    // How many lines were dropped from the front: the number of the oldest kept line.
    int64_t dropped() const { return m_dropped; }
    Line at(int64_t index) const
    {
        const Entry &entry = m_lines[static_cast<size_t>(index)];
        return {{entry.cells, entry.size}, entry.continued};
    }
    // What the kept lines cost: their cells and their entries. The blocks hold at most two
    // blocks' worth more, a small share of the budget.
    uint64_t bytes() const { return m_bytes; }
    uint64_t byteLimit() const { return m_byteLimit; }

private:
    struct Entry
    {
        const ScreenCell *cells;
        uint32_t size;
        bool continued;
    };
    struct Release
    {
        void operator()(ScreenCell *cells) const { ::operator delete(cells); }
    };
    struct Block
    {
        // Raw storage that memcpy fills: cells are trivially copyable, so the copy makes them.
        std::unique_ptr<ScreenCell[], Release> cells;
        size_t capacity = 0;
        size_t used = 0;
        size_t lines = 0; // kept lines stored here
    };

    static uint64_t cost(size_t cells) { return sizeof(Entry) + cells * sizeof(ScreenCell); }
    void dropOldest();
    ScreenCell *reserve(size_t count);
    void retire(Block &&block);

    uint64_t m_byteLimit;
    size_t m_blockCells;
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Entry> m_lines;
    std::deque<Block> m_blocks; // oldest first, as the lines in them
    Block m_spare;              // the last block emptied, for the next one needed
};
