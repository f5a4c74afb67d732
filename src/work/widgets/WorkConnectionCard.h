// The card of one work connection: its provider and title with a state badge, its details, a status
// message, and the actions that fit its state, the member's own link and the member's rights. The card
// keeps only which sheet it shows; everything else is read again from the connection and the stores.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AccountStore;
class ConfirmSheet;
class ConnectionsStore;
class LabelField;
class QHBoxLayout;
class Sheet;
class WorkPinsStore;

class WorkConnectionCard : public QWidget
{
    Q_OBJECT
public:
    // Makes the sheet that renames a knowledge connection, over `parent`; the card opens it.
    using RenameSheet = std::function<Sheet *(const mirelo::v1::Connection &connection, QWidget *parent)>;

    // `pins` may be null: the disconnect sheet then counts no pins of the user.
    WorkConnectionCard(AccountStore &account, ConnectionsStore &connections, WorkPinsStore *pins,
                       mirelo::v1::Connection connection, QWidget *parent = nullptr);

    const mirelo::v1::Connection &connection() const { return m_connection; }
    // A newer copy of the same connection, after the list was read again.
    void setConnection(mirelo::v1::Connection connection);

    // Null when the card shows no label row.
    LabelField *labelField() const { return m_labelField; }
    ConfirmSheet *openSheet() const { return m_sheet; }
    // A knowledge connection's card offers "Rename…" to a manager only once it can make the sheet.
    void setRenameSheet(RenameSheet make);
    Sheet *renameSheet() const { return m_renameSheet; }

Q_SIGNALS:
    // "Browse": the page of the connection's items.
    void browseRequested(const QString &connectionID);

private:
    bool canManage() const;
    void rebuild();
    void followBusy();
    void confirmUnlink();
    void confirmDisconnect();
    void openRename();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<WorkPinsStore> m_pins;
    mirelo::v1::Connection m_connection;
    QWidget *m_body;
    QWidget *m_actions = nullptr;
    LabelField *m_labelField = nullptr;
    QPointer<ConfirmSheet> m_sheet;
    RenameSheet m_makeRenameSheet;
    QPointer<Sheet> m_renameSheet;
};
