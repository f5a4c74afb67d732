#pragma once

#include <QRegion>
#include <QTransform>

#include <functional>

class QBackingStore;
class QPainter;
class QWidget;

// Paints part of a widget into its window's backing store and shows it on the window at once,
// as the repaint manager would, without its bookkeeping: no paint event is sent, and no other
// widget is painted. A key's echo takes the shortest way to the window so. Only where the widget
// alone shows the region: no other widget covers any of it, the widget has no window of its own
// and its window is a plain raster one.
class BackingStorePainter
{
public:
    explicit BackingStorePainter(QWidget &widget);

    // Paints `region` of the widget through `paint`, given a painter on the backing store clipped
    // to the region and the transform from the widget's coordinates to the painter's, then shows
    // it. False, having painted nothing, where the repaint manager must paint it instead.
    bool paintNow(const QRegion &region, const std::function<void(QPainter &, const QTransform &)> &paint);

private:
    QBackingStore *storeShowingAlone(const QRect &bounds) const;
    bool isUncovered(const QRect &bounds) const;

    QWidget &m_widget;
};
