/*
 * Turns the state of a chain into the words and colours that views show, and applies a dropped
 * payload to the chain. Steps are addressed by their flat index over all slots, while the texts
 * speak of slots counted from 1; slotNumberOf translates between the two. The functions keep no
 * state and read the chain afresh on each call, so a view has to ask again after a change.
 */
#include "tickets/views/ChainTexts.h"

#include "tickets/TicketText.h"
#include "ui/Theming.h"

namespace {

using Kind = TicketChain::Status::Kind;
using Colors = ChromeColors<QColor>;

QString countedSteps(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 step") : QStringLiteral("%1 steps").arg(count);
}

} // namespace

QColor chainStatusColor(const TicketChain::Status &status)
{
    // Read on every call, so a repaint after a change of theme picks up the new colours.
    const Colors &chrome = currentChrome();
    switch (status.kind) {
    case Kind::failed:
        return chrome.danger;
    case Kind::running:
        return chrome.accent;
    case Kind::done:
        return chrome.good;
    case Kind::waiting:
    case Kind::stopped:
    case Kind::skipped:
    case Kind::interrupted:
        break;
    }
    return chrome.faint;
}

ThemedLabel *chainText(const QString &text, const QFont &font, ChromeRole role, bool wraps, QWidget *parent)
{
    auto *label = new ThemedLabel(text, font, role, wraps, parent);
    // Qt would otherwise guess the format and could render a text that looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

int ChainTexts::slotNumberOf(const ChainSlots &plan, int step)
{
    // Adds up slot sizes until the sum passes the step. With slots of 1, 2 and 1 steps, step 2 is
    // not below 1 but is below 3, so it lies in slot 2. A step past the end gets the last slot's
    // number, and an empty plan gives 0.
    int first = 0;
    for (int slot = 0; slot < plan.size(); ++slot) {
        first += int(plan.at(slot).size());
        if (step < first)
            return slot + 1;
    }
    return int(plan.size());
}

QString ChainTexts::statusWord(const TicketChain::Status &status, bool awaitsApproval, bool next)
{
    switch (status.kind) {
    case Kind::waiting:
        return next ? QStringLiteral("Next") : QStringLiteral("Waits");
    case Kind::running:
        return awaitsApproval ? QStringLiteral("Waits for approval") : QStringLiteral("Runs");
    case Kind::done:
        return QStringLiteral("Done");
    case Kind::stopped:
        return QStringLiteral("Stopped");
    case Kind::skipped:
        return QStringLiteral("Did not run");
    case Kind::interrupted:
        return QStringLiteral("Mirelo quit");
    case Kind::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

// The first case that fits wins: a running chain, then a failed, stopped or interrupted step, then
// a finished or cut short run, and last a plan without statuses.
QString ChainTexts::statusLine(const TicketChain &chain, bool awaitsApproval)
{
    const ChainSlots &plan = chain.chainSlots();
    const QList<TicketStep> steps = chain.steps();
    const QList<TicketChain::Status> &statuses = chain.statuses();
    const int slotCount = int(plan.size());
    if (const std::optional<int> running = chain.runningIndex()) {
        QString line = QStringLiteral("Slot %1 of %2 ").arg(slotNumberOf(plan, *running)).arg(slotCount)
                       + (awaitsApproval ? QStringLiteral("waits for your approval") : QStringLiteral("runs"));
        if (chain.stopsAfterCurrent())
            line += QStringLiteral(" \u00B7 the chain stops after it");
        return line;
    }
    const auto first = [&](Kind kind) -> std::optional<int> {
        const auto found = std::ranges::find(statuses, kind, &TicketChain::Status::kind);
        return found == statuses.end() ? std::nullopt : std::optional(int(found - statuses.begin()));
    };
    // The index is checked against the steps before the title is read. The failure text is
    // inserted last, so a "%1" or "%2" inside it is not taken for a placeholder.
    if (const std::optional<int> failed = first(Kind::failed); failed && *failed < steps.size())
        return QStringLiteral("%1 in slot %2 stopped the chain: %3")
            .arg(ticketStepTitle(steps.at(*failed)))
            .arg(slotNumberOf(plan, *failed))
            .arg(statuses.at(*failed).failure);
    if (const std::optional<int> stopped = first(Kind::stopped))
        return QStringLiteral("You stopped the chain at slot %1.").arg(slotNumberOf(plan, *stopped));
    if (const std::optional<int> interrupted = first(Kind::interrupted))
        return QStringLiteral("Mirelo quit during slot %1. The chain stopped there.").arg(slotNumberOf(plan, *interrupted));
    const qsizetype stepCount = steps.size();
    if (!statuses.isEmpty()) {
        const qsizetype done = std::ranges::count(statuses, Kind::done, &TicketChain::Status::kind);
        // Slots are mentioned only if some steps share one: 4 steps in 3 slots read "The chain ran
        // 4 steps in 3 slots.", 3 steps in 3 slots just "The chain ran 3 steps."
        if (done == stepCount) {
            return QStringLiteral("The chain ran ") + countedSteps(stepCount)
                   + (stepCount != slotCount ? QStringLiteral(" in %1 slots").arg(slotCount) : QString()) + QLatin1Char('.');
        }
        if (done == 0)
            return QStringLiteral("The chain stopped before its first slot.");
        // The count less one is the index of the last done step as long as done steps lead the
        // list: with slots of 1, 2 and 1 steps, 3 done give index 2 and so slot 2.
        return QStringLiteral("The chain stopped after slot %1.").arg(slotNumberOf(plan, int(done) - 1));
    }
    if (stepCount == 0)
        return QStringLiteral("Click or drag steps from the bar.");
    if (stepCount != slotCount)
        return countedSteps(stepCount) + QStringLiteral(" in %1 slots").arg(slotCount)
               + QStringLiteral(" \u00B7 each slot starts when the slot before it ends");
    return countedSteps(stepCount) + QStringLiteral(" \u00B7 each step starts when the step before it ends");
}

QString ChainTexts::numberedSteps(const QList<TicketStep> &steps)
{
    // Numbers the steps one by one, not their slots, so parallel steps get different numbers. No
    // steps give an empty text.
    QStringList entries;
    for (qsizetype index = 0; index < steps.size(); ++index)
        entries.append(QStringLiteral("%1 %2").arg(index + 1).arg(ticketStepTitle(steps.at(index))));
    return entries.join(QStringLiteral("  \u2192  "));
}

bool ChainTexts::drop(TicketChain &chain, const QString &text, int cell)
{
    if (chain.isRunning())
        return false;
    const std::optional<ChainDrag> dragged = ChainDrag::parse(text);
    if (!dragged)
        return false;
    const int slotCount = int(chain.chainSlots().size());
    // A drop on any empty cell means the end of the plan: with 3 slots, cell 4 becomes place 3.
    // Only the upper end is limited, so the caller must pass a cell of 0 or more.
    const int place = std::min(cell, slotCount);
    if (dragged->kind == ChainDrag::Kind::slot) {
        if (dragged->slot == place)
            return false;
        if (dragged->slot < 0 || dragged->slot >= slotCount)
            return true;
        // Taking a slot out shifts the later ones down by one, so a move to the right aims one
        // lower: slot 0 dropped on cell 2 goes to 1, just before the slot it was dropped on.
        chain.moveSlot(dragged->slot, dragged->slot < place ? place - 1 : place);
        return true;
    }
    // Tries the cell itself first; if the chain does not allow the step there, it is inserted as a
    // slot at the limited place.
    if (chain.canAdd(dragged->step, cell))
        chain.add(dragged->step, cell);
    else
        chain.insertSlot(dragged->step, place);
    return true;
}
