#include "terminal/AsciiCells.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRELO_X86 1
#endif

// Each cell is the pen with a code point in its first word.
static_assert(offsetof(ScreenCell, ch) == 0 && sizeof(ScreenCell) == 16);

#if MIRELO_X86
namespace {

__m128i penWithoutCodePoint(const ScreenCell &pen)
{
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&pen)), _mm_set_epi32(-1, -1, -1, 0));
}

// The code point of a cell is one byte of text, widened to a word.
__m128i cellOf(__m128i penBits, const char *text)
{
    return _mm_or_si128(penBits, _mm_cvtsi32_si128(static_cast<unsigned char>(*text)));
}

// SSE2, which every x86-64 processor has: sixteen bytes are widened to words four at a time,
// and each word moved to the front of its cell.
void writeCellsSse2(ScreenCell *out, const char *text, int count, __m128i penBits)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWord = _mm_cvtsi32_si128(-1);
    auto *cells = reinterpret_cast<__m128i *>(out);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int k = 0; k < 4; ++k) {
            __m128i *at = cells + i + 4 * k;
            _mm_storeu_si128(at, _mm_or_si128(penBits, _mm_and_si128(words[k], firstWord)));
            _mm_storeu_si128(at + 1, _mm_or_si128(penBits, _mm_and_si128(_mm_shuffle_epi32(words[k], 1), firstWord)));
            _mm_storeu_si128(at + 2, _mm_or_si128(penBits, _mm_and_si128(_mm_shuffle_epi32(words[k], 2), firstWord)));
            _mm_storeu_si128(at + 3, _mm_or_si128(penBits, _mm_srli_si128(words[k], 12)));
        }
    }
    for (; i < count; ++i)
        _mm_storeu_si128(cells + i, cellOf(penBits, text + i));
}

// Shuffles that take bytes 2k and 2k + 1 of sixteen into the code points of two cells; -1
// gives a zero byte.
constexpr auto kPairShuffles = [] {
    std::array<std::array<char, 32>, 8> shuffles{};
    for (int k = 0; k < 8; ++k) {
        shuffles[k].fill(-1);
        shuffles[k][0] = static_cast<char>(2 * k);
        shuffles[k][16] = static_cast<char>(2 * k + 1);
    }
    return shuffles;
}();

// AVX2: two cells per store, each byte shuffled straight to the front of its cell. Writes the
// cells of the `count` bytes at `text`, where `count` is 8 or 16.
[[gnu::target("avx2")]] inline void writeBlockAvx2(ScreenCell *out, __m128i text, int count, __m256i pen)
{
    const __m256i bytes = _mm256_broadcastsi128_si256(text);
    for (int k = 0; k < count / 2; ++k) {
        const __m256i shuffle = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kPairShuffles[k].data()));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k), _mm256_or_si256(pen, _mm256_shuffle_epi8(bytes, shuffle)));
    }
}

[[gnu::target("avx2")]] void writeCellsAvx2(ScreenCell *out, const char *text, int count, __m128i penBits)
{
    const __m256i pen = _mm256_broadcastsi128_si256(penBits);
    auto sixteen = [text](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)); };
    auto eight = [text](int at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + at)); };
    if (count < 8) {
        // Two bytes widened to two code points, each at the front of its cell.
        int i = 0;
        for (; i + 2 <= count; i += 2) {
            uint16_t two = 0;
            std::memcpy(&two, text + i, sizeof two);
            const __m256i codePoints = _mm256_cvtepu32_epi64(_mm_cvtepu8_epi64(_mm_cvtsi32_si128(two)));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_or_si256(pen, codePoints));
        }
        if (i < count)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), cellOf(penBits, text + i));
        return;
    }
    if (count < 16) {
        // The last eight again, over some of the first: the same cells are written twice.
        writeBlockAvx2(out, eight(0), 8, pen);
        writeBlockAvx2(out + count - 8, eight(count - 8), 8, pen);
        return;
    }
    int i = 0;
    for (; i + 16 <= count; i += 16)
        writeBlockAvx2(out + i, sixteen(i), 16, pen);
    if (i < count)
        writeBlockAvx2(out + count - 16, sixteen(count - 16), 16, pen);
}

const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

} // namespace

void writeAsciiCells(ScreenCell *out, const char *text, int count, const ScreenCell &pen)
{
    const __m128i penBits = penWithoutCodePoint(pen);
    if (hasAvx2)
        writeCellsAvx2(out, text, count, penBits);
    else
        writeCellsSse2(out, text, count, penBits);
}

#else

void writeAsciiCells(ScreenCell *out, const char *text, int count, const ScreenCell &pen)
{
    ScreenCell cell = pen;
    for (int i = 0; i < count; ++i) {
        cell.ch = static_cast<unsigned char>(text[i]);
        out[i] = cell;
    }
}

#endif
