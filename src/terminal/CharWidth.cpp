#include "terminal/CharWidth.h"

#include <algorithm>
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

} // namespace

int charWidth(char32_t codePoint)
{
    if (codePoint < 0x300)
        return 1;
    const auto *found = std::upper_bound(std::begin(kRanges), std::end(kRanges), codePoint,
                                         [](char32_t value, const WidthRange &range) { return value < range.first; });
    if (found == std::begin(kRanges))
        return 1;
    --found;
    return codePoint <= found->last ? found->width : 1;
}
