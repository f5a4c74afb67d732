#pragma once

#include "tickets/TicketChain.h"
#include "ui/AccessibleRows.h"

#include <QWidget>

#include <functional>
#include <optional>

// The row of slot cells: one per slot and empty cells after them, each a drop target, each slot
// draggable to another cell. Painted as one widget, so a drag that crosses from cell to cell keeps
// one mark.
class ChainSlotRow : public QWidget, public AccessibleRows
{
    Q_OBJECT
public:
    static constexpr int cellSize = 148;
    static constexpr int arrowWidth = 22;

    ChainSlotRow(TicketChain &chain, std::function<bool()> awaitsApproval, QWidget *parent = nullptr);
    int cellCount() const;
    QRect cellRect(int cell) const;
    QRect removeRect(int cell) const;
    int cellAt(QPoint point) const;
    std::optional<int> target() const { return m_target; }

    QSize sizeHint() const override;

    // A screen reader reads each cell: "Step 2: Implement, Runs", "Slot 3, in parallel: Review +
    // Overengineer", "Empty slot 4".
    int accessibleRowCount() const override { return cellCount(); }
    QString accessibleRowName(int cell) const override;
    QRect accessibleRowRect(int cell) const override { return cellRect(cell); }
    int accessibleCurrentRow() const override { return -1; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void paintCell(QPainter &painter, int cell);
    // The word under a one-step cell for the step at `step` of the whole chain.
    QString statusWordOf(int step, const TicketChain::Status &status) const;
    QString toolTipAt(QPoint point) const;

    TicketChain &m_chain;
    std::function<bool()> m_awaitsApproval;
    std::optional<int> m_target;
    std::optional<QPoint> m_pressAt;
    int m_pressCell = -1;
};
