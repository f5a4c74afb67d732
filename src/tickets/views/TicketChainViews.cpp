/*
 * Shows a ticket's chain, lets the user change it, and supplies what a run of it needs. The row of
 * cells turns clicks, menu picks and drops into changes of the TicketChain, and the chain's
 * signals bring the row, the strip, the popover and the host up to date. Statuses stand per step
 * in one flat list while the plan groups steps into slots, so drawing and texts convert between
 * the two numberings. The host ties the life of the strip to that of the chain. The last function
 * builds the runner's callbacks, which read the ticket and its worktrees through guarded pointers.
 */
#include "tickets/views/TicketChainViews.h"

#include "agents/store/AgentsStore.h"
#include "tickets/workflow/TicketChainRunner.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "app/AppStore.h"
#include "core/Error.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStepAdvisor.h"
#include "tickets/TicketStepGates.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/WorkStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <expected>

namespace {

using Kind = TicketChain::Status::Kind;
using Colors = ChromeColors<QColor>;

constexpr int mostCells = 8;
constexpr int fewestCells = 5;

// The flat index of a slot's first step.
int firstStepOf(const ChainSlots &plan, int slot)
{
    // Steps are numbered through the whole plan, slot after slot. With slots of 1, 2 and 1 steps,
    // slot 2 starts at 1 + 2 = 3. A slot past the end gives the number of steps in the plan,
    // because the loop also stops at the plan's size.
    int first = 0;
    for (int index = 0; index < slot && index < plan.size(); ++index)
        first += int(plan.at(index).size());
    return first;
}

// The 1-based number of the slot that holds a step; past the last step, the number of slots.
int slotNumberOf(const ChainSlots &plan, int step)
{
    // With slots of 1, 2 and 1 steps, step 2 is not below 1 but is below 1 + 2, so the answer is
    // 2. The result counts from 1 as the texts do, while firstStepOf() takes a slot counted from
    // 0.
    int first = 0;
    for (int slot = 0; slot < plan.size(); ++slot) {
        first += int(plan.at(slot).size());
        if (step < first)
            return slot + 1;
    }
    return int(plan.size());
}

// Gives the status of a step by its flat index, or none. The status list can be empty while the
// plan has steps, so a step number must pass this test before it is used on statuses().
std::optional<TicketChain::Status> statusAt(const TicketChain &chain, int step)
{
    if (step < 0 || step >= chain.statuses().size())
        return std::nullopt;
    return chain.statuses().at(step);
}

QString countedSteps(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 step") : QStringLiteral("%1 steps").arg(count);
}

// Makes a label that shows its text as it is. Chain names and failure texts go through labels made
// here, and under Qt's automatic format a text that looks like HTML would be drawn as rich text.
ThemedLabel *chainText(const QString &text, const QFont &font, ChromeRole role, bool wraps, QWidget *parent)
{
    auto *label = new ThemedLabel(text, font, role, wraps, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Draws the symbol of a status in a small square; statuses without a bundled symbol get a mark of their own.
void paintStatusIcon(QPainter &painter, const TicketChain::Status &status, const QRectF &box)
{
    const QColor colour = chainStatusColor(status);
    switch (status.kind) {
    case Kind::done:
        paintSymbol(painter, QStringLiteral("checkmark"), box, colour);
        return;
    case Kind::failed:
        paintSymbol(painter, QStringLiteral("xmark"), box, colour);
        return;
    case Kind::skipped:
        paintSymbol(painter, QStringLiteral("minus"), box, colour);
        return;
    case Kind::interrupted:
        paintSymbol(painter, QStringLiteral("exclamationmark.circle"), box, colour);
        return;
    case Kind::stopped:
        // A filled square of 0.6 of the box's side, in the middle: 6 by 6 in a box of 10.
        // fillRect() leaves the painter's pen and brush alone, so this branch needs no save().
        painter.fillRect(box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2), colour);
        return;
    case Kind::waiting:
    case Kind::running: {
        // A clock face, or a ring while the step runs.
        painter.save();
        painter.setPen(QPen(colour, 1.3));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = box.adjusted(1, 1, -1, -1);
        if (status.kind == Kind::running) {
            // Qt counts arcs in sixteenths of a degree, from three o'clock and counterclockwise.
            // This one starts at 90 degrees, which is twelve o'clock, and goes 270 degrees
            // clockwise to nine o'clock, so the upper left quarter stays open.
            painter.drawArc(ring, 90 * 16, -270 * 16);
        } else {
            painter.drawEllipse(ring);
            painter.drawLine(ring.center(), QPointF(ring.center().x(), ring.top() + 2.5));
            painter.drawLine(ring.center(), QPointF(ring.right() - 2.5, ring.center().y()));
        }
        painter.restore();
        return;
    }
    }
}

} // namespace

// Gives the colour for the words and icons of a status. Failed, running and done have colours of
// their own, and the other four kinds share the faint one. The switch names the kinds and has no
// default, so a compiler that checks enum switches can point out a new kind.
QColor chainStatusColor(const TicketChain::Status &status)
{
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

// Texts

QString ChainTexts::statusWord(const TicketChain::Status &status, bool awaitsApproval, bool next)
{
    // awaitsApproval matters for a running step and next for a waiting one. For the other kinds
    // both are ignored, so a caller that does not know them may pass false.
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

// Puts the chain's state into one sentence. The tests go by importance: a running step, then a
// failure, a stop by the user and a quit, then a finished or halted run, and the plan itself when
// there are no statuses. A run that failed can also have done steps, so counting those before the
// failure test would hide the cause.
QString ChainTexts::statusLine(const TicketChain &chain, bool awaitsApproval)
{
    const ChainSlots &plan = chain.chainSlots();
    const QList<TicketStep> steps = chain.steps();
    const QList<TicketChain::Status> &statuses = chain.statuses();
    const int slotCount = int(plan.size());
    if (const std::optional<int> running = chain.runningIndex()) {
        // runningIndex() is a flat step index, while the sentence speaks of slots. With slots of
        // 1, 2 and 1 steps, a running step 2 gives "Slot 2 of 3 runs".
        QString line = QStringLiteral("Slot %1 of %2 ").arg(slotNumberOf(plan, *running)).arg(slotCount)
                       + (awaitsApproval ? QStringLiteral("waits for your approval") : QStringLiteral("runs"));
        if (chain.stopsAfterCurrent())
            line += QStringLiteral(" \u00B7 the chain stops after it");
        return line;
    }
    // Finds the flat index of the first step of a kind. 0 is a valid find, so the tests below ask
    // whether the optional holds a value.
    const auto first = [&](Kind kind) -> std::optional<int> {
        const auto found = std::ranges::find(statuses, kind, &TicketChain::Status::kind);
        return found == statuses.end() ? std::nullopt : std::optional(int(found - statuses.begin()));
    };
    // The index comes from the status list but is used on the steps, hence the bounds test. A
    // failure past the last step falls through to the sentences below.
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
        if (done == stepCount) {
            // The slots are mentioned when their number differs from that of the steps: three
            // steps in two slots give "The chain ran 3 steps in 2 slots.", and three steps in
            // three slots give "The chain ran 3 steps."
            return QStringLiteral("The chain ran ") + countedSteps(stepCount)
                   + (stepCount != slotCount ? QStringLiteral(" in %1 slots").arg(slotCount) : QString()) + QLatin1Char('.');
        }
        if (done == 0)
            return QStringLiteral("The chain stopped before its first slot.");
        // The count serves as a position here: the done steps are taken to stand at the front of
        // the list, so the last of them has the index done - 1. With slots of 1, 2 and 1 steps and
        // three done, step 2 lies in slot 2, and the line names slot 2.
        return QStringLiteral("The chain stopped after slot %1.").arg(slotNumberOf(plan, int(done) - 1));
    }
    if (stepCount == 0)
        return QStringLiteral("Click or drag steps from the bar.");
    if (stepCount != slotCount)
        return countedSteps(stepCount) + QStringLiteral(" in %1 slots").arg(slotCount)
               + QStringLiteral(" \u00B7 each slot starts when the slot before it ends");
    return countedSteps(stepCount) + QStringLiteral(" \u00B7 each step starts when the step before it ends");
}

// The list is flat, so steps that share a parallel slot get a number each. The numbers are those
// of steps and can run ahead of the slot numbers in the row.
QString ChainTexts::numberedSteps(const QList<TicketStep> &steps)
{
    QStringList entries;
    for (qsizetype index = 0; index < steps.size(); ++index)
        entries.append(QStringLiteral("%1 %2").arg(index + 1).arg(ticketStepTitle(steps.at(index))));
    return entries.join(QStringLiteral("  \u2192  "));
}

// Applies a drop to the chain and tells whether it counts as taken. ChainDrag::parse() decides
// whether the text means a slot or a step; other text is refused, and so is a drop during a run.
// cell is the cell under the pointer, and it may be an empty one well behind the last slot.
bool ChainTexts::drop(TicketChain &chain, const QString &text, int cell)
{
    if (chain.isRunning())
        return false;
    const std::optional<ChainDrag> dragged = ChainDrag::parse(text);
    if (!dragged)
        return false;
    const int slotCount = int(chain.chainSlots().size());
    // An empty cell stands for the place right behind the last slot. With two slots, a drop on
    // cell 4 gives place 2, so the chain gets no gap.
    const int place = std::min(cell, slotCount);
    if (dragged->kind == ChainDrag::Kind::slot) {
        if (dragged->slot == place)
            return false;
        if (dragged->slot < 0 || dragged->slot >= slotCount)
            return true;
        // The slot lands before the cell it is dropped on. A slot that moves right leaves its old
        // place, which shifts the ones between by one: of four slots, slot 0 dropped on cell 2
        // goes to index 1, and dropped on an empty cell to index 3. Slot 3 dropped on cell 1 moves
        // left and goes to index 1 as it stands.
        chain.moveSlot(dragged->slot, dragged->slot < place ? place - 1 : place);
        return true;
    }
    // canAdd() is asked about the cell itself and not about place. Where it agrees, the step joins
    // that cell; otherwise the step gets a new slot at place.
    if (chain.canAdd(dragged->step, cell))
        chain.add(dragged->step, cell);
    else
        chain.insertSlot(dragged->step, place);
    return true;
}

// The row of cells

ChainSlotRow::ChainSlotRow(TicketChain &chain, std::function<bool()> awaitsApproval, QWidget *parent)
    : QWidget(parent)
    , m_chain(chain)
    , m_awaitsApproval(std::move(awaitsApproval))
{
    setObjectName(QStringLiteral("chainSlotRow"));
    setAcceptDrops(true);
    // Moves now arrive without a held button too. mouseMoveEvent() leaves those alone, because
    // m_pressAt is set by a left press.
    setMouseTracking(true);
    // Before the name: a screen reader that is already listening asks for the row's interface then.
    enableAccessibleRows();
    setAccessibleName(QStringLiteral("Chain slots"));
    for (auto signal : {&TicketChain::slotsChanged, &TicketChain::statusesChanged, &TicketChain::runningChanged})
        connect(&chain, signal, this, [this] {
            // The size hint depends on the number of slots, so the geometry is reported as well as
            // the picture. This does not resize the row inside a scroll area that leaves its
            // widget's size alone; the strip does that itself.
            updateGeometry();
            update();
        });
    followTheme(this);
}

int ChainSlotRow::cellCount() const
{
    // One empty cell follows the last slot as the place to drop on, within the limits of five and
    // eight: no slots give five cells, five slots give six, and eight slots fill the row with no
    // empty cell left.
    return std::clamp(int(m_chain.chainSlots().size()) + 1, fewestCells, mostCells);
}

QRect ChainSlotRow::cellRect(int cell) const
{
    // The 2 points above the box go with the 4 in sizeHint(), which leaves 2 below it as well. The
    // arrow lies outside this rectangle, in the gap before the cell.
    return QRect(cell * (cellSize + arrowWidth), 2, cellSize, cellSize);
}

// The corner that holds the remove mark. paintCell(), toolTipAt() and mouseReleaseEvent() share
// it, so the mark, its tooltip and its effect stay in one place.
QRect ChainSlotRow::removeRect(int cell) const
{
    const QRect box = cellRect(cell);
    return QRect(box.right() - 26, box.top() + 2, 24, 24);
}

int ChainSlotRow::cellAt(QPoint point) const
{
    for (int cell = 0; cell < cellCount(); ++cell) {
        // The gap with the arrow belongs to the cell after it, so a drop never falls between two.
        if (cellRect(cell).adjusted(-arrowWidth, 0, 0, 0).contains(point))
            return cell;
    }
    // The point lies above, below or to the right of the cells. Code that uses the result as a
    // slot index must test for this first.
    return -1;
}

QSize ChainSlotRow::sizeHint() const
{
    // There is one gap fewer than there are cells: five cells take five boxes and four arrows.
    return QSize(cellCount() * (cellSize + arrowWidth) - arrowWidth, cellSize + 4);
}

void ChainSlotRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors &chrome = currentChrome();
    const ChainSlots &plan = m_chain.chainSlots();
    for (int cell = 0; cell < cellCount(); ++cell) {
        if (cell > 0) {
            QColor colour = chrome.faint;
            if (cell >= plan.size()) {
                colour = chrome.control;
            } else {
                // The arrow takes the good colour once the slot to its left is wholly done. In a
                // parallel slot this asks for each of its steps, and a step without a status
                // counts as not done.
                const int first = firstStepOf(plan, cell - 1);
                bool allDone = true;
                for (int step = first; step < first + plan.at(cell - 1).size(); ++step) {
                    const std::optional<TicketChain::Status> status = statusAt(m_chain, step);
                    allDone = allDone && status && status->kind == Kind::done;
                }
                if (allDone)
                    colour = chrome.good;
            }
            const QRect gap(cellRect(cell).left() - arrowWidth, 2, arrowWidth, cellSize);
            painter.setPen(colour);
            painter.setFont(MireloFont::ui(13, QFont::DemiBold));
            painter.drawText(gap, Qt::AlignCenter, QStringLiteral("\u2192"));
        }
        paintCell(painter, cell);
    }
}

void ChainSlotRow::paintCell(QPainter &painter, int cell)
{
    const Colors &chrome = currentChrome();
    const ChainSlots &plan = m_chain.chainSlots();
    const QRectF box = cellRect(cell);
    // m_target may be empty, or -1 when the pointer is beside the cells. Neither equals a cell
    // drawn here, so no cell is lit then.
    const bool targeted = m_target == cell;
    const QRectF number(box.left() + 8, box.top() + 5, 30, 14);
    painter.save();
    if (cell >= plan.size()) {
        paintBox(painter, box, 12,
                 BoxLook{.fill = targeted ? chrome.blockHeader : chrome.raised, .border = targeted ? chrome.accent : chrome.control,
                         .borderWidth = targeted ? 1.75 : 1.25, .dashed = true});
        painter.setFont(MireloFont::ui(12, targeted ? QFont::Medium : QFont::Normal));
        painter.setPen(targeted ? chrome.accent : chrome.faint);
        painter.drawText(box, Qt::AlignCenter, targeted ? QStringLiteral("Release to add") : QStringLiteral("Empty slot"));
        painter.setFont(MireloFont::mono(11, QFont::Medium));
        painter.setPen(targeted ? chrome.accent : chrome.faint);
        painter.drawText(number, Qt::AlignLeft | Qt::AlignTop, QString::number(cell + 1));
        // This early return needs a restore() of its own to match the save() above; without it the
        // painter's states would pile up over the cells.
        painter.restore();
        return;
    }
    const QList<TicketStep> &slot = plan.at(cell);
    const int first = firstStepOf(plan, cell);
    if (slot.size() == 1) {
        const std::optional<TicketChain::Status> status = statusAt(m_chain, first);
        const bool runs = status && status->kind == Kind::running;
        // The thicker accent border serves a running step and a drop target alike, while the
        // dashes belong to the target.
        paintBox(painter, box, 12,
                 BoxLook{.fill = runs ? chrome.raised : chrome.surface, .border = runs || targeted ? chrome.accent : chrome.controlBorder,
                         .borderWidth = runs || targeted ? 1.75 : 1.25, .dashed = targeted});
        const TicketStep step = slot.first();
        paintSymbol(painter, ticketStepSymbol(step), QRectF(box.center().x() - 12, box.top() + 38, 24, 24), chrome.ink);
        // The font is set before the metrics are read. fontMetrics() measures with the painter's
        // present font, and the title must be cut with the same font that draws it.
        painter.setFont(MireloFont::ui(11.5, QFont::DemiBold));
        painter.setPen(chrome.ink);
        painter.drawText(QRectF(box.left() + 6, box.top() + 70, box.width() - 12, 18), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(ticketStepTitle(step), Qt::ElideRight, int(box.width()) - 12));
        if (status) {
            const bool awaits = runs && m_awaitsApproval && m_awaitsApproval();
            const QString word = statusWordOf(first, *status);
            painter.setFont(MireloFont::ui(11, runs ? QFont::Medium : QFont::Normal));
            const int wordWidth = painter.fontMetrics().horizontalAdvance(word);
            // A done step and a running step that does not wait for approval get an icon; the
            // other words stand alone. Icon and word are centred as one group, with 10 for the
            // icon and 4 for the gap. A word 30 wide makes a group of 44, which starts 22 to the
            // left of the middle.
            const bool icon = status->kind == Kind::done || (runs && !awaits);
            const qreal width = wordWidth + (icon ? 14 : 0);
            qreal x = box.center().x() - width / 2;
            const qreal y = box.top() + 94;
            if (icon) {
                paintStatusIcon(painter, *status, QRectF(x, y + 2, 10, 10));
                x += 14;
            }
            painter.setPen(chainStatusColor(*status));
            painter.drawText(QRectF(x, y, wordWidth + 1, 14), Qt::AlignLeft | Qt::AlignVCenter, word);
        }
        painter.setFont(MireloFont::mono(11, QFont::Medium));
        painter.setPen(runs ? chrome.accent : chrome.faint);
        painter.drawText(number, Qt::AlignLeft | Qt::AlignTop, QString::number(cell + 1));
    } else {
        paintBox(painter, box, 12, BoxLook{.fill = chrome.raised, .border = chrome.accent, .borderWidth = 1.5});
        painter.setFont(MireloFont::mono(11, QFont::Medium));
        painter.setPen(chrome.accent);
        painter.drawText(number, Qt::AlignLeft | Qt::AlignTop, QString::number(cell + 1));
        painter.drawText(QRectF(box.left() + 31, box.top() + 5, box.width() - 36, 14), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("In parallel"));
        // The rows are 26 high and start 31 apart, the first one 26 below the cell's top, so at
        // 26, 57 and so on. toolTipAt() counts back with the same 26 and 31, so a change here has
        // to be made there too.
        qreal y = box.top() + 26;
        for (qsizetype index = 0; index < slot.size(); ++index) {
            const QRectF row(box.left() + 5, y, box.width() - 10, 26);
            paintBox(painter, row, 8, BoxLook{.fill = chrome.surface, .border = chrome.controlBorder});
            paintSymbol(painter, ticketStepSymbol(slot.at(index)), QRectF(row.left() + 5, row.top() + 7, 12, 12), chrome.ink);
            painter.setFont(MireloFont::ui(11, QFont::DemiBold));
            painter.setPen(chrome.ink);
            painter.drawText(QRectF(row.left() + 22, row.top(), row.width() - 40, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(ticketStepTitle(slot.at(index)), Qt::ElideRight, int(row.width()) - 40));
            // first + index turns the place within the slot into the flat index that the status
            // list uses.
            if (const std::optional<TicketChain::Status> status = statusAt(m_chain, first + int(index)))
                paintStatusIcon(painter, *status, QRectF(row.right() - 15, row.top() + 8, 10, 10));
            y += 31;
        }
    }
    // The mark is drawn while a click on it works, that is, when the chain does not run. The area
    // of 24 points is trimmed by 7.5 on each side, which leaves a mark of 9 inside a larger
    // target.
    if (!m_chain.isRunning())
        paintSymbol(painter, QStringLiteral("xmark"), QRectF(removeRect(cell)).adjusted(7.5, 7.5, -7.5, -7.5), chrome.faint);
    painter.restore();
}

// Finds the word for one step, given by its flat index. A waiting step reads "Waits", but "Next"
// when its slot comes right after the running one. The comparison goes by slot and not by step:
// with slots of 1, 2 and 1 steps and step 0 running, steps 1 and 2 are both next.
QString ChainSlotRow::statusWordOf(int step, const TicketChain::Status &status) const
{
    const ChainSlots &plan = m_chain.chainSlots();
    const std::optional<int> running = m_chain.runningIndex();
    const bool awaits = status.kind == Kind::running && m_awaitsApproval && m_awaitsApproval();
    const bool next = status.kind == Kind::waiting && running && slotNumberOf(plan, step) == slotNumberOf(plan, *running) + 1;
    return ChainTexts::statusWord(status, awaits, next);
}

// Names a cell for a screen reader. A single step is named with its status once it has one, while
// a parallel slot lists the titles of its steps without statuses. Cells past the last slot are
// empty slots, numbered from 1 as they are drawn.
QString ChainSlotRow::accessibleRowName(int cell) const
{
    const ChainSlots &plan = m_chain.chainSlots();
    const QString number = QString::number(cell + 1);
    if (cell < 0 || cell >= plan.size())
        return QStringLiteral("Empty slot ") + number;
    const QList<TicketStep> &slot = plan.at(cell);
    if (slot.size() > 1) {
        QStringList titles;
        for (TicketStep step : slot)
            titles.append(ticketStepTitle(step));
        return QStringLiteral("Slot %1, in parallel: %2").arg(number, titles.join(QStringLiteral(" + ")));
    }
    const int first = firstStepOf(plan, cell);
    const QString label = QStringLiteral("Step %1: %2").arg(number, ticketStepTitle(slot.first()));
    const std::optional<TicketChain::Status> status = statusAt(m_chain, first);
    return status ? label + QStringLiteral(", ") + statusWordOf(first, *status) : label;
}

// Chooses the tooltip by what lies under the pointer. The remove mark is tested first, because it
// lies within the cell and would otherwise give the step's text. A failed step gives its failure
// text, of which the cell itself shows no more than the word. An empty result means no tooltip.
QString ChainSlotRow::toolTipAt(QPoint point) const
{
    const int cell = cellAt(point);
    const ChainSlots &plan = m_chain.chainSlots();
    if (cell < 0 || cell >= plan.size())
        return {};
    if (!m_chain.isRunning() && removeRect(cell).contains(point))
        return QStringLiteral("Remove from the chain");
    const QList<TicketStep> &slot = plan.at(cell);
    const int first = firstStepOf(plan, cell);
    if (slot.size() == 1) {
        const std::optional<TicketChain::Status> status = statusAt(m_chain, first);
        if (status && status->kind == Kind::failed)
            return status->failure;
        if (status && status->kind == Kind::stopped)
            return QStringLiteral("The step goes on in the session.");
        if (status && status->kind == Kind::interrupted)
            return QStringLiteral("Mirelo quit during this step, so the agent may not have finished it.");
        return ticketStepTitle(slot.first());
    }
    // Undoes the layout of paintCell(): a point 60 below the cell's top gives (60 - 26) / 31 = 1,
    // the second step. The 5 points between two rows count for the row above them. Below the last
    // row there is no step and so no text.
    const int row = (point.y() - cellRect(cell).top() - 26) / 31;
    if (row < 0 || row >= slot.size())
        return {};
    if (const std::optional<TicketChain::Status> status = statusAt(m_chain, first + row))
        return status->kind == Kind::failed ? status->failure : ChainTexts::statusWord(*status, false, false);
    return ticketStepTitle(slot.at(row));
}

// Answers tooltip requests itself, since the text depends on the place within the row. An empty
// text hides a tooltip that is still open from another cell. Returning true ends the handling, so
// QWidget does not show the widget's own tooltip.
bool ChainSlotRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(tip), this);
        return true;
    }
    return QWidget::event(event);
}

