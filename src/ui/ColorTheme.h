// The colour themes: every colour the application draws comes from the current theme. A colour is
// a pair of values, one for the light and one for the dark appearance, picked when it is drawn.
#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

enum class ColorScheme { light, dark };

// How the code view composites its selection over the text drawn below it.
enum class SelectionBlend { over, lighten, darken };

struct ThemeColor
{
    QColor light;
    QColor dark;

    static ThemeColor fixed(const QColor &color) { return {color, color}; }
    QColor in(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark : light; }
    bool adapts() const { return light != dark; }

    bool operator==(const ThemeColor &) const = default;
};

// A colour pair written as two 24-bit sRGB values 0xRRGGBB.
ThemeColor dynamicColor(quint32 light, quint32 dark);

#define MIRELO_CODE_COLORS(X)                                                                         \
    X(ground) X(plain) X(keyword) X(type) X(string) X(number) X(comment) X(punctuation) X(lineNumber) \
    X(selection) X(added) X(addedRule) X(removed) X(removedRule) X(empty) X(sign) X(hunkHeader)

#define MIRELO_CHROME_COLORS(X)                                                                        \
    X(ground) X(surface) X(raised) X(rail) X(sidebar) X(sidebarBorder) X(hover) X(controlBorder)       \
    X(field) X(onInk) X(dangerHover) X(hairline) X(hairlineSoft) X(control) X(ink) X(ink2) X(muted)    \
    X(faint) X(strip) X(blockHeader) X(selection) X(accent) X(note) X(noteRule) X(confidenceOff)       \
    X(addedRule) X(removedRule) X(good) X(danger) X(dangerBackground) X(dangerBorder)                  \
    X(inputErrorBorder) X(inputErrorBackground) X(accentHover) X(dangerFill) X(onDanger) X(avatar)     \
    X(primary) X(onPrimary) X(toolOn) X(info) X(infoBorder)

#define MIRELO_CHIP_STYLES(X) \
    X(ok) X(business) X(other) X(mechanical) X(mixed) X(uncertain) X(context) X(none) X(failed) X(action)

#define MIRELO_VARIANT_FIELDS(X)                                                                      \
    X(ground) X(plain) X(keyword) X(type) X(string) X(number) X(comment) X(punctuation) X(lineNumber) \
    X(selection) X(added) X(addedRule) X(removed) X(removedRule) X(window) X(sidebar) X(raised)       \
    X(border) X(field) X(link) X(red) X(green) X(yellow) X(blue) X(magenta) X(cyan)

#define MIRELO_DECLARE_FIELD(name) Color name;

// The colour groups are templates over the colour type: `ThemeColor` in a theme, `QColor` once
// fixed to one appearance for drawing.
template<class Color>
struct CodeColors
{
    MIRELO_CODE_COLORS(MIRELO_DECLARE_FIELD)
    bool operator==(const CodeColors &) const = default;
};

template<class Color>
struct ChipStyleOf
{
    Color foreground;
    Color background;
    Color border;
    bool dashed = false;
    bool operator==(const ChipStyleOf &) const = default;
};

template<class Color>
struct ChipStyles
{
#define MIRELO_DECLARE_CHIP(name) ChipStyleOf<Color> name;
    MIRELO_CHIP_STYLES(MIRELO_DECLARE_CHIP)
#undef MIRELO_DECLARE_CHIP
    bool operator==(const ChipStyles &) const = default;
};

template<class Color>
struct ChromeColors
{
    MIRELO_CHROME_COLORS(MIRELO_DECLARE_FIELD)
    ChipStyles<Color> chips;
    bool operator==(const ChromeColors &) const = default;
};

#undef MIRELO_DECLARE_FIELD

using ChipStyle = ChipStyleOf<QColor>;

class ColorTheme
{
public:
    using Code = CodeColors<ThemeColor>;
    using Chrome = ChromeColors<ThemeColor>;
    using Chips = ChipStyles<ThemeColor>;

    // The 26 colour strings from which a derived theme's colours follow.
    struct Variant
    {
#define MIRELO_DECLARE_STRING(name) QString name;
        MIRELO_VARIANT_FIELDS(MIRELO_DECLARE_STRING)
#undef MIRELO_DECLARE_STRING
        bool operator==(const Variant &) const = default;
    };

    QString id;
    QString name;
    std::optional<Variant> light;
    std::optional<Variant> dark;
    Code code;
    Chrome chrome;
    // Views that show code paint `code.ground` behind it only when this is set.
    bool drawsGround = true;

    // Every built-in theme, Islands first; built once.
    static const std::vector<const ColorTheme *> &all();
    static const ColorTheme &islands();
    static const ColorTheme &mirelo();
    // The theme with exactly this id; Islands for none or an unknown id.
    static const ColorTheme &named(const std::optional<QString> &id);

    // The appearance a single-variant theme imposes; none when it follows the user's.
    std::optional<ColorScheme> forcedScheme() const;
    SelectionBlend selectionBlend(ColorScheme scheme) const;
};

// Every colour fixed to its value under one appearance; chip `dashed` flags are kept.
ColorTheme::Code resolvedCode(const ColorTheme::Code &code, bool dark);
ColorTheme::Chrome resolvedChrome(const ColorTheme::Chrome &chrome, bool dark);
QColor inAppearance(const ThemeColor &color, bool dark);

// The same, as plain colours ready for a painter.
CodeColors<QColor> codeIn(const ColorTheme::Code &code, ColorScheme scheme);
ChromeColors<QColor> chromeIn(const ColorTheme::Chrome &chrome, ColorScheme scheme);
