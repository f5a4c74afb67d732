// The list behind the browse view of one knowledge source: the spaces of a cloud connection, the
// children of one of its containers, or one folder of a vault; or, while a search text is entered,
// the matches of the whole connection or vault. Pages through the list with a cursor, drops the
// answers of loads that a newer request or reload overtook, and keeps the error of the last failed
// load. Main thread only.
#pragma once

#include "account/Account.h"
#include "knowledge/KnowledgePageStore.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultReader.h"

#include "mirelo/v1/knowledge.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class AccountStore;
class VaultListings;

class KnowledgeBrowserStore : public QObject
{
    Q_OBJECT

public:
    // What a list was loaded for: the signed-in account and the trimmed search text.
    struct Request {
        std::optional<Account> account;
        QString query;
        bool operator==(const Request &) const = default;
    };

    // Rows of a vault come from one listing, this many at a time.
    static constexpr int pageSize = 50;

    // `parentID`: a space or page id of a connection, "folder:<path>" in a vault, empty for the top.
    // A vault's folders are read from the listing `listings` keeps, or from a walk of their own without them.
    KnowledgeBrowserStore(AccountStore &account, KnowledgeSource source, QString parentID,
                          VaultListings *listings = nullptr, QObject *parent = nullptr);

    const KnowledgeSource &source() const { return m_source; }
    const QString &parentID() const { return m_parentID; }

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);

    Request request() const;
    const std::optional<Request> &shown() const { return m_shown; }
    // The rows on display were loaded for the current request.
    bool isCurrent() const { return m_shown && *m_shown == request(); }
    // A vault search that filled its whole limit, so a match may be missing.
    bool reachedSearchLimit() const;

    const std::vector<mirelo::v1::KnowledgeEntry> &rows() const { return m_rows; }
    // Where the next page starts; empty when there is none.
    const QString &cursor() const { return m_cursor; }
    const std::optional<KnowledgeLoadError> &failure() const { return m_failure; }
    bool busy() const { return m_busy; }

    // Starts the list afresh for the current request.
    QCoro::Task<> reload(CancellationToken cancel = {});
    // The next page, when the list is current and has one.
    QCoro::Task<> loadMore(CancellationToken cancel = {});

    // The entries of one vault folder out of the vault's whole note list: its sub-folders that hold a
    // note at any depth, in a file manager's order, then its own notes in the listing's order.
    static std::vector<mirelo::v1::KnowledgeEntry> folderRows(const QList<VaultNote> &notes, const QString &parentID);

Q_SIGNALS:
    void queryChanged();
    // Rows, cursor, failure, busy or the shown request changed.
    void changed();

private:
    struct Page {
        std::vector<mirelo::v1::KnowledgeEntry> entries;
        QString next;
        // A vault's whole listing or search, when this load read the disk.
        std::optional<std::vector<mirelo::v1::KnowledgeEntry>> local;
    };

    QCoro::Task<> fetch(bool reset, CancellationToken cancel);
    QCoro::Task<std::expected<Page, KnowledgeLoadError>> fetchConnection(QString connectionID, QString query,
                                                                        QString token, CancellationToken cancel);
    QCoro::Task<std::expected<Page, KnowledgeLoadError>> fetchVault(QString root, QString query, CancellationToken cancel);
    Page localPage(const std::vector<mirelo::v1::KnowledgeEntry> &all, qsizetype offset) const;
    void setBusy(bool busy);

    AccountStore &m_account;
    KnowledgeSource m_source;
    QString m_parentID;
    QPointer<VaultListings> m_listings;
    QString m_query;
    std::optional<Request> m_shown;
    std::vector<mirelo::v1::KnowledgeEntry> m_rows;
    QString m_cursor;
    std::optional<KnowledgeLoadError> m_failure;
    bool m_busy = false;
    qint64 m_generation = 0;
    std::vector<mirelo::v1::KnowledgeEntry> m_localRows;
};
