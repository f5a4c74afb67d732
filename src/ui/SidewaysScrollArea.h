// A row that scrolls sideways and shows no scroll bar to drag, so a mouse wheel, which turns
// vertically, scrolls it too.
#pragma once

#include <QScrollArea>

class SidewaysScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
