#include "terminal/views/BackingStorePainter.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cmath>

BackingStorePainter::BackingStorePainter(QWidget &widget)
    : m_widget(widget)
{
}

bool BackingStorePainter::paintNow(const QRegion &region,
                                   const std::function<void(QPainter &, const QTransform &)> &paint)
{
    QBackingStore *store = region.isEmpty() ? nullptr : storeShowingAlone(region.boundingRect());
    if (!store)
        return false;
    QWidget *top = m_widget.window();
    QWindow *window = top->windowHandle();
    const QPoint offset = m_widget.mapTo(top, QPoint());
    const QRegion inWindow = region.translated(offset);
    store->beginPaint(inWindow);
    QPaintDevice *device = store->paintDevice();
    // The clip a paint event's painter has, in device pixels: the painting may set and drop
    // clips of its own within it.
    QPaintEngine *engine = device->paintEngine();
    const double ratio = window->devicePixelRatio();
    engine->setSystemClip(QTransform::fromScale(ratio, ratio).map(inWindow));
    {
        QPainter painter(device);
        paint(painter, QTransform::fromTranslate(offset.x(), offset.y()));
    }
    engine->setSystemClip(QRegion());
    store->endPaint();
    store->flush(inWindow, window);
    return true;
}

QBackingStore *BackingStorePainter::storeShowingAlone(const QRect &bounds) const
{
    if (!m_widget.isVisible() || !m_widget.updatesEnabled())
        return nullptr;
    QWidget *top = m_widget.window();
    const QWindow *window = top->windowHandle();
    // A widget with a window of its own, or inside one, is flushed to that window; a translucent
    // window is cleared where it is painted, and one that composes widgets on the GPU is not flushed
    // from the backing store alone.
    if (!window || !window->isExposed() || window->surfaceType() != QSurface::RasterSurface
        || window->format().hasAlpha()
        || (&m_widget != top && (m_widget.internalWinId() || m_widget.nativeParentWidget() != top)))
        return nullptr;
    // Whole device pixels only: at a fractional ratio the region's edges fall between them.
    const double ratio = window->devicePixelRatio();
    if (ratio != std::round(ratio))
        return nullptr;
    QBackingStore *store = top->backingStore();
    if (!store || !store->paintDevice() || !store->paintDevice()->paintEngine())
        return nullptr;
    return isUncovered(bounds) ? store : nullptr;
}

bool BackingStorePainter::isUncovered(const QRect &bounds) const
{
    auto shapedOrEffected = [](const QWidget &widget) { return widget.graphicsEffect() || !widget.mask().isEmpty(); };
    if (!m_widget.rect().contains(bounds) || shapedOrEffected(m_widget))
        return false;
    auto covers = [](const QObject *object, const QRect &area) {
        const auto *widget = qobject_cast<const QWidget *>(object);
        return widget && !widget->isWindow() && widget->isVisible() && widget->geometry().intersects(area);
    };
    for (const QObject *child : m_widget.children()) {
        if (covers(child, bounds))
            return false;
    }
    // Up to the window: each parent shows all of the area, and no widget stacked above the one on
    // the way there reaches into it.
    QRect area = bounds;
    for (const QWidget *widget = &m_widget; !widget->isWindow(); widget = widget->parentWidget()) {
        const QWidget *parent = widget->parentWidget();
        area.translate(widget->pos());
        if (!parent->rect().contains(area) || shapedOrEffected(*parent))
            return false;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
            if (covers(siblings.at(i), area))
                return false;
        }
    }
    return true;
}
