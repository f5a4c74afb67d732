/*
 * Paints a status name on a rounded tag with a leading dot, either through a free function for
 * code that brings its own painter or through a small widget. The widget keeps the name and the
 * category and looks its colours up from the category at each paint. Its size hint and its
 * painting share one font and one set of measures, so the two have to change together.
 */
#include "work/widgets/StatusTag.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "work/widgets/TicketStatus.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal statusTagHeight = 22;
constexpr qreal statusTagPadding = 8;
// The dot's width, 7, and the 6 between it and the text; paintTag() draws the dot with its own
// literal 7.
constexpr qreal statusTagDotSpace = 7 + 6;

QFont statusTagFont()
{
    return MireloFont::ui(11.5, QFont::DemiBold);
}

} // namespace

qreal paintTag(QPainter &painter, QPointF centreLeft, const QString &label, const QFont &font, const ChipStyle &style,
               qreal height, qreal padding, qreal radius, bool dot, qreal maxWidth)
{
    const QFontMetricsF metrics(font);
    const qreal dotSpace = dot ? statusTagDotSpace : 0;
    // The text gets at most what padding and dot leave of maxWidth: 100 wide with padding 8 and a
    // dot gives 100 - 16 - 13 = 71. A shorter label keeps its own width, and the box shrinks with
    // it.
    const qreal textWidth = std::min(metrics.horizontalAdvance(label), maxWidth - 2 * padding - dotSpace);
    const QRectF box(centreLeft.x(), centreLeft.y() - height / 2, 2 * padding + dotSpace + textWidth, height);
    paintBox(painter, box, radius, {style.background, style.border, 1, false});
    qreal x = box.left() + padding;
    if (dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.foreground);
        painter.drawEllipse(QRectF(x, box.center().y() - 3.5, 7, 7));
        x += dotSpace;
    }
    painter.setFont(font);
    painter.setPen(style.foreground);
    painter.drawText(QRectF(x, box.top(), textWidth, height), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(label, Qt::ElideRight, textWidth));
    return box.width();
}

StatusTag::StatusTag(const QString &name, const QString &category, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_category(category)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    followTheme(this);
}

QSize StatusTag::sizeHint() const
{
    const qreal text = QFontMetricsF(statusTagFont()).horizontalAdvance(m_name);
    // Rounded up because a lost fraction would shorten the name: a text 50.3 wide needs 79.3, and
    // a widget of 79 would leave it just 50.
    return {int(std::ceil(2 * statusTagPadding + statusTagDotSpace + text)), int(statusTagHeight)};
}

void StatusTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTag(painter, QPointF(0, height() / 2.0), m_name, statusTagFont(), TicketStatus::categoryColor(m_category),
             statusTagHeight, statusTagPadding, 4, true, width());
}

#include "moc_StatusTag.cpp"
