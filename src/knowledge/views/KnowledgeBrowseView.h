// Lists and searches one level of one knowledge source: the spaces of a cloud connection, the pages
// of one of its containers, or one folder of a vault. The view drives a browser store: it loads when
// first shown and whenever the request (the account, the trimmed search text) changes, a search a
// quarter second after the last keystroke, and a row opens its page or its container.
#pragma once

#include "core/Async.h"
#include "knowledge/KnowledgeBrowserStore.h"
#include "ui/PageHeading.h"

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class AccountStore;
class AppNavigation;
class ConnectionsStore;
class QLineEdit;
class QVBoxLayout;
class StyledButton;
class VaultListings;

class KnowledgeBrowseView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    struct Stores {
        AppNavigation &navigation;
        AccountStore &account;
        ConnectionsStore &connections;
        // The kept vault listings; without them each opening walks the vault.
        VaultListings *listings = nullptr;
    };
    struct Shown {
        QString sourceTitle;
        // One line under the header: where the source lives.
        QString detail;
        // None for a vault.
        std::optional<mirelo::v1::Provider> provider;
        // The container listed; empty at the source's top.
        QString parentTitle;
    };

    static constexpr std::chrono::milliseconds searchPause{250};

    KnowledgeBrowseView(Stores stores, KnowledgeSource source, QString parentID, Shown shown, QWidget *parent = nullptr);
    ~KnowledgeBrowseView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    KnowledgeBrowserStore &browser() { return *m_browser; }
    QLineEdit *searchField() const { return m_search; }
    StyledButton *refreshButton() const { return m_refresh; }
    StyledButton *loadMoreButton() const { return m_loadMore; }

    // A first page, or the next one; a "link_required" failure then refreshes the knowledge list.
    QCoro::Task<> load(bool more);

Q_SIGNALS:
    void shownChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followRequest();
    QCoro::Task<> keyedLoad(KnowledgeBrowserStore::Request request, CancellationToken cancel);
    void rebuild();
    QWidget *entryRow(const mirelo::v1::KnowledgeEntry &entry);
    void open(const mirelo::v1::KnowledgeEntry &entry, bool asContainer);

    AppNavigation &m_navigation;
    ConnectionsStore &m_connections;
    KnowledgeBrowserStore *m_browser;
    Shown m_shown;
    PageHeading m_heading;
    QLineEdit *m_search;
    QWidget *m_clear;
    StyledButton *m_refresh;
    QVBoxLayout *m_results;
    QPointer<StyledButton> m_loadMore;
    bool m_started = false;
    std::optional<KnowledgeBrowserStore::Request> m_keyedRequest;
    std::optional<CancellationToken> m_keyedLoad;
};
