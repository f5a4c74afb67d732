// Whether a control that has the keyboard focus shows it: the kit's ring colour drawn around it.
#pragma once

#include "ui/FocusRing.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

// The pixels of `control` drawn in the ring's colour (within a little of it, for antialiased corners),
// in `area` of it when one is given, its children and what lies over them included.
inline int focusRingPixels(QWidget *control, const QRect &area = QRect(QPoint(0, 0), QSize(-1, -1)))
{
    const QImage image = control->grab(area).toImage();
    const QColor ring = focusRingColor();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                             + std::abs(pixel.blue() - ring.blue())
                         <= 12
                ? 1
                : 0;
        }
    }
    return count;
}

// Whether the ring-coloured pixels of `control` now, with the focus, outnumber those it showed
// without the focus (`unfocused`, from `focusRingPixels`) by a ring's worth: colours of the ring's
// hue elsewhere in the control (a badge, a link) do not count.
inline bool drawsFocusRing(QWidget *control, int unfocused)
{
    return focusRingPixels(control) - unfocused > std::min(control->width(), 160);
}
