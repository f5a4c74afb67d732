#include "terminal/CharWidth.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace {

struct WidthRange
{
    char32_t first;
    char32_t last;
    int width;
};

constexpr WidthRange kRanges[] = {
#include "terminal/CharWidthTable.inc"
};

int searchWidth(char32_t codePoint)
{
    const auto *found = std::upper_bound(std::begin(kRanges), std::end(kRanges), codePoint,
                                         [](char32_t value, const WidthRange &range) { return value < range.first; });
    if (found == std::begin(kRanges))
        return 1;
    --found;
    return codePoint <= found->last ? found->width : 1;
}

// The widths of the Basic Multilingual Plane, two bits each (16 KiB), made when compiling: text
// in Chinese, Japanese or box drawing asks for a width per glyph, and a search per glyph (or a
// table made on first use, with its guard) showed in every profile.
constexpr auto kBmpWidths = [] {
    std::array<uint8_t, 0x10000 / 4> packed{};
    packed.fill(0b01010101); // width 1
    for (const WidthRange &range : kRanges) {
        for (char32_t codePoint = range.first; codePoint <= range.last && codePoint < 0x10000; ++codePoint) {
            const int shift = static_cast<int>(codePoint & 3) * 2;
            uint8_t &bits = packed[codePoint >> 2];
            bits = static_cast<uint8_t>((bits & ~(3 << shift)) | range.width << shift);
        }
    }
    return packed;
}();

} // namespace

int charWidth(char32_t codePoint)
{
    if (codePoint < 0x300)
        return 1;
    if (codePoint < 0x10000)
        return (kBmpWidths[codePoint >> 2] >> ((codePoint & 3) * 2)) & 3;
    return searchWidth(codePoint);
}
