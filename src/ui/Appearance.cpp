/*
 * Tells dark from light by comparing lightness of window and text; equal values count as light.
 */
#include "ui/Appearance.h"

#include <QPalette>

bool isDarkAppearance(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}
