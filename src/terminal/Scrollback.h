#pragma once

#include "terminal/ScreenCell.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Lines that scrolled off the top of the primary screen, oldest first, kept within a byte budget.
//
// A line is kept packed, not as cells: its glyphs as variable-length numbers (one byte for ASCII)
// in runs of cells that share colours, flags and extras, each run's look written once, and a wide
// glyph without its second half. Trailing blank cells are not stored; they read back as blanks. A
// full-width cell costs 16 bytes, a plain letter packed costs one, so the same budget keeps many
// times the lines; reading a line back unpacks it, which only the lines shown, copied or laid out anew need.
//
// A line is stored for every line of output, so packed lines are laid end to end in large blocks
// rather than allocated one by one: storing one is a copy, and a block whose lines were all
// dropped is used again for the next ones. A change of width takes the lines out as lines of
// their own and puts them back, which is rare enough to cost a copy.
class Scrollback
{
    struct ReleaseBytes
    {
        void operator()(std::byte *bytes) const { ::operator delete(bytes); }
    };
    using ByteStorage = std::unique_ptr<std::byte[], ReleaseBytes>;
    static ByteStorage allocateBytes(size_t count);

public:
    // The packed cells of a line taken out of the scrollback, or made to be put in: its own, or
    // bytes the scrollback lent while its lines are out.
    class Cells
    {
    public:
        Cells() = default;
        Cells(Cells &&other) noexcept
            : m_owned(std::move(other.m_owned))
            , m_bytes(std::exchange(other.m_bytes, nullptr))
            , m_byteCount(std::exchange(other.m_byteCount, 0))
            , m_size(std::exchange(other.m_size, 0))
        {
        }
        Cells &operator=(Cells &&other) noexcept
        {
            m_owned = std::move(other.m_owned);
            m_bytes = std::exchange(other.m_bytes, nullptr);
            m_byteCount = std::exchange(other.m_byteCount, 0);
            m_size = std::exchange(other.m_size, 0);
            return *this;
        }
        static Cells lent(const std::byte *bytes, size_t byteCount, size_t cellCount)
        {
            Cells lent;
            lent.m_bytes = bytes;
            lent.m_byteCount = byteCount;
            lent.m_size = cellCount;
            return lent;
        }

        // How many cells the line holds.
        size_t size() const { return m_size; }
        bool isLent() const { return m_bytes && !m_owned; }
        std::span<const std::byte> packed() const { return {m_bytes, m_byteCount}; }
        // Packs `count` cells as the line's own.
        void assign(const ScreenCell *cells, size_t count);
        // Writes the first `limit` cells at most to `cells`; returns how many were written.
        size_t unpack(ScreenCell *cells, size_t limit) const;
        // Appends every cell to `cells`.
        void appendTo(std::vector<ScreenCell> &cells) const;

        // What packing `count` cells can take at most.
        static size_t maxPackedSize(size_t count);
        // Packs `count` cells into `out`, which holds maxPackedSize(count) bytes; returns the size.
        static size_t pack(const ScreenCell *cells, size_t count, std::byte *out);

    private:
        ByteStorage m_owned;
        const std::byte *m_bytes = nullptr; // the owned bytes, or lent ones
        size_t m_byteCount = 0;
        size_t m_size = 0;
    };

    // A line of its own, as a change of width lays it out anew.
    struct Line
    {
        Cells cells;
        bool continued = false; // the line above ran out of room and went on here
        // With `continued`: the line above ends in a blank left where a wide glyph did not fit,
        // which is no part of the text.
        bool pastPadding = false;
        LineSize size = LineSize::Single;
    };

    explicit Scrollback(uint64_t byteLimit);

    // How many of a row's first `columns` cells are worth storing: trailing blanks are not.
    static int usedLength(const ScreenCell *cells, int columns);

    void push(int columns, const ScreenCell *cells, bool continued, bool pastPadding = false,
              LineSize size = LineSize::Single);
    // Fills `cells` with the newest line and removes it; false when empty.
    bool pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding, LineSize *size = nullptr);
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
    // A kept line, its cells lent: valid until the scrollback next changes.
    Line at(int64_t index) const
    {
        const Entry &entry = m_lines[static_cast<size_t>(index)];
        return {Cells::lent(entry.bytes, entry.byteCount, entry.cellCount), entry.continued != 0, entry.pastPadding != 0,
                static_cast<LineSize>(entry.size)};
    }
    // What the kept lines are charged against the budget: each its packed bytes and its record.
    // The part of the blocks not yet filled or already dropped is not charged: about a block,
    // 64 KiB under the usual budget.
    uint64_t bytes() const { return m_bytes; }
    uint64_t byteLimit() const { return m_byteLimit; }

private:
    struct Entry
    {
        const std::byte *bytes;
        uint32_t byteCount;
        uint32_t cellCount : 28; // a line is at most 65,535 columns
        uint32_t continued : 1;
        uint32_t pastPadding : 1;
        uint32_t size : 2; // a LineSize
    };
    static_assert(sizeof(Entry) == 16, "a kept line's record is part of what it costs");
    // Every block in use holds at least one kept line.
    struct Block
    {
        ByteStorage bytes;
        size_t capacity = 0;
        size_t used = 0;
        size_t lines = 0; // kept lines stored here

        bool holds(const std::byte *at) const
        {
            return std::less_equal<>()(bytes.get(), at) && std::less_equal<>()(at, bytes.get() + used);
        }
    };

    static uint64_t cost(size_t bytes) { return sizeof(Entry) + bytes; }
    void store(const std::byte *bytes, size_t byteCount, size_t cellCount, const Line &flags);
    void dropOldest();
    std::byte *reserve(size_t count);
    void retire(Block &&block);
    void retireAll(std::deque<Block> &blocks);
    void keepOneSpare();

    uint64_t m_byteLimit;
    size_t m_blockBytes;
    std::vector<std::byte> m_packing; // a line being packed on its way in
    uint64_t m_bytes = 0;
    int64_t m_dropped = 0;
    std::deque<Entry> m_lines;
    std::deque<Block> m_blocks;  // oldest first, as the lines in them
    std::deque<Block> m_lent;    // the blocks of lines taken out, until they are put back
    std::vector<Block> m_spares; // emptied, for the next ones needed; more than one only while lines go back
};
