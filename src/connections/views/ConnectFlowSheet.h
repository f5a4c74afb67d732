// The one modal sheet of the connect and link flows. It is open exactly while the connections store
// has a step, and shows that step's view; the steps move it on through the store, never by themselves.
#pragma once

#include "connections/FlowStep.h"
#include "ui/Sheet.h"

#include <QPointer>

class AccountStore;
class ConnectionsStore;
class FlowStepView;
class MembersStore;

class ConnectFlowSheet : public Sheet
{
    Q_OBJECT
public:
    // `members` names who may connect when the member may not; it may be null.
    ConnectFlowSheet(AccountStore &account, ConnectionsStore &connections, MembersStore *members = nullptr,
                     QWidget *parent = nullptr);
    // The view of the current step; none while the store has no step this sheet can show.
    FlowStepView *stepView() const { return m_view; }

    // The view of `step`, or none for the tracking step, which has no view in this sheet.
    static FlowStepView *viewFor(AccountStore &account, ConnectionsStore &connections, MembersStore *members,
                                 const FlowStep &step);

    // The current step's buttons answer Return and Escape. Escape does nothing on a step without a
    // cancel button; only a sheet without a step closes on it.
    StyledButton *defaultButton() const override;
    StyledButton *cancelButton() const override;

public Q_SLOTS:
    // Closing the sheet from outside a step (the window's close button) ends the flow without cancelling
    // a start: an answer still on its way only finds no step to move.
    void reject() override;

protected:
    bool event(QEvent *event) override;

private:
    void followFlow();
    void fitStep();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<MembersStore> m_members;
    FlowStepView *m_view = nullptr;
    std::optional<FlowStep> m_shown;
};

// Opens the sheet over `window` when a flow begins and closes it when the flow ends.
class ConnectFlowPresenter : public QObject
{
    Q_OBJECT
public:
    ConnectFlowPresenter(AccountStore &account, ConnectionsStore &connections, QWidget *window,
                         MembersStore *members = nullptr);
    ConnectFlowSheet *sheet() const { return m_sheet; }

private:
    void followFlow();
    // The flow came back from the browser and the window came to the front: the sheet stays above it.
    void raiseSheet();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<MembersStore> m_members;
    QWidget *m_window;
    QPointer<ConnectFlowSheet> m_sheet;
};
