/*
 * Decides whether a control shows the keyboard focus, picks a ring colour for the current theme
 * and strokes the ring. paintFocusRing asks showsFocusRing first, so a control can call it on each
 * paint, and the colour is worked out afresh whenever a ring is drawn.
 */
#include "ui/FocusRing.h"

#include "ui/ColorMath.h"
#include "ui/Theming.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

bool showsFocusRing(const QWidget *widget)
{
    // Qt sets this attribute on the window, not on the widget that takes the focus.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor focusRingColor()
{
    const ChromeColors<QColor> &chrome = currentChrome();
    const SrgbColor ground = SrgbColor::fromQColor(chrome.ground).opaque();
    const SrgbColor ink = flattened(SrgbColor::fromQColor(chrome.ink), ground);
    SrgbColor ring = flattened(SrgbColor::fromQColor(chrome.accent), ground);
    // Each step toward the ink only adds contrast against the grounds already passed, which all lie
    // on the other side of the ink.
    for (const QColor &under : {chrome.ground, chrome.surface, chrome.raised, chrome.sidebar, chrome.strip})
        ring = ensureContrast(ring, flattened(SrgbColor::fromQColor(under), ground), ink, focusRingContrast);
    return ring.toQColor();
}

void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &box, qreal radius)
{
    if (!showsFocusRing(widget))
        return;
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(), focusRingWidth));
    // The pen straddles its path, so half its width keeps the stroke inside: with width 2 the path
    // moves in by 1, and a radius of 6 becomes 5.
    const qreal inset = focusRingWidth / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max<qreal>(radius - inset, 0),
                            std::max<qreal>(radius - inset, 0));
    painter.restore();
}
