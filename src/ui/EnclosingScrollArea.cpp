/*
 * Climbs from the parent until a widget is its own parent's viewport, so widgets beside the
 * viewport, such as scroll bars, do not count.
 */
#include "ui/EnclosingScrollArea.h"

#include <QAbstractScrollArea>

QAbstractScrollArea *enclosingScrollArea(const QWidget *widget)
{
    for (QWidget *holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(holder->parentWidget()); area && area->viewport() == holder)
            return area;
    }
    return nullptr;
}
