/*
 * Paints the slots of a ticket chain as a row of cells and turns clicks, menu choices and drags on
 * them into changes of the chain. The chain holds the plan and the statuses; the row's own state
 * is the drop mark and the last press, and it repaints when the chain signals a change. Painting,
 * hit tests and screen reader rectangles share the geometry of cellRect, so they move together.
 * Statuses are kept per step and not per slot, so a cell first turns its slot into a flat step
 * index. Removing, moving and dropping are refused while the chain runs.
 */
#include "tickets/views/ChainSlotRow.h"

#include "tickets/TicketText.h"
#include "tickets/views/ChainTexts.h"
#include "ui/Boxes.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>

namespace {

using Kind = TicketChain::Status::Kind;
using Colors = ChromeColors<QColor>;
using ChainTexts::slotNumberOf;

// Bounds of the row's length in cells: the upper one caps its width, the lower one keeps empty
// drop targets in view while the chain is short.
constexpr int mostCells = 8;
constexpr int fewestCells = 5;

// The flat index of a slot's first step.
int firstStepOf(const ChainSlots &plan, int slot)
{
    // With slots of 1, 2 and 1 steps, slot 2 starts at step 1 + 2 = 3. A slot past the end gives
    // the total number of steps.
    int first = 0;
    for (int index = 0; index < slot && index < plan.size(); ++index)
        first += int(plan.at(index).size());
    return first;
}

// Looks a status up by flat step index. The statuses can be empty while the plan already has
// steps, so callers must expect no value and still draw or name the step.
std::optional<TicketChain::Status> statusAt(const TicketChain &chain, int step)
{
    if (step < 0 || step >= chain.statuses().size())
        return std::nullopt;
    return chain.statuses().at(step);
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
        // Insets the square by a fifth on each side: a box of 10 pixels gives a filled square of 6
        // in its middle.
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
            // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise:
            // from twelve o'clock round to nine, which leaves the upper left quarter open.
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

// The chain is held by reference and must outlive the row. The callback may be empty; it is tested
// before each call and then counts as no approval pending.
ChainSlotRow::ChainSlotRow(TicketChain &chain, std::function<bool()> awaitsApproval, QWidget *parent)
    : QWidget(parent)
    , m_chain(chain)
    , m_awaitsApproval(std::move(awaitsApproval))
{
    setObjectName(QStringLiteral("chainSlotRow"));
    setAcceptDrops(true);
    setMouseTracking(true);
    // Before the name: a screen reader that is already listening asks for the row's interface then.
    enableAccessibleRows();
    setAccessibleName(QStringLiteral("Chain slots"));
    for (auto signal : {&TicketChain::slotsChanged, &TicketChain::statusesChanged, &TicketChain::runningChanged})
        connect(&chain, signal, this, [this] {
            // The number of cells follows the number of slots, so the layout has to ask for the
            // size again, not just repaint.
            updateGeometry();
            update();
        });
    followTheme(this);
}

int ChainSlotRow::cellCount() const
{
    // One cell more than there are slots, so that there is a place to add: no slots give 5 cells,
    // 6 slots give 7. Eight slots fill all 8 cells and leave no empty one.
    return std::clamp(int(m_chain.chainSlots().size()) + 1, fewestCells, mostCells);
}

QRect ChainSlotRow::cellRect(int cell) const
{
    // Cells repeat every 148 + 22 = 170 pixels, so cell 2 starts at x 340. The 2 pixels on top
    // leave room for the border.
    return QRect(cell * (cellSize + arrowWidth), 2, cellSize, cellSize);
}

QRect ChainSlotRow::removeRect(int cell) const
{
    const QRect box = cellRect(cell);
    // QRect::right() is the last pixel inside, not the edge after it. For cell 0 it is 147, so the
    // box covers x 121 to 144. Painting, tooltip and click share this box.
    return QRect(box.right() - 26, box.top() + 2, 24, 24);
}

// Returns -1 above, below or past the last cell. An index it does return may still be an empty
// cell, so callers that read the plan must also compare it with the number of slots.
int ChainSlotRow::cellAt(QPoint point) const
{
    for (int cell = 0; cell < cellCount(); ++cell) {
        // The gap with the arrow belongs to the cell after it, so a drop never falls between two.
        if (cellRect(cell).adjusted(-arrowWidth, 0, 0, 0).contains(point))
            return cell;
    }
    return -1;
}

QSize ChainSlotRow::sizeHint() const
{
    // The last cell has no arrow after it, hence one arrow width less: 5 cells need 5 * 170 - 22 =
    // 828 pixels. The height adds the 2 pixels above and below.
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
            // This test also guards the lookup of the slot before: in the other branch both this
            // cell and the one to its left hold slots.
            if (cell >= plan.size()) {
                colour = chrome.control;
            } else {
                const int first = firstStepOf(plan, cell - 1);
                // The arrow turns to the good colour only when every step of the slot before is
                // done; a step without a status counts as not done.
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

// Draws one of three looks: an empty cell, a slot with one step and its status word, or a parallel
// slot with a small row per step. Painter state is saved here and restored on both ways out, so
// nothing leaks into the next arrow or cell.
void ChainSlotRow::paintCell(QPainter &painter, int cell)
{
    const Colors &chrome = currentChrome();
    const ChainSlots &plan = m_chain.chainSlots();
    const QRectF box = cellRect(cell);
    // Without a drag the target has no value and so equals no cell.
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
        painter.restore();
        return;
    }
    const QList<TicketStep> &slot = plan.at(cell);
    const int first = firstStepOf(plan, cell);
    if (slot.size() == 1) {
        const std::optional<TicketChain::Status> status = statusAt(m_chain, first);
        const bool runs = status && status->kind == Kind::running;
        paintBox(painter, box, 12,
                 BoxLook{.fill = runs ? chrome.raised : chrome.surface, .border = runs || targeted ? chrome.accent : chrome.controlBorder,
                         .borderWidth = runs || targeted ? 1.75 : 1.25, .dashed = targeted});
        const TicketStep step = slot.first();
        paintSymbol(painter, ticketStepSymbol(step), QRectF(box.center().x() - 12, box.top() + 38, 24, 24), chrome.ink);
        painter.setFont(MireloFont::ui(11.5, QFont::DemiBold));
        painter.setPen(chrome.ink);
        painter.drawText(QRectF(box.left() + 6, box.top() + 70, box.width() - 12, 18), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(ticketStepTitle(step), Qt::ElideRight, int(box.width()) - 12));
        if (status) {
            // The approval callback is asked only for a running step.
            const bool awaits = runs && m_awaitsApproval && m_awaitsApproval();
            const QString word = statusWordOf(first, *status);
            painter.setFont(MireloFont::ui(11, runs ? QFont::Medium : QFont::Normal));
            const int wordWidth = painter.fontMetrics().horizontalAdvance(word);
            // A running step that waits for approval gets the word alone, so the ring does not
            // suggest progress.
            const bool icon = status->kind == Kind::done || (runs && !awaits);
            const qreal width = wordWidth + (icon ? 14 : 0);
            // Icon and word are centred as one group. The icon takes 14 pixels, 10 for itself and
            // 4 of space: a word 40 wide makes a group of 54, which starts 27 left of the centre.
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
        // Rows begin 26 pixels below the top of the cell and repeat every 31, which is 26 of
        // height and 5 of space. toolTipAt finds the row with the same two numbers, so change them
        // in both places.
        qreal y = box.top() + 26;
        for (qsizetype index = 0; index < slot.size(); ++index) {
            const QRectF row(box.left() + 5, y, box.width() - 10, 26);
            paintBox(painter, row, 8, BoxLook{.fill = chrome.surface, .border = chrome.controlBorder});
            paintSymbol(painter, ticketStepSymbol(slot.at(index)), QRectF(row.left() + 5, row.top() + 7, 12, 12), chrome.ink);
            painter.setFont(MireloFont::ui(11, QFont::DemiBold));
            painter.setPen(chrome.ink);
            painter.drawText(QRectF(row.left() + 22, row.top(), row.width() - 40, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(ticketStepTitle(slot.at(index)), Qt::ElideRight, int(row.width()) - 40));
            // The steps of a slot follow one another in the flat list, so the row's index is added
            // to the slot's first step.
            if (const std::optional<TicketChain::Status> status = statusAt(m_chain, first + int(index)))
                paintStatusIcon(painter, *status, QRectF(row.right() - 15, row.top() + 8, 10, 10));
            y += 31;
        }
    }
    if (!m_chain.isRunning())
        paintSymbol(painter, QStringLiteral("xmark"), QRectF(removeRect(cell)).adjusted(7.5, 7.5, -7.5, -7.5), chrome.faint);
    painter.restore();
}

QString ChainSlotRow::statusWordOf(int step, const TicketChain::Status &status) const
{
    const ChainSlots &plan = m_chain.chainSlots();
    const std::optional<int> running = m_chain.runningIndex();
    const bool awaits = status.kind == Kind::running && m_awaitsApproval && m_awaitsApproval();
    // Only the slot right after the running one is next. With three slots of one step and step 0
    // running, step 1 reads "Next" and step 2 "Waits".
    const bool next = status.kind == Kind::waiting && running && slotNumberOf(plan, step) == slotNumberOf(plan, *running) + 1;
    return ChainTexts::statusWord(status, awaits, next);
}

QString ChainSlotRow::accessibleRowName(int cell) const
{
    const ChainSlots &plan = m_chain.chainSlots();
    const QString number = QString::number(cell + 1);
    // Cells after the plan have no slot to read, so they are named before the lookup. A parallel
    // slot is read with its titles alone, a single step also with its status if it has one.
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

// Chooses the text by what lies under the pointer: the remove box first, then the step. An empty
// result makes event() hide the tooltip.
QString ChainSlotRow::toolTipAt(QPoint point) const
{
    const int cell = cellAt(point);
    const ChainSlots &plan = m_chain.chainSlots();
    if (cell < 0 || cell >= plan.size())
        return {};
    // Comes before the step texts because the box lies inside the cell and would otherwise show
    // the step's tooltip.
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
    // Inverts the row layout of paintCell: 60 pixels below the cell's top gives (60 - 26) / 31 =
    // 1, the second step. Integer division rounds toward zero, so the heading counts as the first
    // row, and the space under a row belongs to that row.
    const int row = (point.y() - cellRect(cell).top() - 26) / 31;
    if (row < 0 || row >= slot.size())
        return {};
    if (const std::optional<TicketChain::Status> status = statusAt(m_chain, first + row))
        return status->kind == Kind::failed ? status->failure : ChainTexts::statusWord(*status, false, false);
    return ticketStepTitle(slot.at(row));
}

bool ChainSlotRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(tip), this);
        // The tooltip is handled here in full, so QWidget must not answer the event as well.
        return true;
    }
    return QWidget::event(event);
}

void ChainSlotRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Only remembered here: mouseMoveEvent may turn the press into a drag, and mouseReleaseEvent
    // into a click on the remove box.
    m_pressAt = event->pos();
    m_pressCell = cellAt(event->pos());
}

void ChainSlotRow::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking sends moves without a button held, so a remembered press is required. Empty
    // cells cannot be dragged, and a small tremble of the hand stays a click.
    if (!m_pressAt || m_pressCell < 0 || m_pressCell >= m_chain.chainSlots().size()
        || (event->pos() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    const int cell = m_pressCell;
    // Forgotten before the drag starts, since exec() runs an event loop of its own, and a release
    // that follows must not count as a click.
    m_pressAt.reset();
    auto *data = new QMimeData;
    data->setText(ChainDrag::slotPayload(cell));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The payload carries only the slot's index; the move itself is done by the drop. Qt deletes
    // the drag object, which owns the mime data, so neither is deleted here.
    drag->exec(Qt::MoveAction);
}

void ChainSlotRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the reset. A press that became a drag has no value any more, so its release
    // removes nothing.
    const bool click = m_pressAt.has_value();
    m_pressAt.reset();
    const int cell = cellAt(event->pos());
    if (click && cell == m_pressCell && cell >= 0 && cell < m_chain.chainSlots().size() && !m_chain.isRunning()
        && removeRect(cell).contains(event->pos()))
        m_chain.removeSlot(cell);
}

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
    // The menu runs an event loop in which the chain may be destroyed. The guarded pointer turns
    // null then, while the reference would dangle.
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

void ChainSlotRow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any text is let in at this point; whether it is a chain payload is decided on the drop.
    if (m_chain.isRunning() || !event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    // May store -1 when the pointer is over no cell; that matches none in paintCell, so no cell is
    // marked.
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
    // Move events arrive in quick succession, so the row repaints only when the marked cell
    // changes.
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

void ChainSlotRow::dropEvent(QDropEvent *event)
{
    // The mark goes first, so it disappears even if the drop is refused.
    m_target.reset();
    update();
    const int cell = cellAt(event->position().toPoint());
    // drop() refuses a running chain, foreign text and a slot dropped on its own place; the drag
    // source then learns that nothing was taken.
    if (cell >= 0 && ChainTexts::drop(m_chain, event->mimeData()->text(), cell))
        event->acceptProposedAction();
    else
        event->ignore();
}

#include "moc_ChainSlotRow.cpp"
