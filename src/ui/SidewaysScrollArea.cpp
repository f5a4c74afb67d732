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
    // One notch of the wheel (120) moves the row by 60 points.
    bar->setValue(bar->value() - delta.y() / 2);
    event->accept();
}
