// Where the server's analysis of a review stands, with the one action that fits: analyse, cancel or
// retry. The views hold no state: they redraw from the session and act through its operations.
#pragma once

#include "review/widgets/ReviewTexts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AccountStore;
class ProgressBar;
class QVBoxLayout;
class ReviewSession;

// The thin bar of blocks answered out of blocks to answer, 120 wide.
ProgressBar *blockProgress(int done, int total);

// The box of a running analysis: its queue state, the fixed steps and the caller's actions.
class AnalysisSteps : public QWidget
{
    Q_OBJECT
public:
    AnalysisSteps(const ReviewSession &session, QWidget *actions, QWidget *parent = nullptr);
};

// The box of a partial or failed analysis: what was analysed, what was not and why, and "Retry".
class RetryPanel : public QWidget
{
    Q_OBJECT
public:
    RetryPanel(ReviewSession &session, AccountStore *account, const QString &message, bool failed, QWidget *parent = nullptr);
};

// Chooses what to show from the review's analysis and lays the session's last server message over it.
class AnalysisBanner : public QWidget
{
    Q_OBJECT
public:
    AnalysisBanner(ReviewSession &session, AccountStore *account, std::function<void()> analyze, QWidget *parent = nullptr);

private:
    void rebuild();

    QPointer<ReviewSession> m_session;
    QPointer<AccountStore> m_account;
    std::function<void()> m_analyze;
    QVBoxLayout *m_stack;
    QWidget *m_content = nullptr;
};