// Just notes the place of a left press. The drag begins in mouseMoveEvent() and the removal waits
// for mouseReleaseEvent(), so a press on the remove mark can still turn into a drag or be given up
// by releasing elsewhere.
void ChainSlotRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->pos();
    m_pressCell = cellAt(event->pos());
}

void ChainSlotRow::mouseMoveEvent(QMouseEvent *event)
{
    // A drag needs a left press on a filled slot and a move of at least the system's drag
    // distance, so a slightly shaky click stays a click. It can start during a run as well, but
    // then dragEnterEvent() and ChainTexts::drop() do not take it.
    if (!m_pressAt || m_pressCell < 0 || m_pressCell >= m_chain.chainSlots().size()
        || (event->pos() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    const int cell = m_pressCell;
    // Cleared before exec(), which runs an event loop of its own. With the press still noted,
    // further moves could start a second drag and a release could pass for a click on the remove
    // mark.
    m_pressAt.reset();
    auto *data = new QMimeData;
    // The slot travels as text and is parsed back in ChainTexts::drop(), so a dragged slot and a
    // dragged step take the same way into the chain.
    data->setText(ChainDrag::slotPayload(cell));
    // The drag owns its data once setMimeData() has it, and Qt deletes the drag when it is over,
    // so there is no delete here.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

// Removes a slot when press and release lie in the same cell, the release is on the remove mark
// and the chain does not run. A drag has cleared m_pressAt, so its end removes nothing. The mark's
// rectangle is tested besides the cell, because cellAt() covers the whole cell and the gap before
// it.
void ChainSlotRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressAt.has_value();
    m_pressAt.reset();
    const int cell = cellAt(event->pos());
    if (click && cell == m_pressCell && cell >= 0 && cell < m_chain.chainSlots().size() && !m_chain.isRunning()
        && removeRect(cell).contains(event->pos()))
        m_chain.removeSlot(cell);
}

// Offers through a menu what dragging and the remove mark do with the mouse. The first slot cannot
// move earlier and the last cannot move later; those entries are disabled rather than left out, so
// the menu keeps its shape.
void ChainSlotRow::contextMenuEvent(QContextMenuEvent *event)
{
    const int cell = cellAt(event->pos());
    const qsizetype slotCount = m_chain.chainSlots().size();
    if (cell < 0 || cell >= slotCount)
        return;
    QMenu menu(this);
    styleMenu(&menu);
    const bool running = m_chain.isRunning();
    QAction *earlier = menu.addAction(QStringLiteral("Move Earlier"));
    earlier->setEnabled(!running && cell > 0);
    QAction *later = menu.addAction(QStringLiteral("Move Later"));
    later->setEnabled(!running && cell < slotCount - 1);
    menu.addSeparator();
    QAction *remove = menu.addAction(QStringLiteral("Remove from Chain"));
    remove->setEnabled(!running);
    // exec() waits in an event loop of its own, during which the chain may be deleted. m_chain is
    // a reference and cannot be tested, so the changes below go through this guard. A menu closed
    // without a choice gives a null action and changes nothing.
    const QPointer<TicketChain> chain(&m_chain);
    QAction *picked = menu.exec(event->globalPos());
    if (!chain || !picked)
        return;
    if (picked == earlier)
        chain->moveSlot(cell, cell - 1);
    else if (picked == later)
        chain->moveSlot(cell, cell + 1);
    else if (picked == remove)
        chain->removeSlot(cell);
}

// Takes a drag that carries text as long as the chain does not run. Whether the text means a step
// or a slot is not asked here; that is settled at the drop.
void ChainSlotRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_chain.isRunning() || !event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    m_target = cellAt(event->position().toPoint());
    update();
}

void ChainSlotRow::dragMoveEvent(QDragMoveEvent *event)
{
    const int cell = cellAt(event->position().toPoint());
    if (cell < 0) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Move events come for small motions too, so the row repaints just when the pointer reaches
    // another cell.
    if (m_target != cell) {
        m_target = cell;
        update();
    }
}

void ChainSlotRow::dragLeaveEvent(QDragLeaveEvent *)
{
    m_target.reset();
    update();
}

// The highlight goes first, because a drop ends the drag without a dragLeaveEvent(). The event is
// accepted when ChainTexts::drop() takes the text, and ignoring it tells the source of the drag
// that nothing came of it.
void ChainSlotRow::dropEvent(QDropEvent *event)
{
    m_target.reset();
    update();
    const int cell = cellAt(event->position().toPoint());
    if (cell >= 0 && ChainTexts::drop(m_chain, event->mimeData()->text(), cell))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The strip

TicketChainStrip::TicketChainStrip(TicketWorkflow &workflow, TicketChain &chain, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_workflow(workflow)
    , m_chain(chain)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("chainStrip"));
    setAccessibleName(QStringLiteral("Chain"));
    setMaximumWidth(880);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolMark(QStringLiteral("link"), 13, &Colors::muted, this));
    QFont heading = MireloFont::ui(10.5, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->addWidget(chainText(QStringLiteral("CHAIN"), heading, &Colors::muted, false, this));
    m_savedName = chainText(QString(), MireloFont::semibold13(), &Colors::ink, false, this);
    m_savedName->setObjectName(QStringLiteral("chainSavedName"));
    header->addWidget(m_savedName);
    m_edited = new Chip(QStringLiteral("Edited"), [] { return currentChrome().chips.mechanical; }, false, this);
    header->addWidget(m_edited);
    m_automation = chainText(QString(), MireloFont::regular12(), &Colors::muted, false, this);
    header->addWidget(m_automation);
    m_status = chainText(QString(), MireloFont::regular13(), &Colors::muted, true, this);
    m_status->setObjectName(QStringLiteral("chainStatusLine"));
    // Two lines of the font and 2 points to spare. The sentence can carry a failure text of
    // unknown length, and the limit keeps the slots below it in place.
    m_status->setMaximumHeight(QFontMetrics(MireloFont::regular13()).lineSpacing() * 2 + 2);
    // The status line has a row of its own under the controls, so that a narrow page column
    // neither squeezes the buttons nor cuts the sentence.
    header->addStretch(1);
    header->addSpacing(8);
    m_stopAfter = new StyledButton(QStringLiteral("Stop After This Step"), ButtonKind::secondary, 28, this);
    m_stop = new StyledButton(QStringLiteral("Stop Chain"), ButtonKind::destructive, 28, this);
    m_chains = new StyledButton(QStringLiteral("Chains \u25BE"), ButtonKind::secondary, 28, this);
    m_chains->setObjectName(QStringLiteral("chainsButton"));
    m_chains->setToolTip(QStringLiteral("Load a saved chain, or save this one with a name"));
    m_clear = new StyledButton(QStringLiteral("Clear"), ButtonKind::quiet, 28, this);
    m_run = new StyledButton(QStringLiteral("Run Chain"), ButtonKind::primary, 28, this);
    m_run->setObjectName(QStringLiteral("runChain"));
    // Both sets of buttons are in the header from the start. refresh() hides one of them,
    // depending on whether the chain runs.
    for (StyledButton *button : {m_stopAfter, m_stop, m_chains, m_clear, m_run})
        header->addWidget(button);
    column->addLayout(header);
    column->addWidget(m_status);

    // The row knows the chain but not the ticket's tabs, so it asks for approvals through the
    // strip. The row is a child of the strip and does not outlive the pointer captured here.
    m_row = new ChainSlotRow(chain, [this] { return awaitsApproval(); }, this);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_row);
    // With this off, the scroll area leaves its widget's size alone. The row is therefore resized
    // by hand, once below and again whenever the slots change.
    scroll->setWidgetResizable(false);
    scroll->setFixedHeight(ChainSlotRow::cellSize + 6);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_row->resize(m_row->sizeHint());
    column->addWidget(scroll);

    m_hint = chainText(QString(), MireloFont::regular12(), &Colors::muted, true, this);
    column->addWidget(m_hint);

    // This leaves a wish with the chain, which the running slot does not notice. refresh()
    // disables the button once the wish is set, while cancel() on the other button stays open to
    // the user.
    connect(m_stopAfter, &QAbstractButton::clicked, this, [this] { m_chain.stopAfterCurrent(); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_chain.cancel(); });
    connect(m_chains, &QAbstractButton::clicked, this, &TicketChainStrip::toggleMenu);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_chain.clear(); });
    connect(m_run, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.run)
            m_inputs.run();
    });
    // The signals share one slot, because refresh() reads the whole state and depends on no order
    // among them. Several signals for one change cost some work and do no other harm.
    for (auto signal : {&TicketChain::slotsChanged, &TicketChain::statusesChanged, &TicketChain::runningChanged,
                        &TicketChain::stopsAfterCurrentChanged, &TicketChain::savedIDChanged})
        connect(&chain, signal, this, &TicketChainStrip::refresh);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &TicketChainStrip::refresh);
    // A new approval or a changed reason for blocking does not show in the chain. The agents'
    // activity is the occasion to ask the callbacks again.
    connect(&workflow.agents(), &AgentsStore::activityChanged, this, &TicketChainStrip::refresh);
    connect(&chain, &TicketChain::slotsChanged, m_row, [this] { m_row->resize(m_row->sizeHint()); });
    followTheme(this);
    // Sets the texts left empty above and hides the buttons that do not fit. It needs the widgets
    // made above, m_row included, so it stays at the end.
    refresh();
}

