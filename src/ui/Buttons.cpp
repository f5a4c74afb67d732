/*
 * Sizes and draws the push buttons and links by hand on top of QAbstractButton, which handles the
 * clicks and keys. `buttonLook` turns a kind and its hover state into measures and colours, and
 * both the size hint and the paint event read it, so a label is drawn with the padding it was
 * measured for. Enter and leave events only record the pointer and ask for a repaint. A link with
 * an address also gets its own accessible interface, from a factory that must be installed before
 * the link is named.
 */
#include "ui/FocusRing.h"
#include "ui/Buttons.h"

#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kDisabledOpacity = 0.45;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with an opacity
// of 0.06 ends at 0.03.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A link button to an outside address, as a screen reader meets the links of a text: its address as
// its value, pressed to follow it.
class AccessibleAddressLink : public QAccessibleWidget
{
public:
    explicit AccessibleAddressLink(LinkButton *link)
        : QAccessibleWidget(link, QAccessible::Link)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return link()->address().toString(QUrl::FullyEncoded);
        // The base class knows nothing of a button's text, so an unnamed link has to supply it
        // here.
        if (kind == QAccessible::Name && link()->accessibleName().isEmpty())
            return link()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Reached by Tab even where the page, not the window, moves the focus to it.
        state.focusable = true;
        state.linked = true;
        return state;
    }

    // Both actions are offered whatever the link's state; `doAction` is what ignores them on a
    // disabled link.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    void doAction(const QString &action) override
    {
        if (!link()->isEnabled())
            return;
        // Goes through `click()`, so that assistive technology sets off the same signals as the
        // mouse does.
        if (action == pressAction())
            link()->click();
        else if (action == setFocusAction())
            link()->setFocus(Qt::OtherFocusReason);
    }

private:
    // The cast holds because the constructor accepts nothing but a LinkButton.
    LinkButton *link() const { return static_cast<LinkButton *>(widget()); }
};

// Asked while the button is still being made, which is why the address comes with the constructor.
QAccessibleInterface *addressLinkAccessible(const QString &className, QObject *object)
{
    // Qt asks with the object's own class name first and then with those of its base classes, so a
    // class derived from LinkButton is answered when its base's turn comes.
    if (className != QLatin1StringView("LinkButton"))
        return nullptr;
    // A link without an address gets null here and so keeps Qt's ordinary button interface.
    auto *link = qobject_cast<LinkButton *>(object);
    return link && !link->address().isEmpty() ? new AccessibleAddressLink(link) : nullptr;
}

} // namespace

ButtonLook buttonLook(ButtonKind kind, bool hovered)
{
    const ChromeColors<QColor> &c = currentChrome();
    // The values follow the field order of ButtonLook: font size, weight, radius, padding, text,
    // fill, border. The switch has no default, so a compiler can warn when a new kind is left out.
    // Hovering changes the fill alone, never a measure, so a button does not change size under the
    // pointer.
    switch (kind) {
    case ButtonKind::primary:
        return {13, QFont::Medium, 7, 12, c.onPrimary, hovered ? withOpacity(c.primary, 0.88) : c.primary, Qt::transparent};
    case ButtonKind::secondary:
        return {13, QFont::Normal, 7, 12, c.ink, hovered ? withOpacity(c.ink, 0.06) : QColor(Qt::transparent),
                c.controlBorder};
    // This kind looks the same hovered or not.
    case ButtonKind::destructive:
        return {13, QFont::Normal, 7, 12, c.onDanger, c.dangerFill, Qt::transparent};
    case ButtonKind::quiet:
        return {13, QFont::Normal, 7, 12, c.ink2, hovered ? withOpacity(c.ink, 0.06) : QColor(Qt::transparent),
                Qt::transparent};
    case ButtonKind::quietDestructive:
        return {13, QFont::Normal, 7, 12, c.danger, hovered ? c.dangerHover : QColor(Qt::transparent), Qt::transparent};
    case ButtonKind::toolbar:
        return {12.5, QFont::Normal, 6, 8, c.ink2, hovered ? withOpacity(c.ink, 0.09) : QColor(Qt::transparent),
                Qt::transparent};
    }
    return {};
}

qreal buttonOpacity(bool enabled, bool pressed, qreal pressedOpacity)
{
    // Disabled comes first: a button that is both disabled and held down is drawn at 0.45, not at
    // the pressed opacity.
    if (!enabled)
        return kDisabledOpacity;
    return pressed ? pressedOpacity : 1.0;
}

StyledButton::StyledButton(const QString &text, ButtonKind kind, qreal height, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_height(height)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    setKind(kind);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTheme(this);
}

