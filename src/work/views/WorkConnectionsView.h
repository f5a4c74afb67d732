// The page of the workspace's work connections: a card per Jira site and Linear workspace, the menu
// that adds another, the banner of the last connection operation and the state of the list's load. It
// starts no load of its own: its "Try Again" buttons are its only reads.
#pragma once

#include "ui/PageHeading.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class AccountStore;
class ConnectionsStore;
class QMenu;
class QVBoxLayout;
class StyledButton;
class WorkConnectionCard;
class WorkPinsStore;

class WorkConnectionsView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `pins` may be null: the disconnect sheets then count no pins.
    WorkConnectionsView(AccountStore &account, ConnectionsStore &connections, WorkPinsStore *pins,
                        QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    // Null when the member may not add connections or the server offers none.
    StyledButton *addButton() const { return m_addButton; }
    QMenu *addMenu() const { return m_addMenu; }
    QList<WorkConnectionCard *> cards() const;

Q_SIGNALS:
    // A card's "Browse" asks for the page of the connection's items.
    void connectionRequested(const QString &connectionID);

private:
    void rebuild();
    void followBusy();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<WorkPinsStore> m_pins;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    StyledButton *m_addButton = nullptr;
    QMenu *m_addMenu = nullptr;
    // Cards live across rebuilds, so a label being typed survives a newer list.
    QHash<QString, WorkConnectionCard *> m_cards;
};
