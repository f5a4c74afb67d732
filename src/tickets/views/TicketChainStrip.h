// The strip through which the user edits, runs and follows a ticket's chain. Every change goes to the
// chain or to the workflow; the strip keeps only its open popover and sheet.
#pragma once

#include "tickets/SavedChain.h"
#include "tickets/TicketChain.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Chip;
class ChainSlotRow;
class StyledButton;
class ThemedLabel;
class TicketSession;
class TicketWorkflow;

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
