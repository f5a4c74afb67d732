// The Jira ticket list of one work connection at a time, read page by page from the ticket service
// under the list's filter settings, with a page cache that shows recent lists without a server call,
// preloads of other lists and one revalidation when the server's copy of the tracker is a minute old.
// It also reads single tickets, moves them and comments on them for the ticket page, the chains, the
// agent tools and the automations. Main thread only.
#pragma once

#include "account/Account.h"
#include "api/ServerError.h"
#include "core/Async.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/tickets.pb.h"
#include "work/WorkSettings.h"
#include "work/WorktreeTickets.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

class AccountStore;
class ConnectionsStore;
class UserDefaults;

// A status a ticket can move to, as the ticket page's status control lists it.
struct StatusOption
{
    QString id;
    QString name;
    QString kind;
    bool isCurrent = false;
    bool operator==(const StatusOption &) const = default;
};

// The failure of a ticket read: the server's error, a read dropped because the signed-in account
// changed under it, or a whole list that did not end within its page limit.
struct WorkError
{
    enum class Kind { server, cancelled, listTooLong };
    Kind kind = Kind::server;
    ServerError server;
    // For listTooLong: the distinct tickets read before giving up.
    qint64 count = 0;

    static WorkError fromServer(ServerError error) { return {Kind::server, std::move(error), 0}; }
    static WorkError cancelled() { return {Kind::cancelled, {}, 0}; }
    static WorkError listTooLong(qint64 count) { return {Kind::listTooLong, {}, count}; }
    QString message() const;
    bool operator==(const WorkError &) const = default;
};

class WorkStore : public QObject
{
    Q_OBJECT

public:
    // A restored list younger than this is shown without a server call, and a pass whose oldest
    // server read is this old is followed by one with reload.
    static constexpr qint64 freshSeconds = 60;

    WorkStore(AccountStore &account, ConnectionsStore &connections, UserDefaults &defaults, QObject *parent = nullptr);
    ~WorkStore() override;

