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

// The widths of the Basic Multilingual Plane, two bits each (16 KiB): text in Chinese, Japanese
// or box drawing asks for a width per glyph, and a search per glyph showed in every profile.
class BmpWidths
{
public:
    BmpWidths()
    {
        for (char32_t codePoint = 0; codePoint < 0x10000; ++codePoint) {
            const auto bits = static_cast<uint8_t>(searchWidth(codePoint) << ((codePoint & 3) * 2));
            m_packed[codePoint >> 2] = static_cast<uint8_t>(m_packed[codePoint >> 2] | bits);
        }
    }
    int width(char32_t codePoint) const { return (m_packed[codePoint >> 2] >> ((codePoint & 3) * 2)) & 3; }

private:
    std::array<uint8_t, 0x10000 / 4> m_packed{};
};

} // namespace

int charWidth(char32_t codePoint)
{
    if (codePoint < 0x300)
        return 1;
    if (codePoint < 0x10000) {
        static const BmpWidths widths;
        return widths.width(codePoint);
    }
    return searchWidth(codePoint);
}
