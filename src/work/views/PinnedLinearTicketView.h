// The page of one pinned Linear issue: what the pin saved of it, its status, which moves the issue
// through the server's Linear service, a link to the issue in Linear, Unpin, and the way back to
// the connection's issues. Nothing is read when the page shows: the states are read each time the
// status list opens, and what the server says of the issue is written back into the pin.
#pragma once

#include "mirelo/v1/linear.pb.h"
#include "ui/PageHeading.h"
#include "work/widgets/TicketStatus.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <expected>
#include <optional>
#include <vector>

class AccountStore;
class BoundedText;
class ConnectionsStore;
class StatusControl;
class StyledButton;

namespace PinnedLinearRules {

// "<team> · <assignee or Unassigned> · <priority>"; team and priority go in as they are.
QString detailLine(const WorkPin &pin);
// Whether the pin's address may open in the browser: it parses and its scheme is exactly https.
bool opensInLinear(const QString &url);
// The connection's title, or "Linear" when the workspace no longer has the connection.
QString connectionText(const ConnectionsStore &connections, const WorkPin &pin);

struct StatesRead
{
    std::vector<StatusOption> options;
    // The pin with the server's name and type of the current state, when the name changed.
    std::optional<WorkPin> updated;
};
StatesRead statesRead(const WorkPin &pin, const mirelo::v1::ListIssueStatesResponse &response);

} // namespace PinnedLinearRules

class PinnedLinearTicketView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    PinnedLinearTicketView(AccountStore &account, ConnectionsStore &connections, WorkPinsStore &pins, WorkPin pin,
                           QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }
    const WorkPin &pin() const { return m_pin; }
    StatusControl *statusControl() const { return m_status; }

    QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> readStates();
    QCoro::Task<std::expected<void, StatusError>> move(StatusOption option);
    void unpin();

signals:
    // "Browse Issues", and after Unpin: the page of the connection.
    void connectionRequested(const QString &connectionID);

private:
    // Shows the stored copy of this pin, which the page follows as the server updates it.
    void follow();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    WorkPinsStore &m_pins;
    WorkPin m_pin;
    PageHeading m_heading;

    BoundedText *m_title;
    StatusControl *m_status;
    StyledButton *m_open;
};