QWidget *TicketChainStrip::chainsButton() const
{
    return m_chains;
}

// The chain holds an id and no name, and the rest is looked up at each call, so a rename or a
// change of the saved steps shows without any word to the chain. The result is a copy and stays
// valid when the workflow's list changes.
std::optional<SavedChain> TicketChainStrip::savedChain() const
{
    if (!m_chain.savedID())
        return std::nullopt;
    for (const SavedChain &saved : m_workflow.savedChains()) {
        if (saved.id == *m_chain.savedID())
            return saved;
    }
    return std::nullopt;
}

// Compares slots and not just steps, so putting two steps in parallel counts as an edit even when
// their order stays the same.
bool TicketChainStrip::edited() const
{
    const std::optional<SavedChain> saved = savedChain();
    return saved && saved->chainSlots != m_chain.chainSlots();
}

bool TicketChainStrip::awaitsApproval() const
{
    // The session is asked for at each call and not kept, since the tab that answers may have
    // closed in the meantime.
    TicketSession *session = m_inputs.session ? m_inputs.session() : nullptr;
    return session && !session->conversation().requests().isEmpty();
}

// Brings the widgets in line with the chain, the saved chain and the callbacks. It reads from the
// chain and changes nothing in it, so running it from the chain's own signals cannot start a loop.
void TicketChainStrip::refresh()
{
    const bool running = m_chain.isRunning();
    const std::optional<SavedChain> saved = savedChain();
    m_savedName->setText(saved ? saved->name : QString());
    m_savedName->setVisible(saved.has_value());
    m_edited->setVisible(edited() && !running);
    m_automation->setText(m_inputs.automation ? QStringLiteral("from the automation %1").arg(*m_inputs.automation) : QString());
    m_automation->setVisible(m_inputs.automation.has_value());
    const std::optional<int> runningStep = m_chain.runningIndex();
    // runningStep is tested for a value, so step 0 counts as running. With no running step the
    // approvals are not asked for at all.
    m_status->setText(ChainTexts::statusLine(m_chain, runningStep && awaitsApproval()));
    const bool failed = std::ranges::any_of(m_chain.statuses(), [](const auto &status) { return status.kind == Kind::failed; });
    m_status->setColourRole(failed ? &Colors::danger : &Colors::muted);
    m_stopAfter->setVisible(running);
    m_stopAfter->setEnabled(!m_chain.stopsAfterCurrent());
    m_stop->setVisible(running);
    for (StyledButton *button : {m_chains, m_clear, m_run})
        button->setVisible(!running);
    m_clear->setEnabled(!m_chain.steps().isEmpty());
    // Without a callback nothing blocks the run. A reason disables the button and takes the place
    // of its usual tooltip, so the text that blocks is also the text that explains.
    const std::optional<QString> blocked = m_inputs.blocked ? m_inputs.blocked() : std::nullopt;
    m_run->setText(m_chain.statuses().isEmpty() ? QStringLiteral("Run Chain") : QStringLiteral("Run Chain Again"));
    // "Run Chain Again" needs more room than "Run Chain", and this tells the layout to ask for the
    // size again.
    m_run->updateGeometry();
    m_run->setEnabled(!blocked);
    m_run->setToolTip(blocked.value_or(QStringLiteral("Run the steps one after the other")));
    m_hint->setText(running ? QStringLiteral("Stop After This Step lets the slot that runs end. Stop Chain stops the chain "
                                             "now: a step in the session goes on there, and a step in its own agent ends.")
                            : QStringLiteral("Click a step in the bar to add it, or drag it into a slot. Drag a slot to change "
                                             "the order. A step that cannot run now can follow a step that makes it possible. "
                                             "The chain stops at a step that fails, and waits at a step that needs your approval."));
    // An approval changes the word and the icon of a running cell, but no signal that the row
    // listens to tells of it.
    m_row->update();
}

void TicketChainStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors &chrome = currentChrome();
    // The smaller area leaves room for the shadow, which is painted first and 3 points lower. In a
    // strip 100 high the box ends at 94 and the shadow at 97, still inside the widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -6);
    QColor shadow(0, 0, 0, 15);
    paintBox(painter, box.translated(0, 3), 16, BoxLook{.fill = shadow});
    paintBox(painter, box, 16, BoxLook{.fill = chrome.raised, .border = chrome.hairline});
}

void TicketChainStrip::toggleMenu()
{
    // m_menu is empty unless a popover exists, because a QPointer clears itself when its object is
    // deleted. The button can thus both open and close.
    if (m_menu) {
        m_menu->close();
        return;
    }
    const QPointer<TicketChainStrip> self(this);
    auto *menu = new ChainsMenu(m_workflow, m_chain, [self](ChainsMenu::Choice choice) {
        if (!self)
            return;
        // The popover goes before the choice is carried out, since a popup holds the mouse and the
        // keys that a sheet needs. Its deletion waits for the event loop, so the row that was
        // clicked outlives this callback.
        if (self->m_menu)
            self->m_menu->close();
        switch (choice.kind) {
        case ChainsMenu::Choice::Kind::load:
            self->m_chain.load(choice.chain.chainSlots, choice.chain.id);
            break;
        case ChainsMenu::Choice::Kind::saveChanges:
            // The id comes from the choice and the steps from the chain. The choice also carries
            // slots, but those are the saved ones that the edits are about to replace.
            self->m_workflow.updateSavedChain(choice.chain.id, self->m_chain.chainSlots());
            break;
        case ChainsMenu::Choice::Kind::saveAsNew:
            self->openSaveSheet();
            break;
        case ChainsMenu::Choice::Kind::manage:
            self->openSavedChains();
            break;
        }
    }, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->adjustSize();
    // A popup is a window of its own and takes global coordinates: this puts it 4 points below the
    // lower left corner of the button.
    menu->move(m_chains->mapToGlobal(QPoint(0, m_chains->height() + 4)));
    menu->show();
}

void TicketChainStrip::openSaveSheet()
{
    auto *sheet = new SaveChainSheet(m_workflow, m_chain, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    // open() returns at once, so the sheet cannot live on the stack. It frees itself on closing,
    // and m_sheet is null again after that.
    sheet->open();
}

void TicketChainStrip::openSavedChains()
{
    auto *sheet = new SavedChainsSheet(m_workflow, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

// The Chains popover

namespace {

// A row of the popover: a saved chain with its check mark and step line, or an action.
class ChainMenuRow : public QAbstractButton
{
public:
    ChainMenuRow(QString title, std::optional<QString> steps, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , m_steps(std::move(steps))
        , m_current(current)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        // The step line is painted by hand and is no label of its own, so a screen reader learns
        // of it through this name.
        setAccessibleName(m_steps ? title + QStringLiteral(", ") + *m_steps : title);
        setFixedWidth(340 - 12);
        followTheme(this);
    }

    // The height has to match what paintEvent() draws: 7, the title, 2, the wrapped step line, 7.
    // The line wraps at 288, the width of 328 less 30 on the left and 10 on the right. With a
    // title 16 high and a step line wrapped to 30, this gives 7 + 16 + 2 + 30 + 7 = 62. An action
    // has no step line and is as high as its title and the two margins.
    QSize sizeHint() const override
    {
        if (!m_steps)
            return QSize(340 - 12, 7 + QFontMetrics(MireloFont::regular13()).height() + 7);
        const QFontMetrics small(MireloFont::regular12());
        const int stepsHeight = small.boundingRect(QRect(0, 0, 340 - 12 - 40, 1000), Qt::TextWordWrap, *m_steps).height();
        return QSize(340 - 12, 7 + QFontMetrics(MireloFont::regular13()).height() + 2 + stepsHeight + 7);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colors &chrome = currentChrome();
        // The hover colour wins over that of the current chain, and a disabled action does not
        // react to the pointer.
        const QColor fill = m_hovering && isEnabled() ? chrome.selection : m_current ? chrome.hover : QColor(Qt::transparent);
        paintBox(painter, QRectF(rect()), 6, BoxLook{.fill = fill});
        // A margin of 10, 12 for the check mark and a gap of 8. Rows without a mark keep the
        // space, so the titles line up.
        const int left = 10 + 12 + 8;
        if (m_current)
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(10, 9, 11, 11), chrome.ink);
        painter.setFont(MireloFont::regular13());
        painter.setPen(isEnabled() ? chrome.ink : chrome.faint);
        const int titleHeight = painter.fontMetrics().height();
        painter.drawText(QRect(left, 7, width() - left - 10, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (m_steps) {
            painter.setFont(MireloFont::regular12());
            painter.setPen(chrome.muted);
            painter.drawText(QRect(left, 7 + titleHeight + 2, width() - left - 10, height()), Qt::TextWordWrap, *m_steps);
        }
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hovering = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovering = false;
        update();
    }

private:
    std::optional<QString> m_steps;
    bool m_current;
    bool m_hovering = false;
};

} // namespace

ChainsMenu::ChainsMenu(TicketWorkflow &workflow, TicketChain &chain, std::function<void(Choice)> choose, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_workflow(workflow)
    , m_chain(chain)
    , m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("chainsMenu"));
    setFixedWidth(340);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(1);
    // These three signals cover what the rows show: the saved chains themselves, the check mark
    // and the Save Changes row, which depends on both the id and the slots.
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &ChainsMenu::rebuild);
    connect(&chain, &TicketChain::slotsChanged, this, &ChainsMenu::rebuild);
    connect(&chain, &TicketChain::savedIDChanged, this, &ChainsMenu::rebuild);
    setAutoFillBackground(true);
    followTheme(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, currentChrome().raised);
        setPalette(palette);
    });
    // palette() gives a copy, so the colour takes effect with setPalette(). The this-> is needed
    // because the local variable hides the method of the same name.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, currentChrome().raised);
    setPalette(palette);
    rebuild();
}

// Takes the rows out and builds them anew from the workflow and the chain, so that no row keeps an
// old name, mark or step line. It also runs while the popover is open, when one of the connected
// signals arrives.
void ChainsMenu::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Hidden now and deleted later: the click that rebuilds may come from a button of the row.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the item, and the item does not own its widget, so the two are freed
        // separately.
        delete item;
    }
    const QList<SavedChain> sorted = m_workflow.sortedSavedChains();
    auto *header = chainText(sorted.isEmpty() ? QStringLiteral("No saved chains yet") : QStringLiteral("Saved chains"),
                             MireloFont::medium11(), &Colors::muted, false, this);
    header->setContentsMargins(10, 6, 10, 4);
    m_rows->addWidget(header);
    std::optional<SavedChain> saved;
    for (const SavedChain &chain : m_workflow.savedChains()) {
        // An empty savedID() equals no id, so saved stays empty for a chain that was neither
        // loaded nor saved.
        if (m_chain.savedID() == chain.id) {
            saved = chain;
            break;
        }
    }
    const bool edited = saved && saved->chainSlots != m_chain.chainSlots();
    for (const SavedChain &chain : sorted) {
        const bool current = m_chain.savedID() == chain.id;
        auto *row = new ChainMenuRow(chain.name, chainStepLine(chain.chainSlots), current, this);
        row->setObjectName(QStringLiteral("savedChainRow"));
        // A click on the current chain loads its saved slots again and so drops the edits, which
        // is why an edited chain has a text of its own here.
        row->setToolTip(current && edited ? QStringLiteral("Load the saved steps again")
                                          : QStringLiteral("Load these steps into the chain"));
        // The saved chain is captured by copy, because the click comes after this method and its
        // list are gone.
        connect(row, &QAbstractButton::clicked, this, [this, chain] { m_choose(Choice{Choice::Kind::load, chain}); });
        m_rows->addWidget(row);
    }
    auto *rule = new QWidget(this);
    rule->setFixedHeight(11);
    auto *ruleLine = new QFrame(rule);
    ruleLine->setGeometry(4, 5, 340 - 12 - 8, 1);
    ruleLine->setAutoFillBackground(true);
    QPalette rulePalette = ruleLine->palette();
    rulePalette.setColor(QPalette::Window, currentChrome().hairlineSoft);
    ruleLine->setPalette(rulePalette);
    m_rows->addWidget(rule);
    // Adds a row for an action. The choice is copied into the click and handed on whole, so the
    // popover changes neither chain nor workflow itself.
    const auto action = [this](const QString &title, const char *name, bool enabled, Choice choice) {
        auto *row = new ChainMenuRow(title, std::nullopt, false, this);
        row->setObjectName(QLatin1StringView(name));
        row->setEnabled(enabled);
        connect(row, &QAbstractButton::clicked, this, [this, choice] { m_choose(choice); });
        m_rows->addWidget(row);
    };
    if (saved && edited)
        action(QStringLiteral("Save Changes to \u201C%1\u201D").arg(saved->name), "saveChangesRow", true,
               Choice{Choice::Kind::saveChanges, *saved});
    // An empty chain cannot be saved, so the row is disabled then. This action and the next one
    // pass an empty saved chain, since the strip reads none from the choice for these two kinds.
    action(saved ? QStringLiteral("Save as New Chain\u2026") : QStringLiteral("Save Chain\u2026"), "saveChainRow",
           !m_chain.chainSlots().isEmpty(), Choice{Choice::Kind::saveAsNew, {}});
    action(QStringLiteral("Manage Saved Chains\u2026"), "manageChainsRow", !m_workflow.savedChains().isEmpty(),
           Choice{Choice::Kind::manage, {}});
    // No outer layout sizes a popup, so it fits itself to the new rows, also when they change
    // while it is open.
    adjustSize();
}

