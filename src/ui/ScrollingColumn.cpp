#include "ui/ScrollingColumn.h"

#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

void SurfacePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

QScrollArea *centredScrollingColumn(QLayout *column, int maxWidth, const QMargins &margins, QScrollArea *scroll)
{
    if (!scroll)
        scroll = new QScrollArea;
    // The column's controls take the focus, and the area scrolls each into sight; the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new SurfacePage;
    auto *centred = new QHBoxLayout(content);
    centred->setContentsMargins(margins);
    auto *holder = new QWidget;
    holder->setMaximumWidth(maxWidth);
    holder->setLayout(column);
    column->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(holder, maxWidth);
    centred->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

#include "moc_ScrollingColumn.cpp"

QScrollArea *plainScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}
