// A row that scrolls sideways and shows no scroll bar to drag, so a mouse wheel, which turns
// vertically, scrolls it too. At the end the wheel turns towards, the turn goes on to the page around
// the row, so that a page which scrolls as a whole is not held up under the pointer.
#pragma once

#include <QScrollArea>

class SidewaysScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
