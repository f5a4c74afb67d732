// Derives every code, interface and chip colour of a theme from the 26 colour strings of a variant,
// correcting text colours until they read at 4.5:1 against their background.
#pragma once

#include "ui/ColorMath.h"
#include "ui/ColorTheme.h"

using DerivedCode = CodeColors<SrgbColor>;
using DerivedChrome = ChromeColors<SrgbColor>;

DerivedCode deriveCode(const ColorTheme::Variant &variant);
DerivedChrome deriveChrome(const ColorTheme::Variant &variant);

// Merges a light and a dark result; a field whose two colours are equal does not adapt.
ColorTheme::Code dynamicCode(const DerivedCode &light, const DerivedCode &dark);
ColorTheme::Chrome dynamicChrome(const DerivedChrome &light, const DerivedChrome &dark);

// A theme from one or two variants; a missing one takes the other's colours.
ColorTheme makeVariantTheme(const QString &id, const QString &name, std::optional<ColorTheme::Variant> light,
                            std::optional<ColorTheme::Variant> dark);
