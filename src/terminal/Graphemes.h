#pragma once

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

BreakClass breakClass(char32_t codePoint);

// Whether a code point of this class joins whatever glyph is before it.
constexpr bool joinsAnyGlyph(BreakClass breakClass)
{
    return breakClass == BreakClass::Extend || breakClass == BreakClass::ZeroWidthJoiner
           || breakClass == BreakClass::SpacingMark;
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
