/*
 * A click only asks the store to toggle the pin. The text and tooltip change in follow(), which
 * reads the store again when savedChanged arrives, so the button holds no pinned state of its own.
 */
#include "work/widgets/PinTicketButton.h"

#include "ui/PlainLabel.h"

PinTicketButton::PinTicketButton(WorkPinsStore &pins, WorkPin pin, bool iconOnly, QWidget *parent)
    : StyledButton(QStringLiteral("Pin"), ButtonKind::secondary, 24, parent)
    , m_pins(pins)
    , m_pin(std::move(pin))
    , m_iconOnly(iconOnly)
{
    connect(this, &QAbstractButton::clicked, this, [this] { m_pins.toggle(m_pin); });
    connect(&m_pins, &WorkPinsStore::savedChanged, this, &PinTicketButton::follow);
    // The state at construction comes with no signal.
    follow();
}

void PinTicketButton::follow()
{
    const bool pinned = m_pins.isPinned(m_pin);
    setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    if (m_iconOnly)
        setSymbol(QStringLiteral("pin"));
    // The key comes from the tracker: a tooltip has no plain-text switch of its own.
    setToolTip(plainToolTip(pinned ? QStringLiteral("Remove %1 from Work").arg(m_pin.key)
                                   : QStringLiteral("Show %1 under Work").arg(m_pin.key)));
    // The two words differ in width, so the layout must ask for the size again.
    updateGeometry();
    update();
}

#include "moc_PinTicketButton.cpp"
