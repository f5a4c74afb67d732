#include "terminal/Scrollback.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// How a run of cells is written: its length, a byte of these bits, and each field the bits name
// (the others are 0), then its glyphs.
enum RunBits : uint8_t {
    HasForeground = 1,
    HasBackground = 2,
    HasAttrs = 4,
    HasExtra = 8,
    // Every glyph of the run is two columns wide: its second half is not written, and the run's
    // length counts glyphs. The wide bit is not among the attributes written.
    WideGlyphs = 16,
};

// The most a number takes: five bytes of seven bits.
constexpr size_t kMaxNumber = 5;
constexpr size_t kMaxRunHeader = kMaxNumber + 1 + 4 * kMaxNumber;

std::byte *putNumber(std::byte *out, uint32_t value)
{
    while (value >= 0x80) {
        *out++ = static_cast<std::byte>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::byte>(value);
    return out;
}

uint32_t takeNumber(const std::byte *&in)
{
    uint32_t value = static_cast<uint32_t>(*in++);
    if (value < 0x80) [[likely]]
        return value;
    value &= 0x7f;
    for (int shift = 7; shift < 35; shift += 7) {
        const auto next = static_cast<uint32_t>(*in++);
        value |= (next & 0x7f) << shift;
        if (next < 0x80)
            break;
    }
    return value;
}

// Glyphs as numbers, the small ones first: every code point keeps its own value, so ASCII takes
// one byte, then the second half of a wide glyph, then clusters; a cell never holds anything
// else, but every value reads back as it went in.
constexpr uint32_t kTailCode = 0x110000;
constexpr uint32_t kFirstClusterCode = kTailCode + 1;
constexpr uint32_t kLastClusterCode = kFirstClusterCode + (ScreenCell::kWideTail - 1 - ScreenCell::kClusterBase);

uint32_t glyphCode(char32_t ch)
{
    if (ch < kTailCode) [[likely]]
        return ch;
    if (ch == ScreenCell::kWideTail)
        return kTailCode;
    if (ch >= ScreenCell::kClusterBase)
        return kFirstClusterCode + (ch - ScreenCell::kClusterBase);
    return kLastClusterCode + 1 + (ch - kTailCode);
}

char32_t glyphOf(uint32_t code)
{
    if (code < kTailCode) [[likely]]
        return code;
    if (code == kTailCode)
        return ScreenCell::kWideTail;
    if (code <= kLastClusterCode)
        return ScreenCell::kClusterBase + (code - kFirstClusterCode);
    return kTailCode + (code - kLastClusterCode - 1);
}

bool sameLook(const ScreenCell &a, const ScreenCell &b)
{
    return a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs && a.extra == b.extra;
}

// A wide glyph at `at` whose second half follows with the same look, as output writes them.
bool isWidePair(const ScreenCell *cells, size_t at, size_t count)
{
    if (!cells[at].isWide() || at + 1 >= count)
        return false;
    const ScreenCell &tail = cells[at + 1];
    return tail.ch == ScreenCell::kWideTail && tail.fg == cells[at].fg && tail.bg == cells[at].bg
           && tail.extra == cells[at].extra && tail.attrs == (cells[at].attrs & ~ScreenCell::kWide);
}

} // namespace

Scrollback::ByteStorage Scrollback::allocateBytes(size_t count)
{
    return ByteStorage(static_cast<std::byte *>(::operator new(count)));
}

size_t Scrollback::Cells::maxPackedSize(size_t count)
{
    return count * (kMaxRunHeader + kMaxNumber);
}

size_t Scrollback::Cells::pack(const ScreenCell *cells, size_t count, std::byte *out)
{
    std::byte *const start = out;
    size_t at = 0;
    while (at < count) {
        const ScreenCell &first = cells[at];
        const bool wide = isWidePair(cells, at, count);
        const uint16_t attrs = wide ? static_cast<uint16_t>(first.attrs & ~ScreenCell::kWide) : first.attrs;
        size_t end = at + (wide ? 2 : 1);
        if (wide) {
            while (end < count && isWidePair(cells, end, count) && sameLook(cells[end], first))
                end += 2;
        } else {
            while (end < count && sameLook(cells[end], first) && !isWidePair(cells, end, count))
                ++end;
        }
        const uint8_t bits = (first.fg ? HasForeground : 0) | (first.bg ? HasBackground : 0) | (attrs ? HasAttrs : 0)
                             | (first.extra ? HasExtra : 0) | (wide ? WideGlyphs : 0);
        out = putNumber(out, static_cast<uint32_t>(wide ? (end - at) / 2 : end - at));
        *out++ = static_cast<std::byte>(bits);
        if (first.fg)
            out = putNumber(out, first.fg);
        if (first.bg)
            out = putNumber(out, first.bg);
        if (attrs)
            out = putNumber(out, attrs);
        if (first.extra)
            out = putNumber(out, first.extra);
        for (; at < end; at += wide ? 2 : 1)
            out = putNumber(out, glyphCode(cells[at].ch));
    }
    return static_cast<size_t>(out - start);
}

