/*
 * Sizes and paints a push button whose content is a picture, a gap of 6 and a text. contentWidth()
 * is the common measure of that content: sizeHint() adds the padding to it and paintEvent()
 * centres by it, so a change to what is drawn has to reach it too. The enter and leave events keep
 * a hover flag that painting turns into the look's colours.
 */
#include "repositories/PictureButton.h"

#include "ui/FocusRing.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

PictureButton::PictureButton(const QString &text, Picture picture, ButtonKind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_picture(std::move(picture))
    , m_kind(kind)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    const ButtonLook look = buttonLook(kind, false);
    setFont(MireloFont::ui(look.fontSize, look.weight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

void PictureButton::setFillsWidth(bool fills)
{
    m_fills = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

qreal PictureButton::contentWidth() const
{
    return m_picture.size + gap + QFontMetricsF(font()).horizontalAdvance(text());
}

QSize PictureButton::sizeHint() const
{
    const ButtonLook look = buttonLook(m_kind, false);
    // Rounding up keeps the last glyph from being cut: a picture of 16, the gap of 6, a text of
    // 50.3 and a padding of, say, 12 on both sides make 96.3, so the hint is 97.
    return {int(std::ceil(contentWidth() + 2 * look.padding)), int(buttonHeight)};
}

QSize PictureButton::minimumSizeHint() const
{
    // A filling button may shrink to a 28 by 28 square, and its text is then elided.
    return m_fills ? QSize(int(buttonHeight), int(buttonHeight)) : sizeHint();
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(buttonOpacity(isEnabled(), isDown()));
    // The flag can still be set when the button is disabled under the pointer, hence the second
    // condition.
    const ButtonLook look = buttonLook(m_kind, m_hovering && isEnabled());
    paintBox(painter, rect(), look.radius, {look.fill, m_kind == ButtonKind::secondary ? look.border : Qt::transparent});

    const QRectF content = QRectF(rect()).adjusted(look.padding, 0, -look.padding, 0);
    // In a box narrower than the content the offset would be negative; the maximum holds the
    // picture at the padding and leaves the shortening to the text.
    const qreal left = m_fills ? content.left() : content.left() + std::max(0.0, (content.width() - contentWidth()) / 2);
    const QRectF square(left, (height() - m_picture.size) / 2, m_picture.size, m_picture.size);
    // An image takes precedence over a symbol. The question mark stands in when both names are
    // empty or when the image cannot be painted.
    if (!m_picture.image.isEmpty() || m_picture.symbol.isEmpty()) {
        if (m_picture.image.isEmpty() || !paintImage(painter, m_picture.image, square))
            paintSymbol(painter, QStringLiteral("questionmark"), square, currentChrome().muted);
    } else {
        paintSymbol(painter, m_picture.symbol, square, look.text);
    }

    const QRectF textRect(square.right() + gap, 0, content.right() - square.right() - gap, height());
    const QFontMetricsF metrics(font());
    painter.setPen(look.text);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textRect.width() + 0.5));
    paintFocusRing(painter, this, rect(), look.radius);
}

void PictureButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

#include "moc_PictureButton.cpp"
