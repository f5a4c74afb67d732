#pragma once

#include "terminal/TerminalTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A colour as a cell keeps it in one word: the default, an entry of the 256-colour palette, or
// RGB. Palette entries are looked up when the cell is shown, so a changed palette shows at once.
namespace CellColor {
constexpr uint32_t Default = 0;
constexpr uint32_t PaletteTag = 1u << 24;
constexpr uint32_t RgbTag = 2u << 24;
constexpr uint32_t TagMask = 0xffu << 24;
constexpr uint32_t palette(int index) { return PaletteTag | static_cast<uint32_t>(index & 0xff); }
constexpr uint32_t rgb(int r, int g, int b)
{
    return RgbTag | static_cast<uint32_t>((r & 0xff) << 16 | (g & 0xff) << 8 | (b & 0xff));
}
constexpr bool isPalette(uint32_t color) { return (color & TagMask) == PaletteTag; }
constexpr int paletteIndex(uint32_t color) { return static_cast<int>(color & 0xff); }
constexpr TerminalRgb toRgb(uint32_t color)
{
    return {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
}
} // namespace CellColor

// One cell of the screen, or of a line read back from the scrollback (which keeps its lines
// packed), 16 bytes so that scrolling costs little.
// `ch` is the code point, 0 for a cell never written, kWideTail for the second half of a wide
// glyph, or a cluster number (from kClusterBase) for a glyph of several code points.
struct ScreenCell
{
    static constexpr char32_t kWideTail = 0xffffffffu;
    static constexpr char32_t kClusterBase = 0x80000000u;
    // In `attrs`, past the CellFlag bits: the first half of a glyph two columns wide.
    static constexpr uint16_t kWide = 1u << 15;

    char32_t ch = 0;
    uint32_t fg = CellColor::Default;
    uint32_t bg = CellColor::Default;
    uint16_t attrs = 0; // CellFlag bits and kWide
    uint16_t extra = 0; // a CellExtras number: underline colour and link; 0 for neither

    bool operator==(const ScreenCell &) const = default;
    bool isWide() const { return attrs & kWide; }
    // Shows nothing and keeps nothing worth storing at the end of a line.
    bool isBlank() const
    {
        return (ch == 0 || ch == U' ') && attrs == 0 && bg == CellColor::Default && extra == 0;
    }
};
// A blank cell is all zero bytes, so rows are cleared with memset.
static_assert(sizeof(ScreenCell) == 16);

// Glyphs of more than one code point (a letter with accents, emoji joined into one), kept once
// each and named by number from the cells. Bounded: past its size, a new cluster keeps only its
// first code point.
class ClusterTable
{
public:
    static constexpr size_t kMaxClusters = 1 << 16;
    static constexpr size_t kMaxCodePoints = 16;

    char32_t intern(std::u32string_view codePoints)
    {
        if (codePoints.size() > kMaxCodePoints)
            codePoints = codePoints.substr(0, kMaxCodePoints);
        if (const auto found = m_numbers.find(std::u32string(codePoints)); found != m_numbers.end())
            return found->second;
        if (m_clusters.size() >= kMaxClusters)
            return codePoints.front();
        const char32_t number = ScreenCell::kClusterBase + static_cast<char32_t>(m_clusters.size());
        m_clusters.emplace_back(codePoints);
        m_numbers.emplace(m_clusters.back(), number);
        return number;
    }

    // The code points a cell shows; empty for a blank cell or the tail of a wide glyph.
    std::u32string_view codePoints(const char32_t &ch) const
    {
        if (ch == 0 || ch == ScreenCell::kWideTail)
            return {};
        if (ch >= ScreenCell::kClusterBase) {
            const size_t index = ch - ScreenCell::kClusterBase;
            return index < m_clusters.size() ? std::u32string_view(m_clusters[index]) : std::u32string_view();
        }
        return {&ch, 1};
    }

private:
    std::vector<std::u32string> m_clusters;
    std::unordered_map<std::u32string, char32_t> m_numbers;
};
