// The chain's texts, apart from any widget so that they test alone, and what the chain's views share.
#pragma once

#include "tickets/TicketChain.h"
#include "ui/Theming.h"

#include <QColor>
#include <QString>

class QFont;
class QWidget;

// The colour role of a step's status.
QColor chainStatusColor(const TicketChain::Status &status);

// A label of the chain's views: saved chains carry the person's own names, so it shows plain text.
ThemedLabel *chainText(const QString &text, const QFont &font, ChromeRole role, bool wraps, QWidget *parent);

namespace ChainTexts {
// "Runs", "Done", "Did not run"...; `next` is a waiting step that runs right after the running one.
QString statusWord(const TicketChain::Status &status, bool awaitsApproval, bool next);
// The one line that says where the chain stands.
QString statusLine(const TicketChain &chain, bool awaitsApproval);
// "1 Investigate  →  2 Implement"...
QString numberedSteps(const QList<TicketStep> &steps);
// Carries out a text dropped on the cell at `cell`; whether it was taken.
bool drop(TicketChain &chain, const QString &text, int cell);
// The 1-based number of the slot that holds the step at `step`; past the last step, the number of slots.
int slotNumberOf(const ChainSlots &plan, int step);
} // namespace ChainTexts
