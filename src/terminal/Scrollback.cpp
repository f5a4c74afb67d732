#include "terminal/Scrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define MIRELO_X86 1
#endif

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

// Colours, flags and extras alike: the twelve bytes after the glyph, read as two words (a
// memcmp of them is a call).
bool sameLook(const ScreenCell &a, const ScreenCell &b)
{
    static_assert(offsetof(ScreenCell, fg) == 4 && offsetof(ScreenCell, attrs) == 12 && offsetof(ScreenCell, extra) == 14);
    uint64_t colorsA = 0;
    uint64_t colorsB = 0;
    uint32_t restA = 0;
    uint32_t restB = 0;
    std::memcpy(&colorsA, &a.fg, 8);
    std::memcpy(&colorsB, &b.fg, 8);
    std::memcpy(&restA, &a.attrs, 4);
    std::memcpy(&restB, &b.attrs, 4);
    return colorsA == colorsB && restA == restB;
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

// Copies the glyphs of the ASCII cells at the start of `cells` that look like `look` to `out`,
// eight at a time: how far it went, a multiple of eight. Most of a line's text goes this way.
size_t packPlainCells(const ScreenCell *cells, size_t count, const ScreenCell &look, std::byte *out)
{
    size_t done = 0;
#if MIRELO_X86
    // SSE2, which every x86-64 processor has: a cell is one register; its last three words must
    // equal those of `look`, and its first (the glyph) fit in seven bits.
    const __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&look));
    const __m128i highBits = _mm_set1_epi32(~0x7f);
    const auto *from = reinterpret_cast<const __m128i *>(cells);
    for (; done + 8 <= count; done += 8, from += 8) {
        __m128i same = _mm_set1_epi32(-1);
        __m128i glyphs[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_loadu_si128(from + 4 * half);
            const __m128i b = _mm_loadu_si128(from + 4 * half + 1);
            const __m128i c = _mm_loadu_si128(from + 4 * half + 2);
            const __m128i d = _mm_loadu_si128(from + 4 * half + 3);
            same = _mm_and_si128(same, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, wanted), _mm_cmpeq_epi32(b, wanted)),
                                                     _mm_and_si128(_mm_cmpeq_epi32(c, wanted), _mm_cmpeq_epi32(d, wanted))));
            // The first word of each of the four cells, side by side.
            glyphs[half] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
        }
        const __m128i high = _mm_and_si128(_mm_or_si128(glyphs[0], glyphs[1]), highBits);
        if ((_mm_movemask_epi8(same) & 0xfff0) != 0xfff0 || _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xffff)
            break;
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(glyphs[0], glyphs[1]), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + done), bytes);
    }
#else
    for (; done + 8 <= count; done += 8) {
        bool plain = true;
        for (size_t i = 0; i < 8; ++i) {
            const ScreenCell &cell = cells[done + i];
            plain &= sameLook(cell, look) & (cell.ch < 0x80);
            out[done + i] = static_cast<std::byte>(cell.ch);
        }
        if (!plain)
            break;
    }
#endif
    return done;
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
        // The glyphs go after room for the run's header, written once the run's length is known,
        // and are then moved up to it: one pass over the cells.
        std::byte *glyphs = out + kMaxRunHeader;
        std::byte *const glyphsStart = glyphs;
        size_t end = at;
        if (wide) {
            do {
                glyphs = putNumber(glyphs, glyphCode(cells[end].ch));
                end += 2;
            } while (end < count && isWidePair(cells, end, count) && sameLook(cells[end], first));
        } else if (first.isWide()) {
            // Wide glyphs without their second half, each its own run unless they follow one another.
            do {
                glyphs = putNumber(glyphs, glyphCode(cells[end].ch));
                ++end;
            } while (end < count && sameLook(cells[end], first) && !isWidePair(cells, end, count));
        } else {
            // Cells of the same look as a narrow one are narrow too: most lines are one such run,
            // of ASCII, which goes eight cells at a time.
            if (first.ch < 0x80) {
                const size_t plain = packPlainCells(cells + end, count - end, first, glyphs);
                glyphs += plain;
                end += plain;
            }
            while (end < count && sameLook(cells[end], first)) {
                const char32_t ch = cells[end].ch;
                if (ch < 0x80) [[likely]]
                    *glyphs++ = static_cast<std::byte>(ch);
                else
                    glyphs = putNumber(glyphs, glyphCode(ch));
                ++end;
            }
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
        const auto glyphBytes = static_cast<size_t>(glyphs - glyphsStart);
        std::memmove(out, glyphsStart, glyphBytes);
        out += glyphBytes;
        at = end;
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

void Scrollback::push(int columns, const ScreenCell *cells, bool continued, bool pastPadding, LineSize size)
{
    const auto count = static_cast<size_t>(usedLength(cells, columns));
    m_packing.resize(std::max(m_packing.size(), Cells::maxPackedSize(count)));
    const size_t packed = Cells::pack(cells, count, m_packing.data());
    store(m_packing.data(), packed, count, Line{.cells = {}, .continued = continued, .pastPadding = pastPadding, .size = size});
}

void Scrollback::store(const std::byte *bytes, size_t byteCount, size_t cellCount, const Line &flags)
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
    m_lines.push_back({stored, static_cast<uint32_t>(byteCount), static_cast<uint32_t>(cellCount), flags.continued,
                       flags.pastPadding, static_cast<uint32_t>(flags.size)});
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

bool Scrollback::pop(int columns, ScreenCell *cells, bool &continued, bool &pastPadding, LineSize *size)
{
    if (m_lines.empty())
        return false;
    const Entry entry = m_lines.back();
    m_lines.pop_back();
    m_bytes -= cost(entry.byteCount);
    continued = entry.continued;
    pastPadding = entry.pastPadding;
    if (size)
        *size = static_cast<LineSize>(entry.size);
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
    for (size_t index = 0; index < m_lines.size(); ++index)
        lines.push_back(at(static_cast<int64_t>(index)));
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
        store(packed.data(), packed.size(), line.cells.size(), line);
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
