// Colour arithmetic of the derived themes: sRGB components from 0 to 1, kept as doubles so that
// contrast corrections step exactly and only the final colours are rounded into QColor.
#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

struct SrgbColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static SrgbColor clear() { return {}; }
    static SrgbColor fromQColor(const QColor &color);
    QColor toQColor() const;
    SrgbColor opaque() const { return {red, green, blue, 1}; }

    bool operator==(const SrgbColor &) const = default;
};

// "#RRGGBB" or "#RRGGBBAA"; nothing for any other text, the three-digit form included.
std::optional<SrgbColor> hexColor(QStringView text);
// hexColor, or the clear colour where the text is not a colour.
SrgbColor hexColorOrClear(QStringView text);

// `a` moved the fraction `t` of the way to `b`, alpha included.
SrgbColor mix(const SrgbColor &a, const SrgbColor &b, double t);

// WCAG 2 relative luminance; alpha is ignored.
double luminance(const SrgbColor &color);
double contrastRatio(const SrgbColor &a, const SrgbColor &b);

inline constexpr double kMinimumContrast = 4.5;

// Moves `color` toward `target` in twenty steps until it reaches `minimumRatio` against
// `background`; the target itself when no step does.
SrgbColor ensureContrast(const SrgbColor &color, const SrgbColor &background, const SrgbColor &target,
                         double minimumRatio);

// The colour composited over an opaque `ground`; an opaque colour is returned unchanged.
SrgbColor flattened(const SrgbColor &color, const SrgbColor &ground);