size_t Scrollback::Cells::unpack(ScreenCell *cells, size_t limit) const
{
    limit = std::min(limit, m_size);
    const std::byte *in = m_bytes;
    size_t written = 0;
    while (written < limit) {
        const uint32_t length = takeNumber(in);
        const auto bits = static_cast<uint8_t>(*in++);
        ScreenCell look;
        if (bits & HasForeground)
            look.fg = takeNumber(in);
        if (bits & HasBackground)
            look.bg = takeNumber(in);
        if (bits & HasAttrs)
            look.attrs = static_cast<uint16_t>(takeNumber(in));
        if (bits & HasExtra)
            look.extra = static_cast<uint16_t>(takeNumber(in));
        if (bits & WideGlyphs) {
            ScreenCell tail = look;
            tail.ch = ScreenCell::kWideTail;
            look.attrs |= ScreenCell::kWide;
            for (uint32_t i = 0; i < length && written < limit; ++i) {
                look.ch = glyphOf(takeNumber(in));
                cells[written++] = look;
                if (written < limit)
                    cells[written++] = tail;
            }
        } else {
            for (uint32_t i = 0; i < length && written < limit; ++i) {
                look.ch = glyphOf(takeNumber(in));
                cells[written++] = look;
            }
        }
    }
    return written;
}

void Scrollback::Cells::appendTo(std::vector<ScreenCell> &cells) const
{
    const size_t before = cells.size();
    cells.resize(before + m_size);
    unpack(cells.data() + before, m_size);
}

void Scrollback::Cells::assign(const ScreenCell *cells, size_t count)
{
    thread_local std::vector<std::byte> packing;
    packing.resize(maxPackedSize(count));
    const size_t size = pack(cells, count, packing.data());
    m_owned = allocateBytes(std::max<size_t>(size, 1));
    if (size > 0)
        std::memcpy(m_owned.get(), packing.data(), size);
    m_bytes = m_owned.get();
    m_byteCount = size;
    m_size = count;
}

Scrollback::Scrollback(uint64_t byteLimit)
    : m_byteLimit(byteLimit)
    // Blocks of 64 KiB, smaller under a small budget, so that the part of a block not yet used
    // or already dropped stays a small share of it.
    , m_blockBytes(static_cast<size_t>(std::clamp<uint64_t>(byteLimit / 64, 4096, 65536)))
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
    const auto count = static_cast<size_t>(usedLength(cells, columns));
    m_packing.resize(std::max(m_packing.size(), Cells::maxPackedSize(count)));
    const size_t size = Cells::pack(cells, count, m_packing.data());
    store(m_packing.data(), size, count, continued, pastPadding);
}

void Scrollback::store(const std::byte *bytes, size_t byteCount, size_t cellCount, bool continued, bool pastPadding)
{
    const uint64_t needed = cost(byteCount);
    while (!m_lines.empty() && m_bytes + needed > m_byteLimit)
        dropOldest();
    if (needed > m_byteLimit) {
        ++m_dropped; // larger than the whole budget: gone as soon as it came
        return;
    }
    std::byte *stored = reserve(byteCount);
    if (byteCount > 0)
        std::memcpy(stored, bytes, byteCount);
    m_lines.push_back({stored, static_cast<uint32_t>(byteCount), static_cast<uint32_t>(cellCount), continued, pastPadding});
    m_bytes += needed;
}

std::byte *Scrollback::reserve(size_t count)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < count) {
        const size_t capacity = std::max(m_blockBytes, count);
        if (!m_spares.empty() && m_spares.back().capacity >= capacity) {
            m_blocks.push_back(std::move(m_spares.back()));
            m_spares.pop_back();
        } else {
            m_blocks.push_back(Block{.bytes = allocateBytes(capacity), .capacity = capacity});
        }
    }
    Block &block = m_blocks.back();
    std::byte *at = block.bytes.get() + block.used;
    block.used += count;
    ++block.lines;
    return at;
}
void Scrollback::retire(Block &&block)
{
    // Only blocks of the usual size come back; one made for a very long line goes.
    if (block.capacity != m_blockBytes)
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
    m_bytes -= cost(entry.byteCount);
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
    m_bytes -= cost(entry.byteCount);
    continued = entry.continued;
    pastPadding = entry.pastPadding;
    const size_t kept = Cells::lent(entry.bytes, entry.byteCount, entry.cellCount).unpack(cells, static_cast<size_t>(columns));
    std::fill(cells + kept, cells + columns, ScreenCell{});
    // The newest line is the last one laid in the newest block.
    Block &block = m_blocks.back();
    block.used -= entry.byteCount;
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
        lines.push_back({Cells::lent(entry.bytes, entry.byteCount, entry.cellCount), entry.continued != 0, entry.pastPadding != 0});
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
            const std::byte *bytes = line.cells.packed().data();
            while (!m_lent.empty() && !m_lent.front().holds(bytes)) {
                retire(std::move(m_lent.front()));
                m_lent.pop_front();
            }
        }
        const std::span<const std::byte> packed = line.cells.packed();
        store(packed.data(), packed.size(), line.cells.size(), line.continued, line.pastPadding);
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