// Save chain sheet

SaveChainSheet::SaveChainSheet(TicketWorkflow &workflow, TicketChain &chain, QWidget *parent)
    : Sheet(parent)
    , m_workflow(workflow)
    , m_chain(&chain)
{
    setObjectName(QStringLiteral("saveChainSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("Save Chain"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    // The window follows the size its content asks for and cannot be resized by hand, so it grows
    // when the message under the name appears. The content's 436 and two margins of 22 make 480.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    content->setFixedWidth(480 - 44);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->addWidget(chainText(QStringLiteral("Save Chain"), MireloFont::semibold15(), &Colors::ink, false, content));

    auto *nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(6);
    nameGroup->addWidget(chainText(QStringLiteral("Name"), MireloFont::regular12(), &Colors::ink2, false, content));
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("chainName"));
    m_name->setPlaceholderText(QStringLiteral("Prepare and run"));
    m_name->setAccessibleName(QStringLiteral("Name of the chain"));
    m_name->setFont(MireloFont::regular13());
    nameGroup->addWidget(m_name);
    m_message = chainText(QString(), MireloFont::regular12(), &Colors::danger, true, content);
    m_message->setObjectName(QStringLiteral("chainNameMessage"));
    nameGroup->addWidget(m_message);
    stack->addLayout(nameGroup);

    auto *stepsGroup = new QVBoxLayout;
    stepsGroup->setSpacing(6);
    stepsGroup->addWidget(chainText(QStringLiteral("Steps"), MireloFont::regular12(), &Colors::ink2, false, content));
    auto *preview = chainText(ChainTexts::numberedSteps(chain.steps()), MireloFont::ui(12.5, QFont::Medium), &Colors::ink, true,
                              content);
    preview->setObjectName(QStringLiteral("chainStepsPreview"));
    stepsGroup->addWidget(new PanelBox(QMargins(10, 10, 10, 10), preview, content));
    stack->addLayout(stepsGroup);
    stack->addWidget(chainText(QStringLiteral("Mirelo keeps saved chains on this computer. Every ticket can load them from the "
                                              "Chains menu."),
                               MireloFont::regular12(), &Colors::muted, true, content));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28, content);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_save = new StyledButton(QStringLiteral("Save"), ButtonKind::primary, 28, content);
    m_save->setObjectName(QStringLiteral("saveChain"));
    connect(m_save, &QAbstractButton::clicked, this, &SaveChainSheet::save);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
    setKeyButtons(m_save, cancel);

    // The name is judged at each change of the text, and also when the saved chains change,
    // because a name can be taken or become free while the sheet is open.
    connect(m_name, &QLineEdit::textChanged, this, &SaveChainSheet::refresh);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &SaveChainSheet::refresh);
    m_name->setFocus();
    refresh();
}

