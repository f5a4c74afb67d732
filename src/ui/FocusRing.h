// The keyboard focus ring of the controls that the kit and the window draw themselves: a control
// that Tab reaches must show that it has the focus, in every theme.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

inline constexpr qreal focusRingWidth = 2;
// The ring stands out from whatever a control sits on at least this much (the non-text contrast
// that makes a focus indicator visible).
inline constexpr double focusRingContrast = 3.0;

// True while `widget` holds the focus and the keyboard moved it there: a click draws no ring.
bool showsFocusRing(const QWidget *widget);

// The ring's colour in the current theme: the accent, moved toward the ink until it stands out
// from the window's ground, the surfaces and the raised panels.
QColor focusRingColor();

// Draws the ring just inside `box`, following its corner `radius`, when `widget` shows one.
void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &box, qreal radius);
