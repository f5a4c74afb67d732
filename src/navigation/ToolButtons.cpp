/*
 * Draws the edge buttons by hand from the current theme's colours and tracks the state those
 * colours depend on. Enter and leave events set a hover flag and ask for a repaint; painting then
 * asks backgroundNow() for the fill and lays the focus ring on last. Only ToolbarWidgetButton also
 * keeps a pressed flag of its own, and it alone is made of child widgets, which is why it dims
 * differently when disabled.
 */
#include "navigation/ToolButtons.h"

#include "ui/ChoiceButtons.h"
#include "ui/FocusRing.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

QColor hoverTint(bool pressed)
{
    QColor tint = currentChrome().ink;
    tint.setAlphaF(pressed ? 0.14 : 0.09);
    return tint;
}

ToolButton::ToolButton(const QString &symbol, qreal side, qreal symbolSize, qreal radius, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_side(side)
    , m_symbolSize(symbolSize)
    , m_radius(radius)
{
    pressChoiceButtonsOfClass(QLatin1StringView("ToolButton"));
    // Called from the constructor, so this is ToolButton's own sizeHint(), whatever a subclass
    // overrides; it needs m_side, which is set by now.
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    // Reached with Tab; a click leaves the focus where the user was typing.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    followTheme(this);
}

void ToolButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

QColor ToolButton::backgroundNow() const
{
    // On wins over hover: a button that is on keeps the same background under the pointer.
    if (m_on)
        return currentChrome().toolOn;
    if (m_hovering)
        return hoverTint();
    return Qt::transparent;
}

QColor ToolButton::symbolColorNow() const
{
    return m_on || m_hovering ? currentChrome().ink : currentChrome().ink2;
}

QSize ToolButton::sizeHint() const
{
    return QSizeF(m_side, m_side).toSize();
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_side, m_side);
    paintBox(painter, box, m_radius, {.fill = backgroundNow()});
    // Centres the symbol: with a side of 26 and a symbol of 12, the box starts at 13 - 6 = 7 in
    // both directions.
    const QRectF symbolBox(box.center() - QPointF(m_symbolSize / 2, m_symbolSize / 2), QSizeF(m_symbolSize, m_symbolSize));
    paintSymbol(painter, m_symbol, symbolBox, symbolColorNow());
    // After the symbol, so a badge covers it, and before the focus ring, which stays on top. The
    // overlay gets the same painter, so state it changes and does not restore carries over to the
    // ring.
    paintOverlay(painter);
    paintFocusRing(painter, this, box, m_radius);
}

void ToolButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

SidebarIconButton::SidebarIconButton(const QString &symbol, const QString &help, QWidget *parent)
    : ToolButton(symbol, 26, 12, 6, parent)
{
    setToolTip(help);
    setAccessibleName(help);
}

ToolbarWidgetButton::ToolbarWidgetButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_label(new QHBoxLayout(this))
{
    m_label->setContentsMargins(8, 0, 8, 0);
    m_label->setSpacing(0);
    setFixedHeight(30);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    followTheme(this);
}

void ToolbarWidgetButton::addToLabel(QWidget *widget, int stretch)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->addWidget(widget, stretch, Qt::AlignVCenter);
}

QColor ToolbarWidgetButton::backgroundNow() const
{
    // isDown() covers a press from the keyboard, which does not pass through the mouse handlers
    // that set m_pressing.
    if (m_pressing || isDown())
        return hoverTint(true);
    if (m_hovering)
        return hoverTint();
    return Qt::transparent;
}

void ToolbarWidgetButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), 7, {.fill = backgroundNow()});
    paintFocusRing(painter, this, QRectF(rect()), 7);
}

void ToolbarWidgetButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarWidgetButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolbarWidgetButton::mousePressEvent(QMouseEvent *event)
{
    QAbstractButton::mousePressEvent(event);
    // Asked after the base class has handled the press: a button other than the left one does not
    // put it down, and so gets no tint.
    setPressing(isDown());
}

void ToolbarWidgetButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared first: the click may rebuild what the button stands in.
    setPressing(false);
    QAbstractButton::mouseReleaseEvent(event);
}

void ToolbarWidgetButton::setPressing(bool pressing)
{
    if (m_pressing == pressing)
        return;
    m_pressing = pressing;
    update();
}

void ToolbarWidgetButton::changeEvent(QEvent *event)
{
    // The label is made of child widgets, so the dimming is an effect over the whole button.
    if (event->type() == QEvent::EnabledChange) {
        // A disabled widget receives no mouse release, so a press under way would otherwise leave
        // its tint behind.
        setPressing(false);
        if (isEnabled()) {
            // The widget owns its effect: setting null deletes the one installed, and setting
            // another replaces it.
            setGraphicsEffect(nullptr);
        } else {
            auto *dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(opacityNow());
            setGraphicsEffect(dim);
        }
    }
    QAbstractButton::changeEvent(event);
}

ToolbarIconButton::ToolbarIconButton(const QString &symbol, const QString &help, const QString &accessibleName,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setToolTip(help);
    setAccessibleName(accessibleName);
    setFixedSize(30, 30);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    followTheme(this);
}

QColor ToolbarIconButton::backgroundNow() const
{
    // Hover comes first, so a press from the keyboard draws no tint while the pointer is
    // elsewhere.
    if (!m_hovering)
        return Qt::transparent;
    return hoverTint(isDown());
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The button paints everything itself and has no child widgets, so the painter's opacity dims
    // all of it without a graphics effect.
    painter.setOpacity(opacityNow());
    paintBox(painter, QRectF(rect()), 7, {.fill = backgroundNow()});
    // Centred in the 30-point square: (30 - 14) / 2 = 8.
    const QRectF symbolBox(QPointF(8, 8), QSizeF(14, 14));
    paintSymbol(painter, m_symbol, symbolBox, m_hovering ? currentChrome().ink : currentChrome().ink2);
    paintFocusRing(painter, this, QRectF(rect()), 7);
}

void ToolbarIconButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarIconButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

#include "moc_ToolButtons.cpp"