void StyledButton::setText(const QString &text)
{
    // Compared before the title changes, since the old title is gone afterwards. A button titled
    // and named "Run" takes "Stop" as both; one named "Run all checks" keeps that name. During
    // construction both are empty and therefore equal. The base's `setText` is not virtual, so a
    // call through a QAbstractButton pointer changes the title without this step.
    const bool namedByTitle = accessibleName() == QAbstractButton::text();
    QAbstractButton::setText(text);
    if (namedByTitle)
        setAccessibleName(text);
}

void StyledButton::setKind(ButtonKind kind)
{
    m_kind = kind;
    // Font size and weight do not depend on hovering, so the resting look is enough. The new font
    // can change the button's width, hence the geometry update.
    const ButtonLook look = buttonLook(kind, false);
    setFont(MireloFont::ui(look.fontSize, look.weight));
    updateGeometry();
    update();
}

void StyledButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // The tooltip is copied from the title at this moment, so the title has to be set before the
    // symbol.
    setToolTip(text());
    updateGeometry();
    update();
}

bool StyledButton::hovered() const
{
    // The pointer is tracked while the button is disabled too, so enabling it under a resting
    // pointer shows the hover fill without a new enter event.
    return m_hovering && isEnabled();
}

QSize StyledButton::sizeHint() const
{
    const ButtonLook look = buttonLook(m_kind, false);
    // A symbol takes a square of the font size in place of the text. At height 28 and padding 12,
    // a text of 50.3 gives ceil(74.3) = 75 wide, and a symbol of 13 gives 37. The height is the
    // lower bound of the width.
    const qreal content = m_symbol.isEmpty() ? QFontMetricsF(font()).horizontalAdvance(text()) : look.fontSize;
    const int side = int(std::ceil(m_height));
    return {std::max(side, int(std::ceil(content + 2 * look.padding))), side};
}

// A titled button keeps its title whole, as a push button does: what shares its row gives way around it.
QSize StyledButton::minimumSizeHint() const
{
    return sizeHint();
}

void StyledButton::setDangerLabel(bool danger)
{
    m_dangerLabel = danger;
    update();
}

void StyledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(buttonOpacity(isEnabled(), isDown()));
    ButtonLook look = buttonLook(m_kind, hovered());
    // Applied after the look is chosen and before anything is drawn, so it colours a symbol as
    // well as a text.
    if (m_dangerLabel)
        look.text = currentChrome().danger;
    paintBox(painter, rect(), look.radius, {look.fill, m_kind == ButtonKind::secondary ? look.border : Qt::transparent});
    const QRectF content = QRectF(rect()).adjusted(look.padding, 0, -look.padding, 0);
    if (!m_symbol.isEmpty()) {
        const QRectF symbolRect(content.center() - QPointF(look.fontSize / 2, look.fontSize / 2),
                                QSizeF(look.fontSize, look.fontSize));
        paintSymbol(painter, m_symbol, symbolRect, look.text);
        paintFocusRing(painter, this, rect(), look.radius);
        return;
    }
    painter.setPen(look.text);
    // Shortened only when the label really does not fit: sizeHint rounds its width up.
    const QFontMetricsF metrics(font());
    // The half unit of tolerance keeps a rounding difference from putting an ellipsis into a label
    // that fits.
    const QString shown = metrics.horizontalAdvance(text()) <= content.width() + 0.5
        ? text()
        : metrics.elidedText(text(), Qt::ElideRight, content.width());
    // Centred in the whole button, not in the padded area, so a text that used the tolerance is
    // not clipped. Mnemonics are not asked for, so an ampersand is drawn as it stands.
    painter.drawText(QRectF(rect()), Qt::AlignCenter, shown);
    paintFocusRing(painter, this, rect(), look.radius);
}

void StyledButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

LinkButton::LinkButton(const QString &text, QWidget *parent)
    : LinkButton(text, QUrl(), parent)
{
}

LinkButton::LinkButton(const QString &text, QUrl address, QWidget *parent)
    : QAbstractButton(parent)
    , m_address(std::move(address))
{
    // Must run before the link is named, and the address must be set by then: the factory reads it
    // to decide which interface the link gets.
    static const bool installed = [] {
        QAccessible::installFactory(addressLinkAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    followTheme(this);
}

QSize LinkButton::sizeHint() const
{
    // The size is the text's own, with no padding, so that a link sits in a line of text.
    return {fontMetrics().horizontalAdvance(text()) + 1, fontMetrics().height()};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(buttonOpacity(isEnabled(), isDown(), 0.7));
    // The hover colour shows on a disabled link too: only its opacity says it is disabled.
    painter.setPen(m_hovering ? currentChrome().accentHover : currentChrome().accent);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    paintFocusRing(painter, this, rect(), 3);
}

void LinkButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

#include "moc_Buttons.cpp"
