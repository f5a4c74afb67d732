// The views of the connect-flow sheet's steps. Each reads the stores, shows one step, and acts only
// through the connections store's operations; none keeps state that outlives its step.
#pragma once

#include "connections/FlowStep.h"

#include <QPointer>
#include <QWidget>

class AccountStore;
class BusySpinner;
class ConnectionsStore;
class MembersStore;
class QLineEdit;
class QTimer;
class QVBoxLayout;
class SheetField;
class StyledButton;
class ThemedLabel;

class FlowStepView : public QWidget
{
    Q_OBJECT
public:
    // The buttons that Return and Escape press; either may be none.
    StyledButton *defaultButton() const { return m_default; }
    StyledButton *cancelButton() const { return m_cancel; }
    // The failure of the last start, shown under the step while the store reports it.
    ThemedLabel *errorLine() const { return m_error; }
    int stepWidth() const { return m_width; }

protected:
    FlowStepView(ConnectionsStore &connections, int width, const QMargins &padding, int spacing, QWidget *parent);

    QVBoxLayout *column() const { return m_column; }
    void setKeyButtons(StyledButton *defaultButton, StyledButton *cancelButton);
    // Adds the error line where it stands in the step; it follows the store's banner.
    void addErrorLine();
    void paintEvent(QPaintEvent *event) override;

    ConnectionsStore &m_connections;

private:
    void followMessage();

    QVBoxLayout *m_column;
    StyledButton *m_default = nullptr;
    StyledButton *m_cancel = nullptr;
    ThemedLabel *m_error = nullptr;
    int m_width;
};

// What a new connection of the provider reads and never does, before the provider's page opens.
class ExplainConnectStep : public FlowStepView
{
    Q_OBJECT
public:
    ExplainConnectStep(AccountStore &account, ConnectionsStore &connections, mirelo::v1::Provider provider,
                       QWidget *parent = nullptr);
    StyledButton *continueButton() const { return m_continue; }
    bool spinnerShown() const;

private:
    void followStarting();

    mirelo::v1::Provider m_provider;
    StyledButton *m_continue;
    BusySpinner *m_spinner;
};

// The label of another connection of a work tracker or knowledge source.
class AddWorkConnectionStep : public FlowStepView
{
    Q_OBJECT
public:
    AddWorkConnectionStep(AccountStore &account, ConnectionsStore &connections, mirelo::v1::Provider provider,
                          QWidget *parent = nullptr);
    QLineEdit *labelField() const;
    SheetField *field() const { return m_field; }
    StyledButton *continueButton() const { return m_continue; }
    // Starts the connection with the trimmed label, unless a start is running.
    void submit();

    // At most 32 characters as a person counts them: an emoji is one.
    static QString limitLabel(const QString &label);
    // Without the spaces and tabs around it; line breaks stay.
    static QString trimLabel(const QString &label);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followStarting();
    void followMessage();

    mirelo::v1::Provider m_provider;
    SheetField *m_field;
    StyledButton *m_continue;
    BusySpinner *m_spinner;
};

// The provider's page is open in the browser; the step waits ten minutes for its return.
class WaitingStep : public FlowStepView
{
    Q_OBJECT
public:
    // How long the flow waits before it offers to start again.
    static constexpr qint64 patienceSeconds = 600;
    static constexpr int tickMilliseconds = 15000;

    WaitingStep(AccountStore &account, ConnectionsStore &connections, FlowSteps::Waiting step, QWidget *parent = nullptr);
    bool expired() const { return m_expired; }
    // Reads the clock again; the step's timer calls it every 15 seconds.
    void tick();
    StyledButton *tryAgainButton() const { return m_tryAgain; }
    StyledButton *openAgainButton() const { return m_openAgain; }

private:
    void rebuild();
    void followStarting();

    AccountStore &m_account;
    FlowSteps::Waiting m_step;
    QVBoxLayout *m_status;
    QWidget *m_actions;
    StyledButton *m_tryAgain = nullptr;
    StyledButton *m_openAgain = nullptr;
    QTimer *m_timer;
    bool m_expired = false;
};

// Asks the member to link their own account at a provider the workspace has connected.
class LinkPromptStep : public FlowStepView
{
    Q_OBJECT
public:
    LinkPromptStep(AccountStore &account, ConnectionsStore &connections, mirelo::v1::Provider provider,
                   QWidget *parent = nullptr);
    StyledButton *linkButton() const { return m_link; }

    // "Acme is connected to GitHub. To see its private pull requests, link the GitHub account that you use for acme."
    static QString sentence(mirelo::v1::Provider provider, const QString &workspace, const QString &account);

private:
    void followStarting();

    StyledButton *m_link;
};

// The member may not connect providers: says so, and who can. The owners and administrators come from
// `members`, which it loads when it holds another workspace than the account's; without a members store
// the step names nobody.
class NotConnectedStep : public FlowStepView
{
    Q_OBJECT
public:
    NotConnectedStep(AccountStore &account, ConnectionsStore &connections, MembersStore *members,
                     mirelo::v1::Provider provider, QWidget *parent = nullptr);
    // "Bob Stone · Administrator", one line per member listed, in the members' order.
    QStringList listed() const { return m_listed; }
    // The "Try Again" of a failed load, while it shows.
    StyledButton *tryAgainButton() const { return m_tryAgain; }
    bool loadingShown() const { return m_spinner != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool stale() const;
    void showWho();

    AccountStore &m_account;
    QPointer<MembersStore> m_members;
    QVBoxLayout *m_who = nullptr;
    QStringList m_listed;
    StyledButton *m_tryAgain = nullptr;
    BusySpinner *m_spinner = nullptr;
};

// How the browser flow ended, and what the user can do next.
class OutcomeStep : public FlowStepView
{
    Q_OBJECT
public:
    OutcomeStep(AccountStore &account, ConnectionsStore &connections, FlowOutcome outcome, QWidget *parent = nullptr);
    StyledButton *actionButton() const { return m_action; }
    QString shownTitle() const;

private:
    void rebuild();
    void act();

    AccountStore &m_account;
    FlowOutcome m_outcome;
    ThemedLabel *m_title = nullptr;
    StyledButton *m_action = nullptr;
};
