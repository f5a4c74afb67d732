/*
 * Lists a region's tab stops from the window's focus chain, and links a list of widgets pair by
 * pair into a new order.
 */
#include "ui/TabOrder.h"

#include <QWidget>

#include <algorithm>

QList<QWidget *> tabStopsIn(const QWidget *region)
{
    QList<QWidget *> stops;
    QWidget *start = region->window();
    // The chain is a ring: the walk ends on returning to the window, which is never listed itself.
    for (QWidget *widget = start->nextInFocusChain(); widget != start; widget = widget->nextInFocusChain()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !region->isAncestorOf(widget))
            continue;
        // Looks only at stops already placed, so a proxying parent must precede its children in
        // the chain.
        const bool carried = std::ranges::any_of(stops, [widget](const QWidget *placed) {
            const QWidget *proxy = placed->focusProxy();
            return proxy && placed->isAncestorOf(proxy) && placed->isAncestorOf(widget);
        });
        if (!carried)
            stops.append(widget);
    }
    return stops;
}

void chainTabs(const QList<QWidget *> &order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