// Gives the message that the user can see. isVisible() also asks whether the sheet itself is
// shown, so before that the result is empty whatever the label holds.
QString SaveChainSheet::message() const
{
    return m_message->isVisible() ? m_message->text() : QString();
}

void SaveChainSheet::refresh()
{
    const std::optional<QString> valid = SavedChain::validName(m_name->text());
    // A name that validName() refuses is not looked up. A name that is taken is no error: the
    // button turns to "Replace" and the message tells what saving will do.
    const std::optional<SavedChain> existing = valid ? m_workflow.savedChainNamed(*valid) : std::nullopt;
    // Spaces at the ends do not count towards the 60, so 62 characters with a space at either end
    // bring no message. A name that is refused for another reason than its length gets no message
    // either and just leaves the button disabled.
    QString message;
    if (existing)
        message = QStringLiteral("A saved chain has this name. Save replaces its steps.");
    else if (m_name->text().trimmed().size() > 60)
        message = QStringLiteral("Use %1 characters at most.").arg(60);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_save->setText(existing ? QStringLiteral("Replace") : QStringLiteral("Save"));
    m_save->updateGeometry();
    // The sheet has a fixed size: it follows the button's new width at once.
    if (layout())
        layout()->activate();
    // Saving needs a valid name, a chain and at least one step in it. Without a chain the sheet
    // stays usable but cannot save.
    m_save->setEnabled(valid && m_chain && !m_chain->steps().isEmpty());
}

