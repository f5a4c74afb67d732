// A ticket's status as the ticket lists show it: a dot and the status name on a tag in the colours of
// the status's category.
#pragma once

#include "ui/ColorTheme.h"

#include <QWidget>

class QFont;
class QPainter;
class QPointF;

// A rounded box in the style's colours holding `label`, led by a dot when asked; the text is cut to
// fit `maxWidth`. Returns the width drawn.
qreal paintTag(QPainter &painter, QPointF centreLeft, const QString &label, const QFont &font, const ChipStyle &style,
               qreal height, qreal padding, qreal radius, bool dot, qreal maxWidth);

class StatusTag : public QWidget
{
    Q_OBJECT
public:
    StatusTag(const QString &name, const QString &category, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_category;
};
