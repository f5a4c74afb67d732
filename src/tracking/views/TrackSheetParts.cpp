/*
 * Paints a footer band in the theme's strip colour with a hairline along its top edge; callers
 * fill its row. Colours are read at each paint.
 */
#include "tracking/views/TrackSheetParts.h"

#include <QHBoxLayout>
#include <QPainter>

StripBar::StripBar(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(24, 12, 24, 14);
    m_row->setSpacing(10);
    followTheme(this);
}

void StripBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().strip);
    painter.setPen(currentChrome().hairline);
    painter.drawLine(rect().topLeft(), rect().topRight());
}

#include "moc_TrackSheetParts.cpp"
