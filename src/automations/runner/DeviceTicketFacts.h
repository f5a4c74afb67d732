// What the device relay's records say of a ticket that its tabs do not know: the ticket's title, from
// the user's pins or an automation's runs, and the name of the saved chain it runs.
#pragma once

#include "agents/store/SharedAgentSessions.h"

#include <QList>
#include <QString>

#include <vector>

struct Automation;
struct WorkPin;
class AutomationsStore;
class TicketWorkflow;
class WorkPinsStore;

namespace DeviceTicketFacts {

// The title of the first pin of the ticket; else of the first run of the ticket among the automations
// whose list reads the ticket's connection, in their stored order; else the empty text.
QString ticketTitle(const QList<WorkPin> &pins, const std::vector<Automation> &automations, const TicketRef &ticket);

// Reads the stores afresh at every call; a store that went answers nothing.
SharedTicketFacts of(WorkPinsStore &pins, AutomationsStore &automations, TicketWorkflow &workflow);

} // namespace DeviceTicketFacts
