// The ground of a work page: the surface colour from edge to edge, under a scrolling column.
#pragma once

#include "ui/Theming.h"

#include <QPainter>
#include <QWidget>

class SurfacePage : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), currentChrome().surface);
    }
};
