// Commit & Push on the ticket page: a button held back with the sentence that says why while the
// ticket cannot commit, the question where the commits go, and the confirmation of the plan that the
// agent's commit turn left, one line per worktree. Both sheets default to Cancel.
#pragma once

#include "tickets/TicketPushPlan.h"
#include "ui/ConfirmSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class StyledButton;
class TicketPageState;
class TicketPageSteps;
class TicketStepRuns;

// "Commit & Push <KEY>?" with one button for each target, in the order of `allTicketPushTargets`,
// then Cancel, which Return and Escape press: no target is one keystroke away.
class CommitTargetSheet : public Sheet
{
    Q_OBJECT
public:
    // `agent` names who commits: the open tab's title, or the agent a new tab would start.
    CommitTargetSheet(const QString &key, const QString &agent, QWidget *parent = nullptr);

    StyledButton *targetButton(TicketPushTarget target) const;
    // The targets, then Cancel, in the order they stand.
    QList<StyledButton *> buttons() const { return m_buttons; }
    static QString message(const QString &key, const QString &agent);

signals:
    // Sent once, as the sheet closes.
    void chosen(TicketPushTarget target);

private:
    QList<StyledButton *> m_buttons;
};

class TicketCommitPush : public QWidget
{
    Q_OBJECT
public:
    TicketCommitPush(TicketPageState &page, TicketPageSteps &steps, TicketStepRuns &runs, QWidget *parent = nullptr);

    // Why Commit & Push cannot start now; none when it can. It waits as the steps do, so that its
    // commit turn never starts the agent again under a step's turn.
    std::optional<QString> blockReason() const;
    // Starts the commit turn for the target in the page's open tab, or in a new tab of the page's
    // agent when the ticket has none; does nothing while blocked.
    void commit(TicketPushTarget target);
    // Asks where the commits go; the answer starts the commit turn. Does nothing while blocked.
    void askCommit();

    StyledButton *button() const { return m_button; }
    // Shown while the ticket's push runs.
    StyledButton *stopButton() const { return m_stop; }
    CommitTargetSheet *commitSheet() const { return m_commitSheet; }
    ConfirmSheet *pushSheet() const { return m_pushSheet; }

    static QString pushButtonTitle(TicketPushTarget target);

private:
    void follow();
    void followPlan();

    TicketPageState &m_page;
    TicketPageSteps &m_steps;
    TicketStepRuns &m_runs;
    StyledButton *m_button;
    StyledButton *m_stop;
    QLabel *m_reason;
    QPointer<CommitTargetSheet> m_commitSheet;
    QPointer<ConfirmSheet> m_pushSheet;
    // The plan the push sheet shows.
    std::optional<QUuid> m_shownPlan;
};
