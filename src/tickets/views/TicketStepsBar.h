// The foot of the ticket page's middle column while it shows the sessions and an agent can work the
// ticket: the chain strip while the chain is open or running, and the action bar with one button per
// step. The bar is built again from the page whenever something it shows changes. Holds the page's
// digit keys, the confirmation of the steps that change files and the action settings.
#pragma once

#include "tickets/TicketStep.h"

#include <QPointer>

#include <memory>
#include <QWidget>

class AgentsStore;
class ConfirmSheet;
class QVBoxLayout;
class TicketActionBar;
class TicketChainHost;
class TicketCommitPush;
class TicketPageState;
class TicketPageSteps;
class TicketStepRuns;

class TicketStepsBar : public QWidget
{
    Q_OBJECT
public:
    // Digit keys pressed while `keys` holds the focus run steps.
    TicketStepsBar(TicketPageState &page, TicketPageSteps &steps, TicketStepRuns &runs, TicketCommitPush &commitPush,
                   QWidget *keys, QWidget *parent = nullptr);

    TicketChainHost *chainHost() const { return m_chain; }
    // The confirmation of a step that changes files, while it is shown.

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Coalesces the changes of one turn of the event loop into one new bar.
    void schedule();
    void rebuild();
    void followConfirmation();
    void toggleChain();
    void addToChain(TicketStep step);

    TicketPageState &m_page;
    TicketPageSteps &m_steps;
    TicketStepRuns &m_runs;
    TicketCommitPush &m_commitPush;
    QVBoxLayout *m_column;
    TicketChainHost *m_chain = nullptr;
    TicketActionBar *m_bar = nullptr;
    // What the bar shows and the situation its steps run in: a new situation that shows the same,
    // as an answer that streams in makes, keeps the bar.
    struct Shown;
    std::shared_ptr<Shown> m_shown;
    bool m_scheduled = false;
    QPointer<ConfirmSheet> m_writeSheet;
    QPointer<QDialog> m_settings;
};
