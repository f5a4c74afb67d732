#pragma once

#include "ui/Sheet.h"

#include <QPointer>

class QLineEdit;
class StyledButton;
class ThemedLabel;
class TicketChain;
class TicketWorkflow;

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