void SaveChainSheet::save()
{
    // Repeats the tests for chain and name, so that a call that does not come from the enabled
    // button ends here.
    if (!m_chain || !SavedChain::validName(m_name->text()))
        return;
    const std::optional<SavedChain> saved = m_workflow.saveChain(m_name->text(), m_chain->chainSlots());
    // A save that gives nothing back leaves the sheet open with the typed name in it.
    if (!saved)
        return;
    // Ties the chain to what was just saved. The strip finds the name through this id, and
    // edited() compares with slots that are now the same.
    m_chain->setSavedID(saved->id);
    accept();
}

// Saved chains sheet

SavedChainsSheet::SavedChainsSheet(TicketWorkflow &workflow, QWidget *parent)
    : Sheet(parent)
    , m_workflow(workflow)
{
    setObjectName(QStringLiteral("savedChainsSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("Saved Chains"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    content->setFixedWidth(600 - 44);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(chainText(QStringLiteral("Saved Chains"), MireloFont::semibold15(), &Colors::ink, false, content));
    heading->addWidget(chainText(QStringLiteral("Mirelo keeps these chains on this computer. Every ticket can load them from the "
                                                "Chains menu."),
                                 MireloFont::regular13(), &Colors::ink2, true, content));
    stack->addLayout(heading);

    auto *scroll = new QScrollArea(content);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("savedChainsList"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(300);
    // It has no parent here, because setWidget() below makes the scroll area its owner.
    m_listHolder = new QWidget;
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHolder);
    m_listBox = new PanelBox(QMargins(0, 0, 0, 0), scroll, content);
    stack->addWidget(m_listBox);
    m_empty = chainText(QStringLiteral("No saved chains yet."), MireloFont::regular13(), &Colors::muted, false, content);
    stack->addWidget(m_empty);
    stack->addWidget(chainText(QStringLiteral("Delete asks first. A ticket that loaded a chain keeps its steps."),
                               MireloFont::regular12(), &Colors::muted, true, content));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new StyledButton(QStringLiteral("Done"), ButtonKind::secondary, 28, content);
    done->setObjectName(QStringLiteral("savedChainsDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    stack->addLayout(buttons);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &SavedChainsSheet::rebuild);
    rebuild();
}

// Builds the list anew from the workflow. The state of a rename lies in m_renaming, m_newName and
// m_renameFailed and not in the row, so it survives a rebuild that some other change sets off.
// m_renaming holds one id at most, so the field appears in one row.
void SavedChainsSheet::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        // Hidden now and deleted later: the click that rebuilds may come from a button of the row.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<SavedChain> sorted = m_workflow.sortedSavedChains();
    // The box with the list and the line for an empty list take turns, so an empty frame is not
    // shown.
    m_listBox->setVisible(!sorted.isEmpty());
    m_empty->setVisible(sorted.isEmpty());
    bool first = true;
    for (const SavedChain &chain : sorted) {
        if (!first) {
            auto *divider = new QFrame(m_listHolder);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette line = divider->palette();
            line.setColor(QPalette::Window, currentChrome().hairline);
            divider->setPalette(line);
            divider->setObjectName(QStringLiteral("savedChainDivider"));
            m_list->addWidget(divider);
            divider->show();
        }
        first = false;
        auto *row = new QWidget(m_listHolder);
        row->setObjectName(QStringLiteral("savedChainRow"));
        row->setMinimumHeight(56);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        const bool renaming = m_renaming == chain.id;
        if (renaming) {
            auto *field = new QLineEdit(m_newName, row);
            field->setObjectName(QStringLiteral("renameField"));
            field->setPlaceholderText(QStringLiteral("Name"));
            field->setAccessibleName(QStringLiteral("Name of the chain"));
            field->setFont(MireloFont::regular13());
            // The typed text goes to m_newName at each change, and the next field is filled from
            // there. Without this a rebuild in the middle of a rename would throw the text away.
            connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_newName = text; });
            connect(field, &QLineEdit::returnPressed, this, &SavedChainsSheet::commitRename);
            m_field = field;
            texts->addWidget(field);
            if (m_renameFailed) {
                auto *failure = chainText(QStringLiteral("Give a name of %1 characters at most that no other chain has.").arg(60),
                                          MireloFont::regular12(), &Colors::danger, true, row);
                failure->setObjectName(QStringLiteral("renameFailure"));
                texts->addWidget(failure);
            }
        } else {
            texts->addWidget(chainText(chain.name, MireloFont::semibold13(), &Colors::ink, false, row));
        }
        auto *steps = chainText(chainStepLine(chain.chainSlots), MireloFont::regular12(), &Colors::muted, true, row);
        // A long chain wraps to two lines at most, with 2 points to spare, so one entry cannot
        // fill the list.
        steps->setMaximumHeight(QFontMetrics(MireloFont::regular12()).lineSpacing() * 2 + 2);
        texts->addWidget(steps);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (renaming) {
            auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::quiet, 28, row);
            connect(cancel, &QAbstractButton::clicked, this, &SavedChainsSheet::cancelRename);
            auto *rename = new StyledButton(QStringLiteral("Rename"), ButtonKind::primary, 28, row);
            rename->setObjectName(QStringLiteral("commitRename"));
            connect(rename, &QAbstractButton::clicked, this, &SavedChainsSheet::commitRename);
            line->addWidget(cancel);
            line->addWidget(rename);
        } else {
            auto *rename = new StyledButton(QStringLiteral("Rename"), ButtonKind::secondary, 28, row);
            rename->setObjectName(QStringLiteral("startRename"));
            // The clicks come after this loop has ended, so they hold copies: the id for a rename,
            // the whole saved chain for a delete, whose question shows the name.
            const QUuid id = chain.id;
            connect(rename, &QAbstractButton::clicked, this, [this, id] { startRename(id); });
            auto *remove = new StyledButton(QStringLiteral("Delete %1").arg(chain.name), ButtonKind::quietDestructive, 28, row);
            remove->setObjectName(QStringLiteral("deleteChain"));
            remove->setSymbol(QStringLiteral("xmark"));
            remove->setToolTip(QStringLiteral("Delete this chain"));
            connect(remove, &QAbstractButton::clicked, this, [this, chain] { askDelete(chain); });
            line->addWidget(rename);
            line->addWidget(remove);
        }
        m_list->addWidget(row);
        // Shown at once, so that the list's height below counts the row.
        row->show();
    }
    if (m_field)
        m_field->setFocus();
    // The list is as tall as its rows, up to 300 points; beyond that it scrolls.
    const int width = 600 - 44;
    // The step lines wrap, so the height depends on the width and is asked for at 556, the width
    // of the content. Three rows of the least height, 56, with two dividers give 170. Six rows
    // with five dividers give 341, which is cut to 300.
    const int height = m_listHolder->hasHeightForWidth() ? m_listHolder->heightForWidth(width) : m_listHolder->sizeHint().height();
    m_scroll->setFixedHeight(std::min(300, height));
}

// Opens the field in the row of one chain, filled with its present name. A rename under way in
// another row is dropped, because the three members are overwritten. An id that is no longer among
// the saved chains changes nothing.
void SavedChainsSheet::startRename(const QUuid &id)
{
    const auto found = std::ranges::find(m_workflow.savedChains(), id, &SavedChain::id);
    if (found == m_workflow.savedChains().end())
        return;
    m_renaming = id;
    m_newName = found->name;
    m_renameFailed = false;
    rebuild();
}

// Runs from the Rename button and from Return in the field. When the workflow refuses the name,
// m_renaming and m_newName stay, so the rebuilt row has the field with the typed text again and
// the failure line under it.
void SavedChainsSheet::commitRename()
{
    if (!m_renaming)
        return;
    if (m_workflow.renameSavedChain(*m_renaming, m_newName)) {
        // The store's change rebuilds the list without the field.
        m_renaming.reset();
        // A rebuild set off from inside renameSavedChain() still finds m_renaming set and draws
        // the field again. This one comes after the reset and takes it away.
        rebuild();
        return;
    }
    m_renameFailed = true;
    rebuild();
}

void SavedChainsSheet::cancelRename()
{
    // The workflow is not touched. What stays in m_newName and m_renameFailed does no harm, as
    // startRename() sets both before a field appears again.
    m_renaming.reset();
    rebuild();
}

