// The nearest scroll area that a widget scrolls in, through any widgets between it and the area's
// viewport; none for a widget that no scroll area holds.
#pragma once

class QAbstractScrollArea;
class QWidget;

QAbstractScrollArea *enclosingScrollArea(const QWidget *widget);
