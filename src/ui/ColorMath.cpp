/*
 * Parses hex colours, converts to and from QColor, and does the mixing, luminance and contrast
 * arithmetic. Parsing shifts digits from hexDigit into one 32-bit value. Contrast correction walks
 * a colour toward a target with mix and tests each candidate with contrastRatio, which rests on
 * luminance and linearised. Nothing here keeps state between calls.
 */
#include "ui/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<int> hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return std::nullopt;
}

double linearised(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

SrgbColor SrgbColor::fromQColor(const QColor &color)
{
    const QColor srgb = color.toRgb();
    return {srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()};
}

QColor SrgbColor::toQColor() const
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

std::optional<SrgbColor> hexColor(QStringView text)
{
    if ((text.size() != 7 && text.size() != 9) || text.front() != u'#')
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : text.mid(1)) {
        const std::optional<int> digit = hexDigit(c);
        if (!digit)
            return std::nullopt;
        // Each digit pushes the earlier ones up four bits, so "#102030" gives 0x102030 here and
        // 0x102030FF once the opaque alpha is appended below.
        value = value << 4 | quint32(*digit);
    }
    if (text.size() == 7)
        value = value << 8 | 0xFF;
    return SrgbColor{((value >> 24) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0,
                     ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

SrgbColor hexColorOrClear(QStringView text)
{
    return hexColor(text).value_or(SrgbColor::clear());
}

SrgbColor mix(const SrgbColor &a, const SrgbColor &b, double t)
{
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
            a.alpha + (b.alpha - a.alpha) * t};
}

double luminance(const SrgbColor &color)
{
    return 0.2126 * linearised(color.red) + 0.7152 * linearised(color.green) + 0.0722 * linearised(color.blue);
}

double contrastRatio(const SrgbColor &a, const SrgbColor &b)
{
    // Values, not std::minmax of two temporaries, whose references dangle at the semicolon.
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top, so argument order does not matter; white against black gives
    // 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

SrgbColor ensureContrast(const SrgbColor &color, const SrgbColor &background, const SrgbColor &target,
                         double minimumRatio)
{
    constexpr int kSteps = 20;
    for (int k = 0; k <= kSteps; ++k) {
        // Step 0 is the colour itself, so one that already has enough contrast comes back
        // unchanged.
        const SrgbColor candidate = mix(color, target, double(k) / kSteps);
        if (contrastRatio(candidate, background) >= minimumRatio)
            return candidate;
    }
    return target;
}

SrgbColor flattened(const SrgbColor &color, const SrgbColor &ground)
{
    if (color.alpha >= 1)
        return color;
    // An alpha of 0.25 goes a quarter of the way from ground to colour; opaque() keeps the
    // result's alpha at 1 over an opaque ground.
    return mix(ground, color.opaque(), color.alpha);
}
