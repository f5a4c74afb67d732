#pragma once

#include "tickets/TicketRef.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class TicketChain;
class TicketChainStrip;
class TicketWorkflow;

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
