// The frame of a page that reads top to bottom: its ground, and a column centred on it that scrolls.
#pragma once

#include <QMargins>
#include <QWidget>

class QLayout;
class QScrollArea;

// The ground of a page: the surface colour from edge to edge.
class SurfacePage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// `column` on the page's ground, centred, at most `maxWidth` wide inside `margins`, in a scroll area
// that moves only up and down. `scroll` is the area to fill when the page keeps one, else one is made.
QScrollArea *centredScrollingColumn(QLayout *column, int maxWidth, const QMargins &margins,
                                    QScrollArea *scroll = nullptr);

// `content` in a frameless scroll area that moves only up and down and draws no background of its
// own, so that whatever lies behind it shows through.
QScrollArea *plainScrollArea(QWidget *content);
