#pragma once

#include "terminal/ScreenCell.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
// Trailing blank cells are not stored; they read back as blanks.
class Scrollback
{
public:
    // A line's cells, copied as bytes. A vector would construct each cell it gains one by one,
    // and a line is stored for every line of output.
    class Cells
    {
    public:
        Cells() = default;
        Cells(Cells &&other) noexcept
            : m_cells(std::move(other.m_cells))
            , m_size(std::exchange(other.m_size, 0))
            , m_capacity(std::exchange(other.m_capacity, 0))
        {
        }
        Cells &operator=(Cells &&other) noexcept
        {
            m_cells = std::move(other.m_cells);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            return *this;
        }

        size_t size() const { return m_size; }
        size_t capacity() const { return m_capacity; }
        const ScreenCell *data() const { return m_cells.get(); }
        const ScreenCell &operator[](size_t index) const { return m_cells[index]; }
        const ScreenCell *begin() const { return data(); }
        const ScreenCell *end() const { return data() + m_size; }
        // Keeps the storage when it is large enough, so a recycled line mostly needs none.
        void assign(const ScreenCell *cells, size_t count);

    private:
        struct Release
        {
            void operator()(ScreenCell *cells) const { ::operator delete(cells); }
        };
        // Raw storage that memcpy fills: cells are trivially copyable, so the copy makes them.
        std::unique_ptr<ScreenCell[], Release> m_cells;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    struct Line
    {
        Cells cells;
        bool continued = false; // the line above ran out of room and went on here
        // With `continued`: the line above ends in a blank left where a wide glyph did not fit,
        // which is no part of the text.
        bool pastPadding = false;
    };

    explicit Scrollback(uint64_t byteLimit) : m_byteLimit(byteLimit) {}

    // How many of a row's first `columns` cells are worth storing: trailing blanks are not.
    static int usedLength(const ScreenCell *cells, int columns);

    void push(int columns, const ScreenCell *cells, bool continued, bool pastPadding = false);
    // Adds a line made elsewhere as the newest, within the budget.
    void append(Line line);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding);
    // Hands over every line, oldest first, to be laid out anew; the numbers of later lines
    // continue from those given out so far.
    std::deque<Line> takeLines();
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
    void dropOldestOverBudget();

    uint64_t m_byteLimit;
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Line> m_lines;
};
