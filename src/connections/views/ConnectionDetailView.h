// The page of one code-host connection: its state, the account it reaches, who connected it, the
// member's own link and the repositories that link can read, with the actions that repair, extend or
// end it. It reads the connection with one server call each time the store's copy of it changes.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageHeading.h"
#include "ui/ScrollingColumn.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class AccountStore;
class ConnectionsStore;
class MembersStore;
class QScrollArea;
class QVBoxLayout;

class ConnectionDetailView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `members` names the member who connected the provider; it may be null.
    ConnectionDetailView(AccountStore &account, ConnectionsStore &connections, mirelo::v1::Provider provider,
                         MembersStore *members = nullptr, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }
    mirelo::v1::Provider provider() const { return m_provider; }
    const std::optional<mirelo::v1::GetConnectionResponse> &detail() const { return m_detail; }
    const std::optional<QString> &error() const { return m_error; }
    bool missing() const { return m_missing; }
    ConfirmSheet *unlinkSheet() const { return m_unlinkSheet; }
    // Reads the connection again; the page's own loads and its "Try Again" buttons run it.
    QCoro::Task<> load();

Q_SIGNALS:
    void backRequested();
    // The connections page confirms the disconnect and carries it out.
    void disconnectRequested(mirelo::v1::Provider provider);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void followConnection();
    // Reads the account's workspace's members when the store holds another's, or none.
    void loadMembersIfStale();
    void showDetail(QVBoxLayout *column);
    QWidget *statusNotice(bool mayManage);
    QWidget *detailsCard();
    QWidget *repositories();
    void openUnlink();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<MembersStore> m_members;
    mirelo::v1::Provider m_provider;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    QScrollArea *m_scroll;
    ScrollPlace m_place;
    // The store's copy of the connection that the shown answer was read for.
    std::optional<mirelo::v1::Connection> m_identity;
    std::optional<mirelo::v1::GetConnectionResponse> m_detail;
    std::optional<QString> m_error;
    bool m_missing = false;
    quint64 m_loads = 0;
    QPointer<ConfirmSheet> m_unlinkSheet;
};
