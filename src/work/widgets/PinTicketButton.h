// The pin button of a ticket or an issue: "Pin" or "Unpin", following the pins store.
#pragma once

#include "ui/Buttons.h"
#include "work/WorkPins.h"

class PinTicketButton : public StyledButton
{
    Q_OBJECT
public:
    PinTicketButton(WorkPinsStore &pins, WorkPin pin, bool iconOnly, QWidget *parent = nullptr);

private:
    void follow();

    WorkPinsStore &m_pins;
    WorkPin m_pin;
    bool m_iconOnly;
};