// Puts the question and deletes nothing itself: the deletion lies in perform, which goes to the
// sheet with the texts. The reference to chain is not kept, just its id.
void SavedChainsSheet::askDelete(const SavedChain &chain)
{
    ConfirmRequest request;
    request.title = QStringLiteral("Delete \u201C%1\u201D?").arg(chain.name);
    request.message = QStringLiteral("The chain goes from the Chains menu. A ticket that loaded it keeps its steps.");
    request.confirm = QStringLiteral("Delete");
    request.destructive = true;
    // The sheet can be answered long after this method has returned, so the workflow is held by a
    // guard and the chain by its id.
    const QPointer<TicketWorkflow> workflow(&m_workflow);
    const QUuid id = chain.id;
    // perform has to give a task, but it waits for nothing and ends within the call. A workflow
    // that is gone counts as success, because there is no list left to delete from.
    request.perform = [workflow, id]() -> QCoro::Task<std::expected<void, Error>> {
        if (workflow)
            workflow->deleteSavedChain(id);
        co_return {};
    };
    auto *sheet = new ConfirmSheet(std::move(request), this);
    sheet->setObjectName(QStringLiteral("deleteChainSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = sheet;
    sheet->open();
}

// The page's host

namespace {

// The situation of the ticket and of the tab a step would run in, as the steps catalogue reads it.
TicketStepInputs chainStepInputs(const TicketChainRunner::Context &context, const TicketSession &session)
{
    TicketStepInputs inputs;
    inputs.key = context.key;
    inputs.ticketText = context.ticketText;
    inputs.worktrees = context.facts;
    inputs.hasRepositories = !context.folders.isEmpty();
    inputs.ran = session.steps();
    const QList<AgentConversation::Message> &messages = session.conversation().messages();
    // Walks back from the newest message to the first one that comes from the agent and is no
    // aside. Without such a message lastMessage keeps its default.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (message->role == AgentConversation::Message::Role::agent && !message->aside) {
            inputs.lastMessage = message->text;
            break;
        }
    }
    inputs.localAgent = !session.remote();
    // Both must hold: a remote session counts as having no tools, even when its kind of agent has
    // a server.
    inputs.hasTools = inputs.localAgent && agentKindHasServer(session.kind());
    // With one worktree implementBlocked stays unset, and from the second one on it carries the
    // reason.
    if (session.kind() == AgentKind::gemini && context.worktrees.size() >= 2)
        inputs.implementBlocked = QStringLiteral("Gemini CLI can write in one worktree only: its sandbox takes no second "
                                                 "folder. Implement works when the ticket has one worktree.");
    return inputs;
}

// Lists the steps that are blocked, each with its reason; a step that is missing from the list is
// free. The answer rests on the context handed in and is as fresh as that context.
QList<TicketChainRunner::Gate> chainStepGates(const TicketChainRunner::Context &context, const TicketSession &session)
{
    QList<TicketChainRunner::Gate> blocked;
    for (const TicketSteps::Gate &gate : TicketSteps::gates(chainStepInputs(context, session))) {
        if (gate.blocked)
            blocked.append({gate.step, *gate.blocked});
    }
    return blocked;
}

// Writes the text for one step. The kinds of comment and notice that a prompt may need come from
// the fallback suggestion for the same situation. An empty prompt turns into none, so the caller
// has one case to test for.
std::optional<QString> chainStepPrompt(TicketStep step, const TicketChainRunner::Context &context, const TicketSession &session)
{
    const TicketSuggestion suggestion = TicketSteps::fallbackSuggestion(chainStepInputs(context, session));
    const QString prompt = TicketSteps::prompt(step, context.key, context.facts, suggestion.commentKind, suggestion.notifyKind);
    if (prompt.isEmpty())
        return std::nullopt;
    return prompt;
}


} // namespace

// The chain is looked up with m_ref because ref has been moved from by then. Members are
// initialised in the order of their declaration, so m_ref has to stay declared before m_chain. The
// body dereferences the chain at once, so the lookup must give one for this ticket.
TicketChainHost::TicketChainHost(TicketWorkflow &workflow, TicketRef ref, Page page, QWidget *parent)
    : QWidget(parent)
    , m_workflow(workflow)
    , m_ref(std::move(ref))
    , m_chain(workflow.tabs().chain(m_ref))
{
    setObjectName(QStringLiteral("chainHost"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(0);
    // The strip keeps the callbacks below. Through this guard they give nothing once the host is
    // gone, instead of reaching into a deleted object.
    const QPointer<TicketChainHost> self(this);
    TicketChainStrip::Inputs inputs{
        .session = [self]() -> TicketSession * {
            if (!self)
                return nullptr;
            // The tabs are read at each call, since they open and close while the strip stays. A
            // ticket without tabs has no session and so no approvals.
            const QList<TicketSession *> tabs = self->m_workflow.tabs().ticketSessions(self->m_ref);
            return tabs.isEmpty() ? nullptr : tabs.first();
        },
        .blocked = page.blocked,
        .automation = std::nullopt,
        .run = [self, start = page.start] {
            // A run starts with three things in place: the host, the chain and a start function
            // from the page. With one missing the click does nothing.
            if (self && self->m_chain && start)
                start(*self->m_chain);
        },
    };
    m_strip = new TicketChainStrip(workflow, *m_chain, std::move(inputs), this);
    column->addWidget(m_strip);
    connect(m_chain, &TicketChain::openChanged, this, &TicketChainHost::follow);
    connect(m_chain, &TicketChain::runningChanged, this, &TicketChainHost::follow);
    // The strip draws from the chain: it goes with it, before a layout pass could ask it for its size.
    connect(m_chain, &QObject::destroyed, this, [this] {
        // By the time destroyed() is sent, the TicketChain part of the object is gone, and the
        // strip's reference leads to nothing usable. m_strip turns null before follow(), whose
        // first test then hides the host without asking the chain.
        delete m_strip;
        m_strip = nullptr;
        follow();
    });
    follow();
}

// Shows the host while the chain is open or runs. A chain that is closed during its run stays in
// view until the run ends; runningChanged then leads here again and hides it.
void TicketChainHost::follow()
{
    setVisible(m_strip && m_chain && (m_chain->isOpen() || m_chain->isRunning()));
}

// For a caller that knows the reason for blocking may have changed. The strip gets that reason
// through a callback and hears of no change by itself.
void TicketChainHost::followBlocked()
{
    if (m_strip)
        m_strip->refresh();
}

// Gives the runner its three callbacks. The first reads the ticket, the folders and the worktrees
// anew at each call; the other two work from the context they are given and ask neither store.
TicketChainRunner ticketChainRunner(TicketWorkflow &workflow, WorkStore &work, AppStore &store, TicketRef ref)
{
    const QPointer<WorkStore> readTickets(&work);
    const QPointer<AppStore> folders(&store);
    TicketChainRunner::Steps steps{
        .context = [work = readTickets, store = folders, ref](TicketSession *) -> QCoro::Task<std::expected<TicketChainRunner::Context, QString>> {
            // work and store are the captured guards here and hide the outer references of the
            // same names. A coroutine lambda keeps its captures in the closure and not in its own
            // frame, so the steps that hold this closure must stay alive until the task ends.
            if (!work || !store)
                co_return std::unexpected(QStringLiteral("Mirelo is closing."));
            auto reading = work->ticket(ref.key, ref.connection, false);
            const auto details = co_await std::move(reading);
            if (!details)
                co_return std::unexpected(details.error().message());
            // The stores may go during a co_await, so store is tested again after a wait and
            // before its next use, here and in the loop below. work is not used after its one wait
            // and needs no second test.
            if (!store)
                co_return std::unexpected(QStringLiteral("Mirelo is closing."));
            const QStringList folders = store->folderStore().existingFolderPaths();
            QList<TicketWorktree> worktrees = co_await TicketWorktrees::find(ref.key, folders);
            // Filled in the order of worktrees, so the facts at an index belong to the worktree at
            // the same index.
            QList<TicketWorktreeFacts> facts;
            // One worktree after the other, each against the base its preparation recorded.
            for (const TicketWorktree &worktree : std::as_const(worktrees)) {
                if (!store)
                    co_return std::unexpected(QStringLiteral("Mirelo is closing."));
                const std::optional<QString> base = TicketWorktrees::storedBase(worktree.path, store->defaults());
                facts.append(co_await TicketWorktreeFacts::read(worktree, base));
            }
            // worktrees is moved out here and cannot be const for that reason. The std::as_const
            // in the loop keeps the list from detaching while it is read.
            co_return TicketChainRunner::Context{.key = ref.key, .ticketText = TicketWorktrees::ticketText(*details),
                                                 .folders = folders, .worktrees = std::move(worktrees), .facts = std::move(facts)};
        },
        .gates = chainStepGates,
        .prompt = chainStepPrompt,
    };
    // The closure above has its own copy of ref, so the runner can be given the parameter itself.
    return TicketChainRunner(ref, workflow, std::move(steps));
}

#include "moc_TicketChainViews.cpp"
