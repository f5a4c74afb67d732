// The connections page: the work connections, Slack, the code hosts with their state and actions, and
// the Git repositories on this computer and the knowledge bases; in place of its list, the page of one code host. It refreshes
// the store each time it appears and whenever the signed-in account changes.
#pragma once

#include "account/Account.h"
#include "mirelo/v1/connections.pb.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageHeading.h"
#include "ui/ScrollingColumn.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class AccountStore;
class AppStore;
class ConnectionDetailView;
class ConnectionsStore;
class MembersStore;
class QVBoxLayout;
class WorkConnectionCard;
class WorkPinsStore;

class ConnectionsView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `store` gives the local repositories; `pins` the work cards' disconnect counts; `members` who
    // connected a code host. Each may be null.
    ConnectionsView(AccountStore &account, ConnectionsStore &connections, AppStore *store, WorkPinsStore *pins,
                    MembersStore *members = nullptr, QWidget *parent = nullptr);

    PageHeading *pageHeading() override;
    // The knowledge base section's content, which the knowledge area makes, and what its add button
    // opens; the page takes `content`. Without it the page has no such section.
    void setKnowledgeBase(QWidget *content, std::function<void()> add);
    // The provider whose page replaces the list; none on the list.
    const std::optional<mirelo::v1::Provider> &details() const { return m_details; }
    void showDetails(std::optional<mirelo::v1::Provider> provider);
    ConnectionDetailView *detailView() const { return m_detailView; }
    // The open disconnect confirmation or unlink sheet, if any.
    ConfirmSheet *openSheet() const { return m_sheet; }
    // The row of a provider on the list page, named "providerRow-<number>".
    QWidget *row(mirelo::v1::Provider provider) const;

    // The chip and the detail line of a provider's row, as the list shows them.
    static QString chipText(const std::optional<mirelo::v1::Connection> &connection);
    static QString detailLine(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void followAccount();
    QWidget *section(const QString &title, const QString &detail, QWidget *accessory, QWidget *content);
    QWidget *providerRow(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection);
    QWidget *workConnections();
    QWidget *localRepositories();
    void addKnowledgeBase();
    void confirmDisconnect(mirelo::v1::Provider provider);
    void confirmUnlink(mirelo::v1::Provider provider, const QString &login);

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QPointer<AppStore> m_store;
    QPointer<WorkPinsStore> m_pins;
    QPointer<MembersStore> m_members;
    PageHeading m_heading;
    QWidget *m_list;
    class QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    ScrollPlace m_place;
    ConnectionDetailView *m_detailView = nullptr;
    std::optional<mirelo::v1::Provider> m_details;
    std::optional<Account> m_shownAccount;
    bool m_refreshed = false;
    QPointer<ConfirmSheet> m_sheet;
    // Work cards outlive the page's rebuilds, so a label being typed survives a refresh; by connection id.
    QHash<QString, WorkConnectionCard *> m_cards;
    // Kept across rebuilds like the work cards: it follows its own stores.
    QPointer<QWidget> m_knowledge;
    std::function<void()> m_addKnowledge;
};
