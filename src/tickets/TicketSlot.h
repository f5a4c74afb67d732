// One place of a ticket's steps bar: a step, whether it is suggested, shown, dimmed or cannot run,
// and the sentence that says why.
#pragma once

#include "tickets/TicketStep.h"

#include <QString>

struct TicketSlot {
    enum class State {
        suggested,
        shown,
        dimmed,
        unavailable,
    };

    TicketStep step = TicketStep::prepare;
    State state = State::shown;
    QString reason;

    bool operator==(const TicketSlot &) const = default;
};
