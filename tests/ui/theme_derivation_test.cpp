/*
 * Checks the path from a theme's colour strings to the colours on screen: parsing, luminance and
 * contrast, then the derived window and code colours. The ColorMath tests pin down the arithmetic
 * that the ThemeDerivation tests then use to state their expected values. Built-in themes are
 * looked up by display name and compared with a table of finished colours or with rules that hold
 * for any variant. Tests that need odd input change a copy of a variant, so the shared themes stay
 * as they are.
 */
#include "ui/ColorMath.h"
#include "ui/ColorTheme.h"
#include "ui/ThemeDerivation.h"

#include <gtest/gtest.h>

namespace {

// Colours are compared in 8-bit components, with one step of rounding allowed.
::testing::AssertionResult sameColor(const QColor &actual, const char *expectedHex)
{
    const QColor expected = QColor::fromString(QLatin1String(expectedHex));
    const bool near = std::abs(actual.red() - expected.red()) <= 1 && std::abs(actual.green() - expected.green()) <= 1
        && std::abs(actual.blue() - expected.blue()) <= 1;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expectedHex;
}

// Looks up by display name, not by id. An unknown name throws and so fails the test, where a
// fallback theme would lead to comparing the wrong colours.
const ColorTheme &themeNamed(const QString &name)
{
    for (const ColorTheme *theme : ColorTheme::all()) {
        if (theme->name == name)
            return *theme;
    }
    throw std::runtime_error("no theme named " + name.toStdString());
}

TEST(ColorMath, ReadsOnlySixAndEightDigitColourStrings)
{
    const std::optional<SrgbColor> opaque = hexColor(u"#282c34");
    ASSERT_TRUE(opaque);
    EXPECT_DOUBLE_EQ(opaque->alpha, 1.0);
    EXPECT_DOUBLE_EQ(opaque->red, 0x28 / 255.0);
    // Alpha comes last, as in CSS, while Qt's own eight-digit form puts it first. Here red is ff
    // and alpha is 0x33, which is 51 / 255 = 0.2.
    const std::optional<SrgbColor> translucent = hexColor(u"#ff000033");
    ASSERT_TRUE(translucent);
    EXPECT_DOUBLE_EQ(translucent->alpha, 51 / 255.0);
    EXPECT_TRUE(hexColor(u"#ABCDEF"));
    // Besides wrong lengths and a missing "#", the list holds a space and a "0x" inside six
    // characters, which a lenient number parser would let through.
    for (const char16_t *bad : {u"#abc", u"282c34", u"#282c3", u"#28 c34", u"#0x2c34", u"", u"#282c34ff0"})
        EXPECT_FALSE(hexColor(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(hexColorOrClear(u"nope"), SrgbColor::clear());
}

TEST(ColorMath, ContrastFollowsWcag)
{
    const SrgbColor black{0, 0, 0, 1};
    const SrgbColor white{1, 1, 1, 1};
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21
    // and a colour on itself gives 1.
    EXPECT_NEAR(contrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(white, white), 1.0, 1e-9);
    EXPECT_NEAR(luminance(*hexColor(u"#808080")), 0.2158605, 1e-6);
    // Alpha plays no part in luminance.
    EXPECT_DOUBLE_EQ(luminance({0.5, 0.5, 0.5, 0.1}), luminance({0.5, 0.5, 0.5, 1}));
}

TEST(ColorMath, EnsureContrastStepsTowardTheTarget)
{
    const SrgbColor white{1, 1, 1, 1};
    const SrgbColor black{0, 0, 0, 1};
    // Already readable: step 0 gives the colour itself.
    const SrgbColor dark = *hexColor(u"#333333");
    EXPECT_EQ(ensureContrast(dark, white, black, 4.5), dark);
    // A light grey needs some steps toward black; the result is the first that reads.
    const SrgbColor grey = *hexColor(u"#cccccc");
    const SrgbColor corrected = ensureContrast(grey, white, black, 4.5);
    EXPECT_GE(contrastRatio(corrected, white), 4.5);
    // Works the step back out of the result. Black is 0, so the share of red that was lost is the
    // share mixed in, counted in twentieths. Here 0.8 falls to 0.44: 0.36 / 0.8 * 20 = 9. Step 8
    // would leave 0.48, whose contrast of about 4.27 still misses 4.5.
    const int step = int(std::round((grey.red - corrected.red) / grey.red * 20));
    EXPECT_LT(contrastRatio(mix(grey, black, (step - 1) / 20.0), white), 4.5);
    // No step reaches the minimum: the target itself, even though it misses too.
    const SrgbColor nearWhite = *hexColor(u"#f0f0f0");
    EXPECT_EQ(ensureContrast(white, white, nearWhite, 4.5), nearWhite);
}

TEST(ColorMath, FlattenedCompositesOverTheGround)
{
    const SrgbColor ground{0, 0, 0, 1};
    const SrgbColor halfWhite{1, 1, 1, 0.5};
    // Half of white over black is 0.5 in each component, and the result is opaque because the
    // ground is.
    EXPECT_EQ(flattened(halfWhite, ground), (SrgbColor{0.5, 0.5, 0.5, 1}));
    const SrgbColor opaque{0.2, 0.3, 0.4, 1};
    EXPECT_EQ(flattened(opaque, ground), opaque);
}

// One row for each theme and scheme, holding the finished colours that chromeIn() should give. The
// theme is its display name, as themeNamed() expects.
struct KeyColours
{
    const char *theme;
    ColorScheme scheme;
    const char *ground;
    const char *accent;
    const char *muted;
    const char *onPrimary;
    const char *okForeground;
    const char *danger;
};

// Worked out independently of this code from the themes' variant strings.
const KeyColours kKeyColours[] = {
    {"One Dark Pro", ColorScheme::dark, "#21252b", "#61afef", "#8e94a0", "#282c34", "#8cc265", "#c87f8b"},
    {"GitHub", ColorScheme::dark, "#010409", "#2f81f7", "#a9afb5", "#0d1117", "#3fb950", "#ff7b72"},
    {"GitHub", ColorScheme::light, "#eff0f0", "#0969da", "#5e6164", "#ffffff", "#116329", "#cf222e"},
    {"Dracula", ColorScheme::dark, "#21222c", "#bd93f9", "#bebebd", "#282a36", "#50fa7b", "#ff5555"},
    {"Dracula", ColorScheme::light, "#ceccc0", "#644ac9", "#5e5d58", "#fffbeb", "#14710a", "#cb3a2a"},
    {"Solarized", ColorScheme::dark, "#073642", "#808f9d", "#7f9193", "#002b36", "#839496", "#878f91"},
    {"Solarized", ColorScheme::light, "#eee8d5", "#657b83", "#657b83", "#fdf6e3", "#657b83", "#ca3d3c"},
    {"Gruvbox", ColorScheme::dark, "#3c3836", "#83a598", "#b4a98b", "#282828", "#b8bb26", "#f95841"},
    {"Gruvbox", ColorScheme::light, "#ebdbb2", "#076678", "#716c5f", "#fbf1c7", "#67621a", "#9d0006"},
    {"Nord", ColorScheme::dark, "#3a404c", "#88c0d0", "#a8aeba", "#2e3440", "#a3be8c", "#c88d96"},
    {"Catppuccin", ColorScheme::dark, "#11111b", "#89b4fa", "#9ca2bd", "#1e1e2e", "#a6e3a1", "#f38ba8"},
    {"Catppuccin", ColorScheme::light, "#dce0e8", "#2364e7", "#6a6c82", "#eff1f5", "#486b53", "#d20f39"},
    {"Tokyo Night", ColorScheme::dark, "#242632", "#6585bc", "#8187a5", "#1a1b26", "#73daca", "#f7768e"},
    {"Tokyo Night", ColorScheme::light, "#d6d8df", "#2959aa", "#61667e", "#e6e7ed", "#33635c", "#8c4351"},
    {"Monokai", ColorScheme::dark, "#1e1f1c", "#3794ff", "#bdbeb8", "#272822", "#86b42b", "#d67092"},
    {"Night Owl", ColorScheme::dark, "#102435", "#3794ff", "#9aa6b4", "#011627", "#22da6e", "#ef5350"},
    {"Night Owl", ColorScheme::light, "#f0f0f0", "#006ab1", "#727180", "#fbfbfb", "#1c7462", "#ce3d3d"},
};

TEST(ThemeDerivation, KeyColoursOfEveryVariantTheme)
{
    for (const KeyColours &expected : kKeyColours) {
        SCOPED_TRACE(std::string(expected.theme) + (expected.scheme == ColorScheme::dark ? " dark" : " light"));
        // chromeIn() picks one side of each light and dark pair, so a theme with two variants
        // needs a row for each.
        const ChromeColors<QColor> chrome = chromeIn(themeNamed(QLatin1String(expected.theme)).chrome, expected.scheme);
        EXPECT_TRUE(sameColor(chrome.ground, expected.ground));
        EXPECT_TRUE(sameColor(chrome.accent, expected.accent));
        EXPECT_TRUE(sameColor(chrome.muted, expected.muted));
        EXPECT_TRUE(sameColor(chrome.onPrimary, expected.onPrimary));
        EXPECT_TRUE(sameColor(chrome.chips.ok.foreground, expected.okForeground));
        EXPECT_TRUE(sameColor(chrome.danger, expected.danger));
    }
}

TEST(ThemeDerivation, TextColoursReadAgainstTheirBackgroundOrFallBackToThePlainInk)
{
    for (const ColorTheme *theme : ColorTheme::all()) {
        for (const std::optional<ColorTheme::Variant> &variant : {theme->light, theme->dark}) {
            // A theme may lack one variant or both; those have nothing to derive from.
            if (!variant)
                continue;
            SCOPED_TRACE(theme->id.toStdString());
            const DerivedChrome chrome = deriveChrome(*variant);
            // The contrast is measured against the variant's own ground string, not against
            // chrome.ground, which may have been mixed into another colour.
            const SrgbColor ground = hexColorOrClear(variant->ground);
            // The ink is accepted even below 4.5, because it is what a colour falls back to when
            // no correction reaches the minimum.
            for (const SrgbColor &text : {chrome.ink2, chrome.muted, chrome.faint, chrome.accent, chrome.danger, chrome.good})
                EXPECT_TRUE(contrastRatio(text, ground) >= 4.5 || text == chrome.ink);
            for (const auto &chip : {chrome.chips.ok, chrome.chips.business, chrome.chips.mixed, chrome.chips.failed,
                                     chrome.chips.mechanical})
                EXPECT_TRUE(contrastRatio(chip.foreground, chip.background) >= 4.5 || chip.foreground == chrome.ink);
        }
    }
}

TEST(ThemeDerivation, WindowGroundNeedsToStandApartFromTheCodeGround)
{
    const ColorTheme &github = themeNamed(QStringLiteral("GitHub"));
    // The light sidebar #f6f8fa rates about 1.065 against white: too close, so the ground is mixed.
    EXPECT_NEAR(contrastRatio(*hexColor(u"#f6f8fa"), *hexColor(u"#ffffff")), 1.065, 0.002);
    // Seven percent of the ink goes into white: red is 255 - 0.07 * (255 - 31), about 239 or 0xef,
    // which agrees with the #eff0f0 of the table.
    EXPECT_EQ(github.chrome.ground.light,
              mix(*hexColor(u"#ffffff"), *hexColor(u"#1f2328"), 0.07).toQColor());
    // This colour differs enough from the code ground #0d1117 to be used unmixed.
    EXPECT_EQ(github.chrome.ground.dark, QColor(0x01, 0x04, 0x09));
    EXPECT_EQ(github.code.ground.light, QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(github.code.ground.dark, QColor(0x0d, 0x11, 0x17));

    const ColorTheme &nord = themeNamed(QStringLiteral("Nord"));
    // Mixed as well, here toward a lighter ink: red goes from 0x2e to 46 + 0.07 * 170, about 58 or
    // 0x3a.
    EXPECT_EQ(nord.chrome.ground.dark, mix(*hexColor(u"#2e3440"), *hexColor(u"#d8dee9"), 0.07).toQColor());
    // Solarized light: window and sidebar rate the same and the window is taken.
    const ColorTheme &solarized = themeNamed(QStringLiteral("Solarized"));
    EXPECT_EQ(solarized.chrome.ground.light, QColor(0xee, 0xe8, 0xd5));
}

TEST(ThemeDerivation, AlphaIsKeptInCodeAndCompositedIntoChrome)
{
    EXPECT_EQ(themeNamed(QStringLiteral("One Dark Pro")).code.selection.dark.alpha(), 0x60);
    EXPECT_EQ(themeNamed(QStringLiteral("Dracula")).code.selection.light.alpha(), 0x75);

    // A copy, so that changing the border leaves the theme shared with other tests alone.
    ColorTheme::Variant variant = *themeNamed(QStringLiteral("GitHub")).dark;
    variant.border = QStringLiteral("#ffffff80");
    const DerivedChrome chrome = deriveChrome(variant);
    EXPECT_DOUBLE_EQ(chrome.hairline.alpha, 1.0);
    // The alpha becomes the share of white in the mix: 0x80 / 255 is about 0.502, which takes red
    // from 13 to about 134. The hairline itself ends up opaque.
    EXPECT_EQ(chrome.hairline, mix(*hexColor(u"#0d1117"), {1, 1, 1, 1}, 0x80 / 255.0));
}

TEST(ThemeDerivation, UnreadableStringsBecomeClearAndDerivationGoesOn)
{
    ColorTheme::Variant variant = *themeNamed(QStringLiteral("GitHub")).dark;
    // Three digits here and a plain word below: hexColor() reads neither.
    variant.keyword = QStringLiteral("#abc");
    variant.ground = QStringLiteral("ground");
    const DerivedCode code = deriveCode(variant);
    EXPECT_EQ(code.keyword, SrgbColor::clear());
    EXPECT_EQ(code.ground, SrgbColor::clear());
    // These two still get a usable colour, that of the comments, although the ground they belong
    // on is clear.
    EXPECT_EQ(code.sign, code.comment);
    EXPECT_EQ(code.hunkHeader, code.comment);
}

TEST(ThemeDerivation, OneVariantThemesDoNotAdaptAndForceTheirScheme)
{
    for (const char *name : {"One Dark Pro", "Nord", "Monokai"}) {
        const ColorTheme &theme = themeNamed(QLatin1String(name));
        // With only a dark variant there is no light side to switch to, whatever the user or the
        // desktop asks for.
        EXPECT_EQ(theme.forcedScheme(), ColorScheme::dark) << name;
        EXPECT_TRUE(theme.drawsGround);
// Expanded once for each colour in MIRELO_CHROME_COLORS, so a field added to that list is checked
// without a change here. The stringized name tells in a failure which field it was.
#define MIRELO_EXPECT_FIXED(field) EXPECT_FALSE(theme.chrome.field.adapts()) << name << " " #field;
        MIRELO_CHROME_COLORS(MIRELO_EXPECT_FIXED)
#undef MIRELO_EXPECT_FIXED
    }
    // Solarized keeps its hues in both variants: those code colours do not adapt, the ground does.
    const ColorTheme &solarized = themeNamed(QStringLiteral("Solarized"));
    // A pair whose two sides are equal counts as not adapting, even though the theme has both
    // variants.
    for (const ThemeColor *fixed : {&solarized.code.keyword, &solarized.code.type, &solarized.code.string,
                                    &solarized.code.number, &solarized.code.addedRule, &solarized.code.removed})
        EXPECT_FALSE(fixed->adapts());
    EXPECT_TRUE(solarized.code.ground.adapts());
    EXPECT_TRUE(solarized.code.plain.adapts());
}

} // namespace
