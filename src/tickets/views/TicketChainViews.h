// The views of a ticket's chain: the strip through which the user edits, runs and follows it, the
// Chains popover that loads and saves named chains, the sheet that saves the chain under a name and
// the sheet that renames and deletes saved chains. Every change goes to the chain or to the agents
// store; the views keep only hover, drag and open-sheet state.
#pragma once

#include "ui/AccessibleRows.h"

#include "tickets/SavedChain.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketRef.h"
#include "ui/Sheet.h"

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class TicketWorkflow;
class QLabel;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;
class TicketSession;
class Chip;

// The colour role of a step's status.
QColor chainStatusColor(const TicketChain::Status &status);

// The chain's texts, apart from any widget so that they test alone.
namespace ChainTexts {
// "Runs", "Done", "Did not run"...; `next` is a waiting step that runs right after the running one.
QString statusWord(const TicketChain::Status &status, bool awaitsApproval, bool next);
// The one line that says where the chain stands.
QString statusLine(const TicketChain &chain, bool awaitsApproval);
// "1 Investigate  →  2 Implement"...
QString numberedSteps(const QList<TicketStep> &steps);
// Carries out a text dropped on the cell at `cell`; whether it was taken.
bool drop(TicketChain &chain, const QString &text, int cell);
} // namespace ChainTexts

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

class TicketChainStrip : public QWidget
{
    Q_OBJECT
public:
    struct Inputs {
        // The ticket's first tab, whose approvals hold a running step.
        std::function<TicketSession *()> session;
        // Why the chain cannot run now; none when it can.
        std::function<std::optional<QString>()> blocked;
        std::optional<QString> automation;
        std::function<void()> run;
    };

    TicketChainStrip(TicketWorkflow &workflow, TicketChain &chain, Inputs inputs, QWidget *parent = nullptr);

    // The saved chain this one was loaded from or saved as, while it exists.
    std::optional<SavedChain> savedChain() const;
    bool edited() const;
    ChainSlotRow *slotRow() const { return m_row; }
    QWidget *chainsButton() const;
    // The popover and the sheets while they are open.
    QWidget *chainsMenu() const { return m_menu; }
    QDialog *sheet() const { return m_sheet; }
    // Opens the save sheet or the saved-chains sheet as the menu would.
    void openSaveSheet();
    void openSavedChains();

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleMenu();
    bool awaitsApproval() const;

    TicketWorkflow &m_workflow;
    TicketChain &m_chain;
    Inputs m_inputs;
    ThemedLabel *m_savedName;
    Chip *m_edited;
    ThemedLabel *m_automation;
    ThemedLabel *m_status;
    StyledButton *m_stopAfter;
    StyledButton *m_stop;
    StyledButton *m_chains;
    StyledButton *m_clear;
    StyledButton *m_run;
    ChainSlotRow *m_row;
    ThemedLabel *m_hint;
    QPointer<QWidget> m_menu;
    QPointer<QDialog> m_sheet;
};

// The Chains popover: the saved chains by name, then Save Changes, Save Chain and Manage.
class ChainsMenu : public QFrame
{
    Q_OBJECT
public:
    struct Choice {
        enum class Kind { load, saveChanges, saveAsNew, manage };
        Kind kind = Kind::load;
        SavedChain chain;
    };

    ChainsMenu(TicketWorkflow &workflow, TicketChain &chain, std::function<void(Choice)> choose, QWidget *parent = nullptr);

private:
    void rebuild();

    TicketWorkflow &m_workflow;
    TicketChain &m_chain;
    std::function<void(Choice)> m_choose;
    QVBoxLayout *m_rows;
};

// Saves the chain's slots under a name; a name another saved chain has (in any case) replaces its steps.
class SaveChainSheet : public Sheet
{
    Q_OBJECT
public:
    SaveChainSheet(TicketWorkflow &workflow, TicketChain &chain, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    StyledButton *saveButton() const { return m_save; }
    QString message() const;
    void save();

private:
    void refresh();

    TicketWorkflow &m_workflow;
    QPointer<TicketChain> m_chain;
    QLineEdit *m_name;
    ThemedLabel *m_message;
    StyledButton *m_save;
};

// Lists the saved chains with their steps; renames them in place and deletes them after asking.
class SavedChainsSheet : public Sheet
{
    Q_OBJECT
public:
    explicit SavedChainsSheet(TicketWorkflow &workflow, QWidget *parent = nullptr);

    void startRename(const QUuid &id);
    void commitRename();
    void cancelRename();
    void askDelete(const SavedChain &chain);
    QLineEdit *renameField() const { return m_field; }
    bool renameFailed() const { return m_renameFailed; }
    QDialog *deleteSheet() const { return m_confirm; }

private:
    void rebuild();

    TicketWorkflow &m_workflow;
    QVBoxLayout *m_list;
    QWidget *m_listHolder;
    QWidget *m_listBox;
    QWidget *m_scroll;
    ThemedLabel *m_empty;
    std::optional<QUuid> m_renaming;
    QString m_newName;
    bool m_renameFailed = false;
    QPointer<QLineEdit> m_field;
    QPointer<QDialog> m_confirm;
};

class AppStore;
class WorkStore;
class TicketChainRunner;
// What a ticket's chain runs its slots with: a runner that reads the ticket through the work store
// for every slot, so a run goes on when the page goes.
TicketChainRunner ticketChainRunner(TicketWorkflow &workflow, WorkStore &work, AppStore &store, TicketRef ref);

// The ticket page's place for the chain: the strip while the chain is open or running. The page
// says why the chain cannot start and starts it.
class TicketChainHost : public QWidget
{
    Q_OBJECT
public:
    struct Page {
        std::function<std::optional<QString>()> blocked;
        std::function<void(TicketChain &chain)> start;
    };

    TicketChainHost(TicketWorkflow &workflow, TicketRef ref, Page page, QWidget *parent = nullptr);

    TicketChainStrip *strip() const { return m_strip; }
    // The reason to hold the chain back may differ.
    void followBlocked();

private:
    void follow();

    TicketWorkflow &m_workflow;
    TicketRef m_ref;
    QPointer<TicketChain> m_chain;
    TicketChainStrip *m_strip = nullptr;
};
