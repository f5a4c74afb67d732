// A ticket's details beside a ticket list, so that the user can read a ticket without leaving the
// list: a header with "Preview", the key, "Open Ticket" and a close button, over the details panel.
// The preview reads the ticket itself, keeps the ticket's pin up to date and reads again after the
// panel reports a status move. The page that shows it handles Return (open) and Escape (close).
#pragma once

#include "core/Async.h"
#include "mirelo/v1/tickets.pb.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class AccountStore;
class ConnectionsStore;
class QVBoxLayout;
class TicketDetailsPanel;
class WorkPinsStore;
class WorkStore;

class TicketPreview : public QWidget
{
    Q_OBJECT
public:
    TicketPreview(AccountStore &account, WorkStore &work, WorkPinsStore &pins, ConnectionsStore &connections,
                  QWidget *parent = nullptr);
    ~TicketPreview() override;

    // Another ticket empties the preview at once and reads the new one.
    void setTicket(const QString &key, const QString &connectionID);
    const QString &key() const { return m_key; }
    const std::optional<mirelo::v1::TicketDetails> &details() const { return m_details; }
    const std::optional<QString> &error() const { return m_error; }
    TicketDetailsPanel *panel() const { return m_panel; }

    // Reads the ticket; `refresh` asks the server rather than what the store keeps.
    QCoro::Task<> load(bool refresh, CancellationToken cancel = {});
    // The panel's reload: what is shown stays until the answer.
    void reload();
    // The ticket is in another status: the work store's report of a move, or the panel's of one
    // made elsewhere.
    void moved(const std::optional<mirelo::v1::Ticket> &ticket);

signals:
    void openRequested();
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startKeyLoad();
    void follow();
    void refreshPin(const mirelo::v1::Ticket &ticket);

    AccountStore &m_account;
    WorkStore &m_work;
    WorkPinsStore &m_pins;
    ConnectionsStore &m_connections;
    QString m_key;
    QString m_connectionID;
    std::optional<mirelo::v1::TicketDetails> m_details;
    std::optional<QString> m_error;
    // The read of the shown key, cancelled when the key changes or the preview goes.
    std::optional<CancellationToken> m_keyLoad;
    bool m_loadsOnShow = false;

    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    TicketDetailsPanel *m_panel = nullptr;
};
