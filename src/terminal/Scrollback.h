#pragma once

#include "terminal/ScreenCell.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
// Trailing blank cells are not stored; they read back as blanks.
//
// A line is stored for every line of output, so lines are laid end to end in large blocks rather
// than allocated one by one: storing one is a copy, and a block whose lines were all dropped is
// used again for the next ones. A change of width takes the lines out as lines of their own and
// puts them back, which is rare enough to cost a copy.
class Scrollback
{
    // Raw storage that memcpy fills: cells are trivially copyable, so the copy makes them. A
    // vector would construct each cell it gains one by one.
    struct ReleaseCells
    {
        void operator()(ScreenCell *cells) const { ::operator delete(cells); }
    };
    using CellStorage = std::unique_ptr<ScreenCell[], ReleaseCells>;
    static CellStorage allocateCells(size_t count);

public:
    // The cells of a line taken out of the scrollback, or made to be put in: its own, or cells
    // the scrollback lent while its lines are out.
    class Cells
    {
    public:
        Cells() = default;
        Cells(Cells &&other) noexcept
            : m_owned(std::move(other.m_owned))
            , m_cells(std::exchange(other.m_cells, nullptr))
            , m_size(std::exchange(other.m_size, 0))
            , m_capacity(std::exchange(other.m_capacity, 0))
        {
        }
        Cells &operator=(Cells &&other) noexcept
        {
            m_owned = std::move(other.m_owned);
            m_cells = std::exchange(other.m_cells, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            return *this;
        }
        static Cells lent(const ScreenCell *cells, size_t count)
        {
            Cells lent;
            lent.m_cells = cells;
            lent.m_size = count;
            return lent;
        }

        size_t size() const { return m_size; }
        const ScreenCell *data() const { return m_cells; }
        bool isLent() const { return m_cells && !m_owned; }
        const ScreenCell &operator[](size_t index) const { return m_cells[index]; }
        const ScreenCell *begin() const { return data(); }
        const ScreenCell *end() const { return data() + m_size; }
        // Keeps the storage when it is large enough.
        void assign(const ScreenCell *cells, size_t count);
        // Storage comes in steps of 32 cells: what the scrollback charges a line for, on its own or not.
        static size_t capacityFor(size_t count) { return (count + 31) & ~size_t(31); }

    private:
        CellStorage m_owned;
        const ScreenCell *m_cells = nullptr; // the owned cells, or lent ones
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    // A line of its own, as a change of width lays it out anew.
    struct Line
    {
        Cells cells;
        bool continued = false; // the line above ran out of room and went on here
        // With `continued`: the line above ends in a blank left where a wide glyph did not fit,
        // which is no part of the text.
        bool pastPadding = false;
    };

    // A kept line as it is stored: valid until the scrollback next changes.
    struct StoredLine
    {
        std::span<const ScreenCell> cells;
        bool continued = false;
        bool pastPadding = false;
    };

    explicit Scrollback(uint64_t byteLimit);

    // How many of a row's first `columns` cells are worth storing: trailing blanks are not.
    static int usedLength(const ScreenCell *cells, int columns);

    void push(int columns, const ScreenCell *cells, bool continued, bool pastPadding = false);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding);
    // Hands over every line, oldest first, to be laid out anew; the numbers of later lines
    // continue from those given out so far. The lines read their cells where they are kept, so
    // they are valid until `putBack`.
    std::deque<Line> takeLines();
    // Stores `lines` as the newest, oldest first and within the budget, and lets the storage
    // of the lines taken out go.
    void putBack(std::deque<Line> &&lines);
    // Forgets every line; their numbers are not given out again.
    void clear();

    int64_t size() const { return static_cast<int64_t>(m_lines.size()); }
    // How many lines were dropped from the front: the number of the oldest kept line.
    int64_t dropped() const { return m_dropped; }
    StoredLine at(int64_t index) const
    {
        const Entry &entry = m_lines[static_cast<size_t>(index)];
        return {{entry.cells, entry.size}, entry.continued, entry.pastPadding};
    }
    // What the kept lines are charged against the budget: each what it would take as a line of
    // its own, its record and its cells in steps of 32. Laid end to end in blocks they take less.
    uint64_t bytes() const { return m_bytes; }
    uint64_t byteLimit() const { return m_byteLimit; }

private:
    struct Entry
    {
        const ScreenCell *cells;
        uint32_t size;
        bool continued;
        bool pastPadding;
    };
    // Every block in use holds at least one kept line.
    struct Block
    {
        CellStorage cells;
        size_t capacity = 0;
        size_t used = 0;
        size_t lines = 0; // kept lines stored here

        bool holds(const ScreenCell *at) const
        {
            return std::less_equal<>()(cells.get(), at) && std::less_equal<>()(at, cells.get() + used);
        }
    };

    static uint64_t cost(size_t cells) { return sizeof(Line) + Cells::capacityFor(cells) * sizeof(ScreenCell); }
    void store(const ScreenCell *cells, size_t count, bool continued, bool pastPadding);
    void dropOldest();
    ScreenCell *reserve(size_t count);
    void retire(Block &&block);
    void retireAll(std::deque<Block> &blocks);
    void keepOneSpare();

    uint64_t m_byteLimit;
    size_t m_blockCells;
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Entry> m_lines;
    std::deque<Block> m_blocks;  // oldest first, as the lines in them
    std::deque<Block> m_lent;    // the blocks of lines taken out, until they are put back
    std::vector<Block> m_spares; // emptied, for the next ones needed; more than one only while lines go back
};
