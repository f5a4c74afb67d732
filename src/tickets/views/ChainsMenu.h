#pragma once

#include "tickets/SavedChain.h"

#include <QFrame>

#include <functional>

class QVBoxLayout;
class TicketChain;
class TicketWorkflow;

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
