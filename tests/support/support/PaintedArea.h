// What a scroll area's content paints, and what its window shows: a view that scrolls by a copy
// paints only what comes into sight, and the pixels on screen must still be those of a whole paint.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <utility>

// Records where the widgets inside a scroll area's viewport paint, in the viewport's coordinates.
class PaintedArea : public QObject
{
public:
    explicit PaintedArea(QWidget *viewport)
        : m_viewport(viewport)
    {
        viewport->installEventFilter(this);
        for (QWidget *child : viewport->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    QRegion take() { return std::exchange(m_painted, {}); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            const QRegion region = static_cast<QPaintEvent *>(event)->region();
            m_painted += region.translated(widget->mapTo(m_viewport->window(), QPoint())
                                           - m_viewport->mapTo(m_viewport->window(), QPoint()));
        }
        return false;
    }

private:
    QWidget *m_viewport;
    QRegion m_painted;
};

// What shows on screen: the window's stored pixels, not a fresh rendering.
inline QImage onScreen(QWidget *widget)
{
    const QRect rect(widget->mapTo(widget->window(), QPoint()), widget->size());
    return widget->screen()->grabWindow(widget->window()->winId(), rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
