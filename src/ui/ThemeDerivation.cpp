/*
 * Turns a variant's colour strings into sRGB values and pairs a light and a dark set into theme
 * colours. makeVariantTheme runs the whole path: deriveCode and deriveChrome work on one variant
 * at a time, then dynamicCode and dynamicChrome merge the two results name by name. In between,
 * Inks holds the variant's ground and plain colours, from which tints are mixed and against which
 * contrast is corrected. Because a tint is a step from ground toward plain, the same fractions
 * serve light and dark variants.
 */
#include "ui/ThemeDerivation.h"

#include <algorithm>
#include <array>

namespace {

// Mixing fractions toward the ink or a hue; named for the role they play.
constexpr double kEmptyRow = 0.04;
constexpr double kWindowGround = 0.07;
// Unlike the fractions above, a contrast ratio: below it a window colour counts as too close to
// the ground to tell apart.
constexpr double kDistinctGround = 1.08;

// When makeVariantTheme gets a single variant, both sides are derived from it, so the pairs are
// equal and come out fixed.
ThemeColor adaptive(const SrgbColor &light, const SrgbColor &dark)
{
    if (light == dark)
        return ThemeColor::fixed(light.toQColor());
    return {light.toQColor(), dark.toQColor()};
}

struct Inks
{
    SrgbColor ground;
    SrgbColor plain;

    explicit Inks(const ColorTheme::Variant &variant)
        : ground(hexColorOrClear(variant.ground))
        , plain(hexColorOrClear(variant.plain))
    {
    }

    // Composites the field onto the ground first, so that later mixing and contrast checks work on
    // the colour as it appears there.
    SrgbColor over(const QString &field) const { return flattened(hexColorOrClear(field), ground); }
    // A t of 0 gives the ground and 1 the plain text colour.
    SrgbColor toward(double t) const { return mix(ground, plain, t); }
    // Holds for text drawn on the ground only; text on another background needs its own
    // ensureContrast call, as the chips make.
    SrgbColor readable(const SrgbColor &color) const { return ensureContrast(color, ground, plain, kMinimumContrast); }
};

SrgbColor windowGround(const ColorTheme::Variant &variant, const Inks &inks)
{
    std::array candidates{inks.over(variant.window), inks.over(variant.sidebar)};
    // Stable, so an equal rating keeps the window ahead of the sidebar.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const SrgbColor &a, const SrgbColor &b) {
        return contrastRatio(a, inks.ground) > contrastRatio(b, inks.ground);
    });
    if (contrastRatio(candidates.front(), inks.ground) >= kDistinctGround)
        return candidates.front();
    return inks.toward(kWindowGround);
}

// The text is corrected against the chip's own tinted background, not the ground, since the 14%
// tint changes the contrast. Callers therefore pass the flattened hue without correcting it first.
ChipStyleOf<SrgbColor> tintedChip(const SrgbColor &hue, const Inks &inks)
{
    const SrgbColor background = mix(inks.ground, hue, 0.14);
    return {ensureContrast(hue, background, inks.plain, kMinimumContrast), background, mix(inks.ground, hue, 0.35),
            false};
}

// Built like tintedChip but from the plain colour; the dashed border is all that sets two neutral
// chips apart.
ChipStyleOf<SrgbColor> neutralChip(const Inks &inks, bool dashed)
{
    const SrgbColor background = inks.toward(0.05);
    return {ensureContrast(inks.toward(0.72), background, inks.plain, kMinimumContrast), background,
            inks.toward(0.25), dashed};
}

} // namespace

// Takes the variant's code colours as given: unlike deriveChrome, it neither flattens them onto
// the ground nor corrects their contrast.
DerivedCode deriveCode(const ColorTheme::Variant &variant)
{
    const Inks inks(variant);
    DerivedCode code;
// Relies on the field having the same name in the variant and in DerivedCode.
#define MIRELO_READ(name) code.name = hexColorOrClear(variant.name);
    MIRELO_READ(ground) MIRELO_READ(plain) MIRELO_READ(keyword) MIRELO_READ(type) MIRELO_READ(string)
    MIRELO_READ(number) MIRELO_READ(comment) MIRELO_READ(punctuation) MIRELO_READ(lineNumber)
    MIRELO_READ(selection) MIRELO_READ(added) MIRELO_READ(addedRule) MIRELO_READ(removed)
    MIRELO_READ(removedRule)
#undef MIRELO_READ
    code.empty = inks.toward(kEmptyRow);
    // Copies of the comment colour, so they must come after the reads above.
    code.sign = code.comment;
    code.hunkHeader = code.comment;
    return code;
}

