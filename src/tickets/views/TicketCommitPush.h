// Commit & Push on the ticket page: a button with the choice of where the commits go, held back
// with the sentence that says why while the ticket cannot commit, and the confirmation of the plan
// that the agent's commit turn left, one line per worktree. Both sheets default to Cancel.
#pragma once

#include "tickets/TicketPushPlan.h"
#include "ui/ConfirmSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class StyledButton;
class TicketPageState;
class TicketPageSteps;
class TicketStepRuns;

class TicketCommitPush : public QWidget
{
    Q_OBJECT
public:
    TicketCommitPush(TicketPageState &page, TicketPageSteps &steps, TicketStepRuns &runs, QWidget *parent = nullptr);

    // Why Commit & Push cannot start now; none when it can. It waits as the steps do, so that its
    // commit turn never starts the agent again under a step's turn.
    std::optional<QString> blockReason() const;
    // Starts the commit turn for the target in the page's open tab; does nothing while blocked.
    void commit(TicketPushTarget target);
    // Asks before the commit turn for the chosen target; does nothing while blocked.
    void askCommit();

    StyledButton *button() const { return m_button; }
    QComboBox *targetChoice() const { return m_target; }
    // Shown while the ticket's push runs.
    StyledButton *stopButton() const { return m_stop; }
    ConfirmSheet *commitSheet() const { return m_commitSheet; }
    ConfirmSheet *pushSheet() const { return m_pushSheet; }

    static QString pushButtonTitle(TicketPushTarget target);

private:
    void follow();
    void followPlan();

    TicketPageState &m_page;
    TicketPageSteps &m_steps;
    TicketStepRuns &m_runs;
    StyledButton *m_button;
    QComboBox *m_target;
    StyledButton *m_stop;
    QLabel *m_reason;
    QPointer<ConfirmSheet> m_commitSheet;
    QPointer<ConfirmSheet> m_pushSheet;
    // The plan the push sheet shows.
    std::optional<QUuid> m_shownPlan;
};