    const std::optional<QString> &connectionID() const { return m_connectionID; }
    // Only names the list; views call load afterwards.
    void setConnectionID(std::optional<QString> id);
    const std::vector<mirelo::v1::Board> &boards() const { return m_boards; }
    bool boardsLoaded() const { return m_boardsLoaded; }
    const std::vector<mirelo::v1::Sprint> &sprints() const { return m_sprints; }
    const std::optional<mirelo::v1::ListFilterOptionsResponse> &options() const { return m_options; }
    const std::vector<mirelo::v1::Ticket> &tickets() const { return m_tickets; }
    const QString &nextPage() const { return m_nextPage; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const WorkSettings &settings() const { return m_settings; }
    const QHash<QString, mirelo::v1::TicketDetails> &details() const { return m_details; }
    const QHash<QString, WorkPage> &pages() const { return m_pages; }
    const QSet<QString> &preloaded() const { return m_preloaded; }
    bool isPreloading(const QString &pageKey) const { return m_preloads.contains(pageKey); }
    const std::optional<QString> &owner() const { return m_owner; }
    const std::optional<QString> &workspace() const { return m_workspace; }
    WorktreeTicketsStore &worktreeTickets() { return *m_worktreeTickets; }

    // Shows the list of `connectionID`: from a page younger than a minute, else from the server.
    // `force` comes from the list's refresh control and asks the server to read the tracker afresh.
    QCoro::Task<> load(bool force);
    // The chosen board's sprints and filter options, then its first page of tickets.
    QCoro::Task<> loadBoard(bool reset, bool reload);
    // A page of tickets: the first (`replace`, after emptying nextPage) or the next one added to the list.
    QCoro::Task<> refresh(bool replace, bool reload);
    // Reads another connection's list into the page cache in the background, at most once per owner.
    void preload(const QString &connectionID);

    std::optional<QString> pageKey(const QString &connectionID) const;
    static QString ownerKey(const Account &account);
    // Empties the caches and stops the preloads when another account or workspace is signed in.
    void checkCacheOwner();

    bool isCurrent() const;
    std::optional<mirelo::v1::Sprint> activeSprint() const;
    bool noActiveSprint() const;
    bool hidesClosedTickets() const;
    QStringList closedStatusIDs() const;
    mirelo::v1::TicketFilter currentFilter() const;
    std::optional<mirelo::v1::Connection> connection() const;

    // Stores the settings of the shown list and reloads it; a new board resets the board's own filters.
    QCoro::Task<> updateSettings(WorkSettings settings);
    // Writes one field: a copy of the settings in force with `field` replaced goes to updateSettings,
    // whose task runs on; the settings change when it has applied them. Every control of a list
    // writes this way, so a change made from a copy that a later change overtook is never lost.
    template<class T, class V>
    void setSetting(T WorkSettings::*field, V value)
    {
        WorkSettings changed = m_settings;
        changed.*field = T(std::move(value));
        updateSettings(std::move(changed));
    }
    QCoro::Task<> loadNextPage();

    // Every ticket of a list, page after page, each once; more than `pageLimit` pages is an error.
    // Changes nothing in the store, so several reads may run at once.
    QCoro::Task<std::expected<std::vector<mirelo::v1::Ticket>, WorkError>>
    allTickets(WorkSettings settings, QString connectionID, qint64 pageLimit);
    QCoro::Task<std::expected<mirelo::v1::TicketDetails, WorkError>> ticket(QString key, QString connectionID,
                                                                            bool refresh);
    QCoro::Task<std::expected<mirelo::v1::ListTicketRepositoriesResponse, WorkError>> repositories(QString key,
                                                                                                 bool refresh);
    QCoro::Task<std::expected<std::optional<mirelo::v1::Ticket>, ServerError>> findTickets(QString key,
                                                                                           QString connectionID);
    QCoro::Task<std::expected<std::vector<StatusOption>, ServerError>> transitions(QString key, QString connectionID);
    QCoro::Task<std::expected<std::optional<mirelo::v1::Ticket>, ServerError>>
    transition(QString key, QString transitionID, QString connectionID);
    QCoro::Task<std::expected<mirelo::v1::TicketComment, ServerError>> addComment(QString key, QString body,
                                                                                  QString connectionID);
    void replaceTicket(const mirelo::v1::Ticket &ticket);

signals:
    void connectionIDChanged();
    // boards and boardsLoaded
    void boardsChanged();
    void sprintsChanged();
    void optionsChanged();
    void ticketsChanged();
    void nextPageChanged();
    void loadingChanged();
    void errorChanged();
    void settingsChanged();
    void detailsChanged();
    // A ticket moved to another status, from whichever place moved it: the answer's ticket, or none
    // when the tracker sent none.
    void ticketMoved(const QString &connectionID, const QString &key, const std::optional<mirelo::v1::Ticket> &ticket);
    void repositoryCacheChanged();
    // Every store of a page signals: pages are not compared.
    void pagesChanged();
    // preloads and preloaded
    void preloadsChanged();

private:
    // A preload under way: `cancel` stops it, `ended` is cancelled once it has run to its end, so
    // that a load of the same list can wait for it.
    struct Preload
    {
        CancellationToken cancel;
        CancellationToken ended;
        quint64 id = 0;
    };

    void open(std::optional<QString> pageKey);
    bool restorePage();
    void storePage();
    bool needsRevalidation() const;
    void noteRead(const std::optional<QDateTime> &read);
    void finishSearch(quint64 generation);
    std::optional<QString> currentOwnerKey() const;
    QDateTime now() const;
    QString requestConnectionID() const;
    QCoro::Task<> runPreload(QString pageKey, QString connectionID, Preload preload);

    void setBoards(std::vector<mirelo::v1::Board> boards, bool loaded);
    void setSprints(std::vector<mirelo::v1::Sprint> sprints);
    void setOptions(std::optional<mirelo::v1::ListFilterOptionsResponse> options);
    void setTickets(std::vector<mirelo::v1::Ticket> tickets);
    void setNextPage(QString nextPage);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void setSettings(WorkSettings settings);
    void emptyBoardLists();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    UserDefaults &m_defaults;

    std::optional<QString> m_connectionID;
    std::vector<mirelo::v1::Board> m_boards;
    bool m_boardsLoaded = false;
    std::vector<mirelo::v1::Sprint> m_sprints;
    std::optional<mirelo::v1::ListFilterOptionsResponse> m_options;
    std::vector<mirelo::v1::Ticket> m_tickets;
    QString m_nextPage;
    bool m_loading = false;
    std::optional<QString> m_error;
    WorkSettings m_settings;
    QHash<QString, mirelo::v1::TicketDetails> m_details;
    QHash<QString, mirelo::v1::ListTicketRepositoriesResponse> m_repositoryCache;
    QHash<QString, WorkPage> m_pages;
    QHash<QString, Preload> m_preloads;
    QSet<QString> m_preloaded;
    std::optional<QDateTime> m_oldestRead;
    // A preload's store leaves revalidation to the list that the user opens.
    bool m_revalidates = true;
    std::optional<QString> m_cacheOwner;
    std::optional<QString> m_owner;
    std::optional<QString> m_workspace;
    quint64 m_searchCount = 0;
    quint64 m_refreshCount = 0;
    quint64 m_preloadCount = 0;
    // Every server call of the store carries it; only a preload's store is ever cancelled.
    CancellationToken m_cancel;
    std::unique_ptr<WorktreeTicketsStore> m_worktreeTickets;
};
