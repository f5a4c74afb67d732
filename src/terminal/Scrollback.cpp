#include "terminal/Scrollback.h"

#include <algorithm>
#include <cstring>
#include <new>

uint64_t Scrollback::cost(const Line &line)
{
    return sizeof(Line) + line.cells.capacity() * sizeof(ScreenCell);
}

void Scrollback::Cells::assign(const ScreenCell *cells, size_t count)
{
    if (m_capacity < count) {
        // Capacities in steps, so that a line lent by the oldest one mostly fits.
        m_capacity = (count + 31) & ~size_t(31);
        m_cells.reset(static_cast<ScreenCell *>(::operator new(m_capacity * sizeof(ScreenCell))));
    }
    m_size = count;
    if (count > 0)
        std::memcpy(static_cast<void *>(m_cells.get()), cells, count * sizeof(ScreenCell));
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
    const int used = usedLength(cells, columns);

    // At the budget, the oldest line makes room and lends its storage to the newest.
    Line line;
    const uint64_t needed = sizeof(Line) + static_cast<uint64_t>(used) * sizeof(ScreenCell);
    if (m_bytes + needed > m_byteLimit && !m_lines.empty()) {
        line = std::move(m_lines.front());
        m_lines.pop_front();
        m_bytes -= cost(line);
        ++m_dropped;
    }
    line.cells.assign(cells, static_cast<size_t>(used));
    line.continued = continued;
    line.pastPadding = pastPadding;
    m_bytes += cost(line);
    m_lines.push_back(std::move(line));
    dropOldestOverBudget();
}

void Scrollback::append(Line line)
{
    m_bytes += cost(line);
    m_lines.push_back(std::move(line));
    dropOldestOverBudget();
}

void Scrollback::dropOldestOverBudget()
{
    while (m_bytes > m_byteLimit && !m_lines.empty()) {
        m_bytes -= cost(m_lines.front());
        m_lines.pop_front();
        ++m_dropped;
    }
}

bool Scrollback::pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding)
{
    if (m_lines.empty())
        return false;
    const Line line = std::move(m_lines.back());
    m_lines.pop_back();
    m_bytes -= cost(line);
    continued = line.continued;
    pastPadding = line.pastPadding;
    const auto kept = std::min<size_t>(line.cells.size(), static_cast<size_t>(columns));
    std::copy_n(line.cells.data(), kept, cells);
    std::fill(cells + kept, cells + columns, ScreenCell{});
    return true;
}

std::deque<Scrollback::Line> Scrollback::takeLines()
{
    m_bytes = 0;
    return std::exchange(m_lines, {});
}

void Scrollback::clear()
{
    m_dropped += size();
    m_lines.clear();
    m_bytes = 0;
}