DerivedChrome deriveChrome(const ColorTheme::Variant &variant)
{
    const Inks inks(variant);
    const SrgbColor &g = inks.ground;
    const SrgbColor &p = inks.plain;
    const SrgbColor link = inks.over(variant.link);
    const SrgbColor border = inks.over(variant.border);
    // The link colour is kept in two forms: corrected as the accent for text, and uncorrected for
    // the primary fill and the info tints.
    const SrgbColor accent = inks.readable(link);
    const SrgbColor red = inks.readable(inks.over(variant.red));
    const SrgbColor green = inks.readable(inks.over(variant.green));

    DerivedChrome c;
    c.ground = windowGround(variant, inks);
    c.surface = g;
    c.raised = inks.over(variant.raised);
    c.rail = inks.over(variant.sidebar);
    c.sidebar = inks.over(variant.sidebar);
    c.sidebarBorder = border;
    c.hover = inks.toward(0.05);
    c.controlBorder = inks.toward(0.22);
    c.field = inks.over(variant.field);
    c.onInk = g;
    c.dangerHover = mix(g, red, 0.12);
    c.hairline = border;
    c.hairlineSoft = mix(g, border, 0.6);
    c.control = inks.toward(0.25);
    c.ink = p;
    // The fractions of these three text steps are starting points: where one falls short of the
    // minimum contrast, readable adjusts it, so on a weak pair of inks the steps can move closer
    // together.
    c.ink2 = inks.readable(inks.toward(0.85));
    c.muted = inks.readable(inks.toward(0.72));
    c.faint = inks.readable(inks.toward(0.62));
    c.strip = inks.toward(0.05);
    c.blockHeader = inks.toward(0.025);
    c.selection = inks.toward(0.12);
    c.accent = accent;
    c.note = inks.toward(0.05);
    c.noteRule = inks.toward(0.25);
    c.confidenceOff = inks.toward(0.17);
    c.addedRule = green;
    c.removedRule = red;
    c.good = green;
    c.danger = red;
    c.dangerBackground = mix(g, red, 0.12);
    c.dangerBorder = mix(g, red, 0.35);
    c.inputErrorBorder = red;
    c.inputErrorBackground = mix(g, red, 0.06);
    c.accentHover = mix(accent, p, 0.3);
    c.dangerFill = red;
    // Contrast is symmetric: red was corrected to read on the ground, so the ground colour reads
    // equally well on red.
    c.onDanger = g;
    c.avatar = inks.toward(0.85);
    // The primary fill is the link colour as given: its text, not the fill, is chosen to read.
    c.primary = link;
    // Takes the better of the two inks: with 3.2 for the ground and 5.1 for plain, plain is used.
    // A tie goes to the ground.
    c.onPrimary = contrastRatio(g, link) >= contrastRatio(p, link) ? g : p;
    c.toolOn = inks.toward(0.14);
    c.info = mix(g, link, 0.1);
    c.infoBorder = mix(g, link, 0.32);

    c.chips.ok = tintedChip(inks.over(variant.green), inks);
    c.chips.business = tintedChip(inks.over(variant.blue), inks);
    c.chips.other = tintedChip(inks.over(variant.cyan), inks);
    c.chips.mechanical = neutralChip(inks, false);
    c.chips.mixed = tintedChip(inks.over(variant.yellow), inks);
    c.chips.uncertain = tintedChip(inks.over(variant.magenta), inks);
    c.chips.context = neutralChip(inks, true);
    c.chips.none = neutralChip(inks, true);
    c.chips.failed = tintedChip(inks.over(variant.red), inks);
    // Text in the ground colour on an accent fill, readable for the same reason as onDanger.
    c.chips.action = {g, accent, accent, false};
    return c;
}

ColorTheme::Code dynamicCode(const DerivedCode &light, const DerivedCode &dark)
{
    ColorTheme::Code code;
#define MIRELO_MERGE(name) code.name = adaptive(light.name, dark.name);
    MIRELO_CODE_COLORS(MIRELO_MERGE)
#undef MIRELO_MERGE
    return code;
}

// A chip's dashed flag is taken from the light side alone, because deriveChrome sets it by the
// kind of chip and not by the variant.
ColorTheme::Chrome dynamicChrome(const DerivedChrome &light, const DerivedChrome &dark)
{
    ColorTheme::Chrome chrome;
#define MIRELO_MERGE(name) chrome.name = adaptive(light.name, dark.name);
    MIRELO_CHROME_COLORS(MIRELO_MERGE)
#undef MIRELO_MERGE
#define MIRELO_MERGE_CHIP(name)                                                                          \
    chrome.chips.name = {adaptive(light.chips.name.foreground, dark.chips.name.foreground),              \
                         adaptive(light.chips.name.background, dark.chips.name.background),              \
                         adaptive(light.chips.name.border, dark.chips.name.border), light.chips.name.dashed};
    MIRELO_CHIP_STYLES(MIRELO_MERGE_CHIP)
#undef MIRELO_MERGE_CHIP
    return chrome;
}

ColorTheme makeVariantTheme(const QString &id, const QString &name, std::optional<ColorTheme::Variant> light,
                            std::optional<ColorTheme::Variant> dark)
{
    // At least one variant is required: with neither, the references below would read an empty
    // optional.
    Q_ASSERT(light || dark);
    const ColorTheme::Variant &l = light ? *light : *dark;
    const ColorTheme::Variant &d = dark ? *dark : *light;
    ColorTheme theme;
    theme.id = id;
    theme.name = name;
    theme.code = dynamicCode(deriveCode(l), deriveCode(d));
    theme.chrome = dynamicChrome(deriveChrome(l), deriveChrome(d));
    // Moved only now, because l and d refer into these optionals while the colours are derived. A
    // variant that was not given stays empty in the theme.
    theme.light = std::move(light);
    theme.dark = std::move(dark);
    theme.drawsGround = true;
    return theme;
}
