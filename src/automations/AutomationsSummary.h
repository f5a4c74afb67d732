// The one line that tells how a workspace's automations stand, with the colours that go with it:
// a ticket whose agent waits for the user, a ticket that runs, a list that cannot be read, how many
// are on and off, or what automations are for. A pure rule over the automations.
#pragma once

#include "automations/Automation.h"
#include "tickets/TicketRef.h"

#include <functional>
#include <optional>

struct AutomationsSummary
{
    // The look of the icon tile, as a chip style of the theme.
    enum class Tile { action, business, failed, mechanical };
    // The colour of the dot before the key, when there is one.
    enum class Dot { accent, business };
    // The colour of the whole line; muted when none.
    enum class Colour { accent, danger };

    std::optional<QString> key;
    QString text;
    Tile tile = Tile::mechanical;
    std::optional<Dot> dot;
    std::optional<Colour> colour;

    bool operator==(const AutomationsSummary &) const = default;

    // "Automations", the key and the text, joined by ", ".
    QString accessibleText() const;

    // `waitsForUser` tells whether the first agent tab of a ticket holds a request for the user.
    static AutomationsSummary of(const std::vector<Automation> &automations,
                                 const std::function<bool(const TicketRef &)> &waitsForUser);
};
