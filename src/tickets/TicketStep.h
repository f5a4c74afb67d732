// The steps a ticket can be worked in, in the order the catalogue shows them. Each has a stored
// number that never changes, so saved sessions and chains read back whatever order the catalogue
// takes later.
#pragma once

#include <QString>

#include <array>
#include <optional>

enum class TicketStep {
    prepare,
    investigate,
    implement,
    review,
    overengineer,
    fix,
    notify,
    comment,
    runLocally,
};

inline constexpr std::array<TicketStep, 9> allTicketSteps{
    TicketStep::prepare, TicketStep::investigate, TicketStep::implement,
    TicketStep::review,  TicketStep::overengineer, TicketStep::fix,
    TicketStep::notify,  TicketStep::comment,     TicketStep::runLocally,
};

int ticketStepNumber(TicketStep step);
// Only the nine stored numbers name a step; a newer one names none.
std::optional<TicketStep> ticketStepFromNumber(qint64 number);
QString ticketStepTitle(TicketStep step);
// The digit that runs the step on the ticket page: its place in the catalogue, "1" to "9", so Fix
// has "6" although its stored number is 9.
QString ticketStepKeyLabel(TicketStep step);
// What the step does, in one line, for the panel where the user picks the agent: `agent` is the
// picked agent's name and `key` the ticket's.
QString ticketStepSubtitle(TicketStep step, const QString &agent, const QString &key);
// The name of the step's symbol.
QString ticketStepSymbol(TicketStep step);
// Investigate, review and overengineer only read, so each may run in an agent of its own; every
// other step works in the ticket session.
bool ticketStepRunsInOwnAgent(TicketStep step);
