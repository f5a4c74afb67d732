#include "shell/Popover.h"

#include "ui/Theming.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

Popover::Popover(int width, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width);
    m_content->setContentsMargins(6, 6, 6, 6);
    m_content->setSpacing(1);
    // The default constraint keeps the fixed width; a minimum-size constraint would replace it with
    // the content's own minimum and draw the panel narrower than asked.
    m_content->setSizeConstraint(QLayout::SetDefaultConstraint);
    followTheme(this);
}

void Popover::openBelow(QWidget *anchor)
{
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    show();
}

void Popover::openBeside(QWidget *anchor)
{
    adjustSize();
    move(anchor->mapToGlobal(QPoint(anchor->width() + 6, anchor->height() - height())));
    show();
}

void Popover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Without a compositor a translucent window's clear pixels show black: the window takes the
    // rounded shape itself, so its corners are the desktop behind it either way.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Every pixel the shape keeps is opaque: a pixel that the rounded box only partly covers would show
    // black where no compositor blends it with the desktop.
    painter.setClipRegion(mask());
    painter.fillRect(rect(), currentChrome().raised);
    paintBox(painter, QRectF(rect()), cornerRadius, {.fill = currentChrome().raised, .border = currentChrome().hairline});
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

#include "moc_Popover.cpp"
