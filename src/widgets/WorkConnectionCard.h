// The card of one work connection: its provider and title with a state badge, its details, a status
// message, and the actions that fit its state, the member's own link and the member's rights. The card
// keeps only which sheet it shows; everything else is read again from the connection and the stores.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QPointer>
#include <QWidget>

class AccountStore;
class ConfirmSheet;
class ConnectionsStore;
class LabelField;
class QHBoxLayout;
class WorkPinsStore;

class WorkConnectionCard : public QWidget
{
    Q_OBJECT
public:
    // `pins` may be null: the disconnect sheet then counts no pins of the user.
    WorkConnectionCard(AccountStore &account, ConnectionsStore &connections, WorkPinsStore *pins,
                       mirelo::v1::Connection connection, QWidget *parent = nullptr);

    const mirelo::v1::Connection &connection() const { return m_connection; }
    // A newer copy of the same connection, after the list was read again.
    void setConnection(mirelo::v1::Connection connection);

    // Null when the card shows no label row.
    LabelField *labelField() const { return m_labelField; }
    ConfirmSheet *openSheet() const { return m_sheet; }

Q_SIGNALS:
    // "Browse": the page of the connection's items.
    void browseRequested(const QString &connectionID);

private:
    bool canManage() const;
    void rebuild();
    void followBusy();
    void confirmUnlink();
    void confirmDisconnect();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<WorkPinsStore> m_pins;
    mirelo::v1::Connection m_connection;
    QWidget *m_body;
    QWidget *m_actions = nullptr;
    LabelField *m_labelField = nullptr;
    QPointer<ConfirmSheet> m_sheet;
};
