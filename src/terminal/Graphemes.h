#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// What a reader takes for one character: a base and the code points that join it (marks, emoji
// joined by zero-width joiners, skin tones, flags, Hangul syllables made of jamo), by the
// extended grapheme cluster rules of Unicode.
namespace Graphemes {

enum class BreakClass : uint8_t {
    Other,
    Control,
    Extend,
    ZeroWidthJoiner,
    SpacingMark,
    Prepend,
    RegionalIndicator,
    HangulL,
    HangulV,
    HangulT,
    HangulLV,
    HangulLVT,
    Pictographic,
};

// What printing needs of a code point: its class and the columns it takes on its own.
struct Properties
{
    BreakClass breakClass;
    int width;
};

// The properties of the Basic Multilingual Plane, a byte each (64 KiB): text in Chinese or
// Japanese asks for them once per glyph, and ICU's lookup is a call with a switch behind it.
class BmpProperties
{
public:
    BmpProperties();
    Properties at(char32_t codePoint) const
    {
        const uint8_t packed = m_packed[codePoint];
        return {static_cast<BreakClass>(packed & 0xf), packed >> 4};
    }

private:
    std::array<uint8_t, 0x10000> m_packed{};
};

Properties supplementaryProperties(char32_t codePoint);

inline Properties properties(char32_t codePoint)
{
    if (codePoint < 0x10000) {
        static const BmpProperties table;
        return table.at(codePoint);
    }
    return supplementaryProperties(codePoint);
}

inline BreakClass breakClass(char32_t codePoint)
{
    return properties(codePoint).breakClass;
}

// Whether a code point of this class joins whatever glyph is before it.
constexpr bool joinsAnyGlyph(BreakClass breakClass)
{
    return breakClass == BreakClass::Extend || breakClass == BreakClass::ZeroWidthJoiner
           || breakClass == BreakClass::SpacingMark;
}

constexpr bool isHangul(BreakClass breakClass)
{
    return breakClass >= BreakClass::HangulL && breakClass <= BreakClass::HangulLVT;
}

// Whether a cluster ending in a code point of this class can take more than marks: a joiner
// waiting for an emoji, the first letter of a flag, Hangul jamo, a prefix.
constexpr bool canGrow(BreakClass last)
{
    return last == BreakClass::Prepend || last == BreakClass::ZeroWidthJoiner
           || last == BreakClass::RegionalIndicator || isHangul(last);
}

// Whether any rule could join a code point of class `next` to a cluster ending in one of class
// `last`, for code points that do not join any glyph: most text answers no without a look at
// the cluster.
constexpr bool mayContinue(BreakClass last, BreakClass next)
{
    switch (last) {
    case BreakClass::Prepend: return next != BreakClass::Control;
    case BreakClass::ZeroWidthJoiner: return next == BreakClass::Pictographic;
    case BreakClass::RegionalIndicator: return next == BreakClass::RegionalIndicator;
    case BreakClass::HangulL: case BreakClass::HangulV: case BreakClass::HangulT:
    case BreakClass::HangulLV: case BreakClass::HangulLVT: return isHangul(next);
    default: return false;
    }
}

// Whether a code point of class `next` goes on the cluster `cluster` (not empty) instead of
// starting one.
bool continues(std::u32string_view cluster, BreakClass next);

constexpr char32_t kTextPresentation = 0xfe0e;  // VS15
constexpr char32_t kEmojiPresentation = 0xfe0f; // VS16

// The columns a base of `width` takes with a presentation selector after it: an emoji asked to
// show as a picture is wide, one asked to show as text is narrow.
int presentationWidth(char32_t base, char32_t selector, int width);

} // namespace Graphemes
