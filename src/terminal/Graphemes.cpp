/*
 * Decides where one on-screen character ends and the next begins, from ICU's properties and the
 * terminal's own width table. Each code point is reduced to a break class, precomputed for the
 * Basic Multilingual Plane and looked up on each call above it. continues() then compares the
 * class of the cluster's last code point with the next one's, and looks further back only for
 * emoji sequences and flags.
 */
#include "terminal/Graphemes.h"

#include "terminal/CharWidth.h"

#include <unicode/uchar.h>

namespace Graphemes {

namespace {

BreakClass lookUp(char32_t codePoint)
{
    const auto c = static_cast<UChar32>(codePoint);
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    // CR and LF count as plain controls, so continues() keeps them apart too.
    case U_GCB_CONTROL: case U_GCB_CR: case U_GCB_LF: return BreakClass::Control;
    case U_GCB_EXTEND: case U_GCB_E_MODIFIER: return BreakClass::Extend;
    case U_GCB_ZWJ: return BreakClass::ZeroWidthJoiner;
    case U_GCB_SPACING_MARK: return BreakClass::SpacingMark;
    case U_GCB_PREPEND: return BreakClass::Prepend;
    case U_GCB_REGIONAL_INDICATOR: return BreakClass::RegionalIndicator;
    case U_GCB_L: return BreakClass::HangulL;
    case U_GCB_V: return BreakClass::HangulV;
    case U_GCB_T: return BreakClass::HangulT;
    case U_GCB_LV: return BreakClass::HangulLV;
    case U_GCB_LVT: return BreakClass::HangulLVT;
    default:
        // Being a pictograph is a separate ICU property, so it is asked only when no break value
        // above matched.
        return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? BreakClass::Pictographic : BreakClass::Other;
    }
}

bool isHangulVowelOrTrailing(BreakClass c)
{
    return c == BreakClass::HangulV || c == BreakClass::HangulT;
}

} // namespace

BmpProperties::BmpProperties()
{
    // The class takes the low four bits and the width the bits above: class 10 with width 2 is
    // stored as 42, which at() splits again. A class numbered above 15 would spill into the width.
    for (char32_t codePoint = 0; codePoint < 0x10000; ++codePoint)
        m_packed[codePoint] = static_cast<uint8_t>(static_cast<int>(lookUp(codePoint)) | charWidth(codePoint) << 4);
}

Properties supplementaryProperties(char32_t codePoint)
{
    return {lookUp(codePoint), charWidth(codePoint)};
}

bool continues(std::u32string_view cluster, BreakClass after)
{
    // Needs a cluster that is not empty.
    const BreakClass before = breakClass(cluster.back());
    if (before == BreakClass::Control || after == BreakClass::Control)
        return false;
    // Jamo join only in syllable order: a trailing T may follow LV, but a vowel may not follow
    // LVT. Pairs that fail here still reach the rules below, so a mark can join a syllable.
    switch (before) {
    case BreakClass::HangulL:
        if (after == BreakClass::HangulL || after == BreakClass::HangulV || after == BreakClass::HangulLV
            || after == BreakClass::HangulLVT)
            return true;
        break;
    case BreakClass::HangulLV: case BreakClass::HangulV:
        if (isHangulVowelOrTrailing(after))
            return true;
        break;
    case BreakClass::HangulLVT: case BreakClass::HangulT:
        if (after == BreakClass::HangulT)
            return true;
        break;
    default:
        break;
    }
    if (joinsAnyGlyph(after) || before == BreakClass::Prepend)
        return true;
    // A pictograph after a pictograph, marks and a joiner: one emoji sequence.
    if (after == BreakClass::Pictographic && before == BreakClass::ZeroWidthJoiner) {
        // Steps back over the marks before the joiner. For pictograph, mark, joiner, `at` goes
        // from 2 to 1 and cluster[0] decides.
        size_t at = cluster.size() - 1;
        while (at > 0 && breakClass(cluster[at - 1]) == BreakClass::Extend)
            --at;
        return at > 0 && breakClass(cluster[at - 1]) == BreakClass::Pictographic;
    }
    // Regional indicators pair into flags, two at a time.
    if (after == BreakClass::RegionalIndicator && before == BreakClass::RegionalIndicator) {
        size_t run = 0;
        for (auto at = cluster.rbegin(); at != cluster.rend() && breakClass(*at) == BreakClass::RegionalIndicator; ++at)
            ++run;
        // An odd run has an indicator without a partner: after one the next joins, after two it
        // starts a new flag.
        return run % 2 == 1;
    }
    return false;
}

// Bases without the emoji property keep their width, whatever the selector.
int presentationWidth(char32_t base, char32_t selector, int width)
{
    const auto c = static_cast<UChar32>(base);
    if (selector == kEmojiPresentation && u_hasBinaryProperty(c, UCHAR_EMOJI))
        return 2;
    if (selector == kTextPresentation && u_hasBinaryProperty(c, UCHAR_EMOJI))
        return 1;
    return width;
}

} // namespace Graphemes
