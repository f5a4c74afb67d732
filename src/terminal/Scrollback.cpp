#include "terminal/Scrollback.h"

#include <algorithm>
#include <cstring>
#include <new>

Scrollback::CellStorage Scrollback::allocateCells(size_t count)
{
    return CellStorage(static_cast<ScreenCell *>(::operator new(count * sizeof(ScreenCell))));
}

void Scrollback::Cells::assign(const ScreenCell *cells, size_t count)
{
    if (m_capacity < count) {
        m_capacity = capacityFor(count);
        m_owned = allocateCells(m_capacity);
    }
    m_cells = m_owned.get();
    m_size = count;
    if (count > 0)
        std::memcpy(static_cast<void *>(m_owned.get()), cells, count * sizeof(ScreenCell));
}

Scrollback::Scrollback(uint64_t byteLimit)
    : m_byteLimit(byteLimit)
    // Blocks of 64 KiB, smaller under a small budget, so that the part of a block not yet used
    // or already dropped stays a small share of it.
    , m_blockCells(static_cast<size_t>(std::clamp<uint64_t>(byteLimit / 64 / sizeof(ScreenCell), 256, 4096)))
{
}

int Scrollback::usedLength(const ScreenCell *cells, int columns)
{
    int used = columns;
    while (used > 0 && cells[used - 1].isBlank())
        --used;
    return used;
}

void Scrollback::push(int columns, const ScreenCell *cells, bool continued, bool pastPadding)
{
    store(cells, static_cast<size_t>(usedLength(cells, columns)), continued, pastPadding);
}

void Scrollback::store(const ScreenCell *cells, size_t count, bool continued, bool pastPadding)
{
    const uint64_t needed = cost(count);
    while (!m_lines.empty() && m_bytes + needed > m_byteLimit)
        dropOldest();
    if (needed > m_byteLimit) {
        ++m_dropped; // larger than the whole budget: gone as soon as it came
        return;
    }
    ScreenCell *stored = reserve(count);
    if (count > 0)
        std::memcpy(static_cast<void *>(stored), cells, count * sizeof(ScreenCell));
    m_lines.push_back({stored, static_cast<uint32_t>(count), continued, pastPadding});
    m_bytes += needed;
}

ScreenCell *Scrollback::reserve(size_t count)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < count) {
        const size_t capacity = std::max(m_blockCells, count);
        if (!m_spares.empty() && m_spares.back().capacity >= capacity) {
            m_blocks.push_back(std::move(m_spares.back()));
            m_spares.pop_back();
        } else {
            m_blocks.push_back(Block{.cells = allocateCells(capacity), .capacity = capacity});
        }
    }
    Block &block = m_blocks.back();
    ScreenCell *at = block.cells.get() + block.used;
    block.used += count;
    ++block.lines;
    return at;
}

void Scrollback::retire(Block &&block)
{
    // Only blocks of the usual size come back; one made for a very long line goes.
    if (block.capacity != m_blockCells)
        return;
    block.used = 0;
    block.lines = 0;
    m_spares.push_back(std::move(block));
}

void Scrollback::retireAll(std::deque<Block> &blocks)
{
    for (Block &block : blocks)
        retire(std::move(block));
    blocks.clear();
    keepOneSpare();
}

void Scrollback::keepOneSpare()
{
    if (m_spares.size() > 1)
        m_spares.erase(m_spares.begin() + 1, m_spares.end());
}

void Scrollback::dropOldest()
{
    const Entry entry = m_lines.front();
    m_lines.pop_front();
    m_bytes -= cost(entry.size);
    ++m_dropped;
    if (--m_blocks.front().lines > 0)
        return;
    retire(std::move(m_blocks.front()));
    m_blocks.pop_front();
    keepOneSpare();
}

bool Scrollback::pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding)
{
    if (m_lines.empty())
        return false;
    const Entry entry = m_lines.back();
    m_lines.pop_back();
    m_bytes -= cost(entry.size);
    continued = entry.continued;
    pastPadding = entry.pastPadding;
    const auto kept = std::min<size_t>(entry.size, static_cast<size_t>(columns));
    std::copy_n(entry.cells, kept, cells);
    std::fill(cells + kept, cells + columns, ScreenCell{});
    // The newest line is the last one laid in the newest block.
    Block &block = m_blocks.back();
    block.used -= entry.size;
    if (--block.lines > 0)
        return true;
    retire(std::move(block));
    m_blocks.pop_back();
    keepOneSpare();
    return true;
}

std::deque<Scrollback::Line> Scrollback::takeLines()
{
    std::deque<Line> lines;
    for (const Entry &entry : m_lines)
        lines.push_back({Cells::lent(entry.cells, entry.size), entry.continued, entry.pastPadding});
    m_lines.clear();
    m_bytes = 0;
    m_lent = std::move(m_blocks);
    m_blocks.clear();
    return lines;
}

void Scrollback::putBack(std::deque<Line> &&lines)
{
    // Each line goes as soon as it is stored again, so those of their own are not held twice,
    // and a lent block goes to the spares as soon as the lines pass it: the lines go back into
    // the blocks they came from, rather than into new memory.
    while (!lines.empty()) {
        const Line &line = lines.front();
        if (line.cells.isLent()) {
            const ScreenCell *cells = line.cells.data();
            while (!m_lent.empty() && !m_lent.front().holds(cells)) {
                retire(std::move(m_lent.front()));
                m_lent.pop_front();
            }
        }
        store(line.cells.data(), line.cells.size(), line.continued, line.pastPadding);
        lines.pop_front();
    }
    retireAll(m_lent);
}

void Scrollback::clear()
{
    m_dropped += size();
    m_lines.clear();
    m_bytes = 0;
    retireAll(m_blocks);
}
