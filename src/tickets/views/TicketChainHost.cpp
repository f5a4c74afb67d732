/*
 * Wraps one chain's strip and shows or hides itself as the chain opens, closes, runs or ends. The
 * strip works through callbacks that look up the tabs and the chain at the time of the call. The
 * host can outlive the chain; it then stays hidden without a strip.
 */
#include "tickets/views/TicketChainHost.h"

#include "tickets/views/TicketChainStrip.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <QVBoxLayout>

// The chain is looked up with m_ref because ref has been moved from by then. It must exist, as the
// body dereferences it.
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
    // The callbacks go through a guarded pointer, so a call after the host is gone does nothing.
    const QPointer<TicketChainHost> self(this);
    TicketChainStrip::Inputs inputs{
        .session = [self]() -> TicketSession * {
            if (!self)
                return nullptr;
            const QList<TicketSession *> tabs = self->m_workflow.tabs().ticketSessions(self->m_ref);
            return tabs.isEmpty() ? nullptr : tabs.first();
        },
        .blocked = page.blocked,
        .automation = std::nullopt,
        .run = [self, start = page.start] {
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
        delete m_strip;
        // Cleared before follow(), which reads it and hides the host.
        m_strip = nullptr;
        follow();
    });
    follow();
}

void TicketChainHost::follow()
{
    setVisible(m_strip && m_chain && (m_chain->isOpen() || m_chain->isRunning()));
}

void TicketChainHost::followBlocked()
{
    if (m_strip)
        m_strip->refresh();
}

#include "moc_TicketChainHost.cpp"
