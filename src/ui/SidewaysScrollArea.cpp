/*
 * Turns vertical wheel movement into horizontal scrolling, and leaves sideways turns, rows that
 * fit and turns at an end to other handlers.
 */
#include "ui/SidewaysScrollArea.h"

#include <QScrollBar>
#include <QWheelEvent>

void SidewaysScrollArea::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    QScrollBar *bar = horizontalScrollBar();
    if (delta.x() != 0 || delta.y() == 0 || bar->maximum() == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const bool towardsStart = delta.y() > 0;
    if ((towardsStart && bar->value() == bar->minimum()) || (!towardsStart && bar->value() == bar->maximum())) {
        // An ignored wheel event travels on to the parent widget.
        event->ignore();
        return;
    }
    // One notch of the wheel (120) moves the row by 60 points.
    bar->setValue(bar->value() - delta.y() / 2);
    event->accept();
}
