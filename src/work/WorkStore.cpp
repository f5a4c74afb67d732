/*
 * Drives one ticket list through open, board, options and search reads, and publishes each change
 * through the setters at the end. load opens the list's key and runs loadBoard beside the board
 * read; loadBoard ends in refresh, which searches with the stored settings. A change of settings
 * enters at loadBoard or refresh directly. Since every await lets other calls run, m_refreshCount
 * and m_searchCount number the passes, and an answer is dropped once its number, owner or board is
 * out of date. Finished lists go to m_pages under a key of account, workspace and connection,
 * where a preload's separate store also delivers its page.
 */
#include "work/WorkStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/MessageValues.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"

#include <QTimeZone>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// None when the answer carries no read time; noteRead then counts it as read now. Nanoseconds are
// cut to whole milliseconds: 5 seconds and 250,900,000 nanos give 5250.
template<class Answer>
std::optional<QDateTime> readAtOf(const Answer &answer)
{
    if (!answer.has_read_at())
        return std::nullopt;
    const auto &time = answer.read_at();
    return QDateTime::fromMSecsSinceEpoch(time.seconds() * 1000 + time.nanos() / 1'000'000, QTimeZone::utc());
}

template<class Item>
std::vector<Item> vectorOf(const google::protobuf::RepeatedPtrField<Item> &items)
{
    return std::vector<Item>(items.begin(), items.end());
}

bool isLinkedJira(const v1::Connection &connection)
{
    return connection.provider() == v1::PROVIDER_JIRA && connection.state() == v1::CONNECTION_STATE_CONNECTED
        && connection.link_state() == v1::LINK_STATE_LINKED;
}

} // namespace

// The switch has no default, so the last return serves a kind outside the enumerators.
QString WorkError::message() const
{
    switch (kind) {
    case Kind::server:
        return server.message;
    case Kind::cancelled:
        return QStringLiteral("The ticket was not read because the signed-in account changed. Try again.");
    case Kind::listTooLong:
        return QStringLiteral("The list holds more than %1 tickets. Make an automation from a list with more filters.")
            .arg(count);
    }
    return server.message;
}

WorkStore::WorkStore(AccountStore &account, ConnectionsStore &connections, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_connections(connections)
    , m_defaults(defaults)
{
    // The clock captures the account store's pointer, not this object, so it depends on the
    // account store's lifetime alone.
    AccountStore *store = &m_account;
    m_worktreeTickets = std::make_unique<WorktreeTicketsStore>(m_account, m_defaults, [store] { return store->now(); });
}

// A running preload is a coroutine that can outlive this store; cancelling its token also reaches
// the copy that its own second store carries.
WorkStore::~WorkStore()
{
    for (const Preload &preload : std::as_const(m_preloads))
        preload.cancel.cancel();
}

QDateTime WorkStore::now() const
{
    return m_account.now();
}

QString WorkStore::requestConnectionID() const
{
    return m_connectionID.value_or(QString());
}

// m_owner stays as it was, so isCurrent turns false until load opens the new list.
void WorkStore::setConnectionID(std::optional<QString> id)
{
    if (id == m_connectionID)
        return;
    m_connectionID = std::move(id);
    Q_EMIT connectionIDChanged();
}

// Keys ------------------------------------------------------------------------------------------

std::optional<QString> WorkStore::pageKey(const QString &connectionID) const
{
    // A cached page needs both an account and a workspace. Without them there is no key, and load
    // opens an empty list.
    const Account *account = m_account.account();
    if (!account || !account->workspaceID)
        return std::nullopt;
    return account->email + u'|' + *account->workspaceID + u'|' + connectionID;
}

// Unlike pageKey, an account without a workspace still has a key, "email|", which differs from the
// missing key of being signed out.
QString WorkStore::ownerKey(const Account &account)
{
    return account.email + u'|' + account.workspaceID.value_or(QString());
}

std::optional<QString> WorkStore::currentOwnerKey() const
{
    const Account *account = m_account.account();
    if (!account)
        return std::nullopt;
    return ownerKey(*account);
}

// Runs first in load and preload, so that neither can meet a page cached for another account.
// Signing out changes the key to none and empties the caches as well.
void WorkStore::checkCacheOwner()
{
    const std::optional<QString> key = currentOwnerKey();
    if (key == m_cacheOwner)
        return;
    if (!m_details.isEmpty()) {
        m_details.clear();
        Q_EMIT detailsChanged();
    }
    if (!m_repositoryCache.isEmpty()) {
        m_repositoryCache.clear();
        Q_EMIT repositoryCacheChanged();
    }
    m_pages.clear();
    Q_EMIT pagesChanged();
    // The tokens live in m_preloads, so they are cancelled before the hash is cleared. Emptying
    // m_preloaded lets the same connections be preloaded again for the new owner.
    for (const Preload &preload : std::as_const(m_preloads))
        preload.cancel.cancel();
    m_preloads.clear();
    m_preloaded.clear();
    Q_EMIT preloadsChanged();
    m_cacheOwner = key;
}

// Predicates ------------------------------------------------------------------------------------

std::optional<v1::Connection> WorkStore::connection() const
{
    if (!m_connectionID)
        return std::nullopt;
    return m_connections.workConnection(*m_connectionID);
}

// True when the opened list still matches the chosen connection and the signed-in account, and
// that connection is usable. The key is built afresh here, so a change of account shows at once,
// before load has run.
bool WorkStore::isCurrent() const
{
    if (!m_owner || !m_connectionID || m_owner != pageKey(*m_connectionID))
        return false;
    const std::optional<v1::Connection> shown = connection();
    return shown && shown->state() == v1::CONNECTION_STATE_CONNECTED && shown->link_state() == v1::LINK_STATE_LINKED;
}

// The first sprint in the server's order wins when several are active.
std::optional<v1::Sprint> WorkStore::activeSprint() const
{
    for (const v1::Sprint &sprint : m_sprints) {
        if (sprint.state() == "active")
            return sprint;
    }
    return std::nullopt;
}

// Holds just when the settings follow the active sprint and the board has sprints, none of them
// active. A board with no sprints at all gives false, and currentFilter then falls back to the
// whole board.
bool WorkStore::noActiveSprint() const
{
    return m_settings.sprintID == -1 && !m_sprints.empty() && !activeSprint();
}

// Depends on the filter options, so the list is empty until they are read.
QStringList WorkStore::closedStatusIDs() const
{
    QStringList ids;
    if (!m_options)
        return ids;
    for (const v1::FilterOption &status : m_options->statuses()) {
        if (status.status_class() == v1::STATUS_CLASS_CLOSED)
            ids.append(QString::fromStdString(status.id()));
    }
    return ids;
}

// Statuses picked by the user win over hiding: with any status chosen, nothing is excluded, even a
// closed one.
bool WorkStore::hidesClosedTickets() const
{
    return !m_settings.showClosed && m_settings.statusIDs.isEmpty() && !closedStatusIDs().isEmpty();
}

v1::TicketFilter WorkStore::currentFilter() const
{
    // Turns -1 into a real sprint: with sprint 42 active it sends 42, without an active one 0.
    // refresh stops earlier when sprints exist but none is active, so it does not widen such a
    // list to the whole board.
    qint64 sprint = m_settings.sprintID;
    if (sprint == -1) {
        const std::optional<v1::Sprint> active = activeSprint();
        sprint = active ? active->id() : 0;
    }
    return m_settings.ticketFilter(sprint, hidesClosedTickets() ? closedStatusIDs() : QStringList());
}

// The page cache --------------------------------------------------------------------------------

void WorkStore::storePage()
{
    // A page is cached only with its boards and without an error, so restoring one can mark the
    // boards as loaded. A search that ends before the boards arrive is refused here, and load
    // stores the page later.
    if (!m_owner || !m_boardsLoaded || m_error)
        return;
    m_pages.insert(*m_owner, WorkPage{m_boards, m_sprints, m_options, m_tickets, m_nextPage, m_settings,
                                      m_oldestRead.value_or(now())});
    Q_EMIT pagesChanged();
}

bool WorkStore::restorePage()
{
    if (!m_owner)
        return false;
    const auto found = m_pages.constFind(*m_owner);
    // A page read under other settings holds other tickets, so it counts as missing.
    if (found == m_pages.constEnd() || found->settings != m_settings)
        return false;
    // The setters signal, and a slot that changes m_pages could invalidate the iterator; the copy
    // stays valid through all of them.
    const WorkPage page = *found;
    setBoards(page.boards, true);
    setSprints(page.sprints);
    setOptions(page.options);
    setTickets(page.tickets);
    setNextPage(page.nextPage);
    return true;
}

// Keeps the minimum over a pass: answers read at 12:00:40 and 12:00:10 leave 12:00:10, so a list
// counts as old as its oldest part.
void WorkStore::noteRead(const std::optional<QDateTime> &read)
{
    const QDateTime time = read.value_or(now());
    if (!m_oldestRead || time < *m_oldestRead)
        m_oldestRead = time;
}

// At 59,999 ms the list still counts as fresh, at 60,000 ms it does not. After an error, or with
// no read noted, there is no second pass.
bool WorkStore::needsRevalidation() const
{
    return m_revalidates && !m_error && m_oldestRead && m_oldestRead->msecsTo(now()) >= freshSeconds * 1000;
}

void WorkStore::finishSearch(quint64 generation)
{
    if (m_searchCount == generation)
        setLoading(false);
}

// Opening and loading ---------------------------------------------------------------------------

void WorkStore::open(std::optional<QString> key)
{
    m_owner = std::move(key);
    const Account *account = m_account.account();
    m_workspace = m_owner && account ? account->workspaceID : std::nullopt;
    // Makes any search still running for the previous list out of date, so its answer cannot land
    // in this one.
    ++m_searchCount;
    setBoards({}, false);
    setSprints({});
    setOptions(std::nullopt);
    setTickets({});
    setNextPage({});
    setError(std::nullopt);
    setLoading(false);

    WorkSettings settings;
    if (m_workspace && m_connectionID) {
        QVariant data = m_defaults.value(QStringLiteral("work.%1.%2").arg(*m_workspace, *m_connectionID));
        if (!data.isValid()) {
            // Settings were once kept per workspace; they belong to its first Jira connection.
            const std::vector<v1::Connection> &work = m_connections.work();
            const auto firstJira = std::find_if(work.begin(), work.end(), [](const v1::Connection &connection) {
                return connection.provider() == v1::PROVIDER_JIRA;
            });
            // Any other connection starts with defaults instead of inheriting the older settings.
            if (firstJira != work.end() && QString::fromStdString(firstJira->id()) == *m_connectionID)
                data = m_defaults.value(QStringLiteral("work.%1").arg(*m_workspace));
        }
        // Unreadable stored data gives the default settings.
        if (data.isValid())
            settings = WorkSettings::fromJson(data.toByteArray()).value_or(WorkSettings());
    }
    setSettings(settings);
}

QCoro::Task<> WorkStore::load(bool force)
{
    // guard is tested after an await before members are used again, because this store may have
    // been destroyed meanwhile.
    const OwnerGuard guard(this);
    checkCacheOwner();
    const quint64 generation = ++m_refreshCount;
    const std::optional<QString> key = m_connectionID ? pageKey(*m_connectionID) : std::nullopt;
    if (!key) {
        open(std::nullopt);
        co_return;
    }
    bool reload = force;
    // Loading the list that is already open skips the reset and the cache, so its tickets stay
    // visible while it is read again.
    if (m_owner != key) {
        open(key);
        // A preload of this same list is waited for rather than read twice. It stores its page
        // before it signals its end, so restorePage can find the page right after.
        if (const auto running = m_preloads.constFind(*key); running != m_preloads.constEnd()) {
            auto waiting = running->ended.cancelled();
            co_await std::move(waiting);
            if (!guard || m_owner != key || m_refreshCount != generation)
                co_return;
        }
        if (isCurrent() && restorePage()) {
            // A page 45 seconds old ends the load here. One 75 seconds old stays on screen while
            // the pass below reads it again with reload set.
            if (m_pages.value(*key).read.msecsTo(now()) < freshSeconds * 1000)
                co_return;
            reload = true;
        }
    }
    // Without a connected and linked connection the list stays opened, but nothing is requested.
    if (!isCurrent())
        co_return;
    // Each pass measures its age from its own answers, not from those of an earlier pass.
    m_oldestRead.reset();
    setError(std::nullopt);

    // The board's content needs the settings, not the boards, so both are read side by side.
    auto boardLoad = loadBoard(false, reload);
    v1::ListBoardsRequest request;
    request.set_connection_id(requestConnectionID().toStdString());
    request.set_reload(reload);
    auto listing = m_account.call(Rpc::TicketService::ListBoards, std::move(request), m_cancel);
    const auto boards = co_await std::move(listing);
    if (!guard)
        co_return;
    // Boards of an overtaken pass are dropped, but the board load it started is still awaited
    // before leaving.
    if (m_owner == key && m_refreshCount == generation) {
        if (boards) {
            setBoards(vectorOf(boards->boards()), true);
            noteRead(readAtOf(*boards));
        } else {
            setError(boards.error().message);
        }
    }
    co_await std::move(boardLoad);
    if (!guard || m_owner != key || m_refreshCount != generation)
        co_return;
    const qint64 board = m_settings.boardID;
    // The stored board may be missing from the list just read: with board 7 in the settings and
    // boards 3 and 9 listed, loadBoard takes its emptying branch and drops what was read for board
    // 7. Board 0, no choice, goes the same way when no listed board has that id.
    if (m_boardsLoaded && std::none_of(m_boards.begin(), m_boards.end(), [board](const v1::Board &candidate) {
            return candidate.id() == board;
        })) {
        auto emptying = loadBoard(false, false);
        co_await std::move(emptying);
        if (!guard)
            co_return;
    }
    storePage();
    // The second pass runs with reload set, which fails this test, so it cannot start a third.
    if (!reload && needsRevalidation()) {
        auto revalidating = load(true);
        co_await std::move(revalidating);
    }
}

// Leaves the boards, the settings and the loading flag alone.
void WorkStore::emptyBoardLists()
{
    setSprints({});
    setOptions(std::nullopt);
    setTickets({});
    setNextPage({});
    setError(std::nullopt);
}

// With `reset` the old content goes at once; without it the content stays until the answers
// replace it, as long as the board can be read.
QCoro::Task<> WorkStore::loadBoard(bool reset, bool reload)
{
    const OwnerGuard guard(this);
    const std::optional<QString> owner = m_owner;
    ++m_searchCount;
    const qint64 board = m_settings.boardID;
    bool fetch = false;
    bool empty = false;
    // Before the boards are known, a stored board id is taken at its word, which lets load read
    // both side by side. Once they are known, a board outside the list is emptied and not
    // requested.
    if (!m_boardsLoaded) {
        fetch = board != 0;
        empty = board == 0 || reset;
    } else if (std::any_of(m_boards.begin(), m_boards.end(), [board](const v1::Board &b) { return b.id() == board; })) {
        fetch = true;
        empty = reset;
    } else {
        empty = true;
    }
    if (empty)
        emptyBoardLists();
    // The count raised above keeps an overtaken search from clearing the flag itself, so it is set
    // here in both directions.
    setLoading(fetch);
    if (!fetch) {
        storePage();
        co_return;
    }

    v1::ListSprintsRequest sprintsRequest;
    sprintsRequest.set_board_id(board);
    sprintsRequest.set_connection_id(requestConnectionID().toStdString());
    sprintsRequest.set_reload(reload);
    v1::ListFilterOptionsRequest optionsRequest;
    optionsRequest.set_board_id(board);
    optionsRequest.set_connection_id(requestConnectionID().toStdString());
    optionsRequest.set_reload(reload);
    // Both calls are made before the first is awaited, so the two reads can overlap.
    auto sprintsCall = m_account.call(Rpc::TicketService::ListSprints, std::move(sprintsRequest), m_cancel);
    auto optionsCall = m_account.call(Rpc::TicketService::ListFilterOptions, std::move(optionsRequest), m_cancel);
    const auto sprints = co_await std::move(sprintsCall);
    const auto options = co_await std::move(optionsCall);
    // Leaves `loading` and the lists untouched, as they now belong to another list or board.
    if (!guard || m_owner != owner || m_settings.boardID != board)
        co_return;
    // Both answers are needed before either is shown; if both fail, the sprints' error is the one
    // reported.
    if (!sprints || !options) {
        setError(!sprints ? sprints.error().message : options.error().message);
        setLoading(false);
        co_return;
    }
    // Sprints and options must be set before refresh, whose filter takes the active sprint and the
    // closed statuses from them.
    setSprints(vectorOf(sprints->sprints()));
    setOptions(*options);
    noteRead(readAtOf(*sprints));
    noteRead(readAtOf(*options));
    // refresh sends m_nextPage as its page token, so a leftover token would continue the earlier
    // list instead of starting this one.
    setNextPage({});
    auto searching = refresh(true, reload);
    co_await std::move(searching);
}

QCoro::Task<> WorkStore::refresh(bool replace, bool reload)
{
    const OwnerGuard guard(this);
    const quint64 generation = ++m_searchCount;
    // These cases have an empty result without asking the server, and that empty list is cached
    // like any other.
    if (m_settings.boardID == 0 || noActiveSprint()) {
        setTickets({});
        setNextPage({});
        setError(std::nullopt);
        setLoading(false);
        storePage();
        co_return;
    }
    v1::SearchTicketsRequest request;
    *request.mutable_filter() = currentFilter();
    request.set_page_token(m_nextPage.toStdString());
    request.set_connection_id(requestConnectionID().toStdString());
    request.set_reload(reload);
    setLoading(true);
    auto searching = m_account.call(Rpc::TicketService::SearchTickets, std::move(request), m_cancel);
    const auto answer = co_await std::move(searching);
    if (!guard)
        co_return;
    // A failed search sets just the error. The tickets and the page token stay, so loadNextPage
    // can ask for the same page again.
    if (m_searchCount == generation) {
        if (answer) {
            std::vector<v1::Ticket> found = vectorOf(answer->tickets());
            // With A, B, C listed and a page of B, D, the result is A, C, B, D.
            if (!replace)
                found = mergeTicketPage(m_tickets, std::move(found));
            setTickets(std::move(found));
            setNextPage(QString::fromStdString(answer->next_page_token()));
            setError(std::nullopt);
            noteRead(readAtOf(*answer));
            storePage();
        } else {
            setError(answer.error().message);
        }
    }
    // An older search's outcome leaves even `loading` to the newest one.
    finishSearch(generation);
}

// Preloads --------------------------------------------------------------------------------------

void WorkStore::preload(const QString &connectionID)
{
    checkCacheOwner();
    const std::optional<v1::Connection> found = m_connections.workConnection(connectionID);
    if (!found || !isLinkedJira(*found))
        return;
    const std::optional<QString> key = pageKey(connectionID);
    // Skips the open list, one already cached and one already tried. A key stays in m_preloaded
    // after a failure too, so a failed preload is not repeated until the owner changes.
    if (!key || key == m_owner || m_pages.contains(*key) || m_preloaded.contains(*key))
        return;
    m_preloaded.insert(*key);
    const Preload preload{{}, {}, ++m_preloadCount};
    // The entry must exist before runPreload starts, since load looks it up to wait and the task
    // removes it at its end.
    m_preloads.insert(*key, preload);
    Q_EMIT preloadsChanged();
    runPreload(*key, connectionID, preload);
}

// The parameters are taken by value because the task runs on after preload has returned.
QCoro::Task<> WorkStore::runPreload(QString key, QString connectionID, Preload preload)
{
    const OwnerGuard guard(this);
    // The second store is owned here, so it outlives its load even when this store goes first.
    auto second = std::make_unique<WorkStore>(m_account, m_connections, m_defaults);
    second->m_revalidates = false;
    // Copies of a token share their state, so cancelling the entry in m_preloads stops the second
    // store's calls.
    second->m_cancel = preload.cancel;
    second->setConnectionID(connectionID);
    auto loading = second->load(false);
    co_await std::move(loading);
    if (guard && !preload.cancel.isCancelled()) {
        const auto page = second->m_pages.constFind(key);
        // A page that this store cached meanwhile is kept, and a page of an account no longer
        // signed in is discarded.
        if (page != second->m_pages.constEnd() && !m_pages.contains(key) && pageKey(connectionID) == key) {
            m_pages.insert(key, *page);
            Q_EMIT pagesChanged();
        }
    }
    // A cache change may have dropped this preload and started another for the same list.
    if (guard && m_preloads.contains(key) && m_preloads.value(key).id == preload.id) {
        m_preloads.remove(key);
        Q_EMIT preloadsChanged();
    }
    // Comes last and under no condition: the page is in place by now, and a waiting load is
    // released even when the preload failed or was cancelled.
    preload.ended.cancel();
}

// Settings changes ------------------------------------------------------------------------------

QCoro::Task<> WorkStore::updateSettings(WorkSettings wanted)
{
    const OwnerGuard guard(this);
    // Without an open workspace and connection there is no key to store the settings under, so the
    // change is ignored.
    if (wanted == m_settings || !m_workspace || !m_connectionID)
        co_return;
    const qint64 previousBoard = m_settings.boardID;
    const bool sameBoard = wanted.boardID == previousBoard;
    WorkSettings applied = wanted;
    // Moving from board 7 with sprint 42 to board 9 gives sprint -1. Labels, priorities, the text
    // and the other fields not cleared here carry over.
    if (!sameBoard) {
        // The sprint and these filters name things of the old board.
        applied.sprintID = -1;
        applied.assigneeIDs.clear();
        applied.statusIDs.clear();
        applied.typeIDs.clear();
        applied.quickFilterIDs.clear();
        applied.epicKey.clear();
    }
    setSettings(applied);
    const QString key = QStringLiteral("work.%1.%2").arg(*m_workspace, *m_connectionID);
    // Settings that cannot be written keep what was stored, rather than losing the list's earlier choice.
    if (const std::optional<QByteArray> json = applied.toJson())
        m_defaults.setValue(key, *json);
    m_oldestRead.reset();

    // On the same board the sprints and options still hold, so a new search is enough. Tickets of
    // the old filter are removed before it starts.
    if (sameBoard) {
        setTickets({});
        setError(std::nullopt);
        setNextPage({});
        auto searching = refresh(true, false);
        co_await std::move(searching);
    } else {
        auto loadingBoard = loadBoard(true, false);
        co_await std::move(loadingBoard);
    }
    // If the settings changed again during the read, the later call does its own revalidation.
    if (!guard || !needsRevalidation() || m_settings != applied)
        co_return;
    if (sameBoard) {
        setNextPage({});
        auto searching = refresh(true, true);
        co_await std::move(searching);
    } else {
        // No reset this time: the tickets just shown stay visible while the server reads the
        // tracker again.
        auto loadingBoard = loadBoard(false, true);
        co_await std::move(loadingBoard);
    }
}

QCoro::Task<> WorkStore::loadNextPage()
{
    // An empty token means there is no further page. While a search runs the token is still the
    // old one, so a second call would request the same page twice.
    if (m_nextPage.isEmpty() || m_loading)
        co_return;
    auto searching = refresh(false, false);
    co_await std::move(searching);
}

// Setters ---------------------------------------------------------------------------------------

void WorkStore::setBoards(std::vector<v1::Board> boards, bool loaded)
{
    // The flag is compared too, so an empty board list still signals when it goes from not loaded
    // to loaded.
    if (boards == m_boards && loaded == m_boardsLoaded)
        return;
    m_boards = std::move(boards);
    m_boardsLoaded = loaded;
    Q_EMIT boardsChanged();
}

void WorkStore::setSprints(std::vector<v1::Sprint> sprints)
{
    if (sprints == m_sprints)
        return;
    m_sprints = std::move(sprints);
    Q_EMIT sprintsChanged();
}

void WorkStore::setOptions(std::optional<v1::ListFilterOptionsResponse> options)
{
    // No options and an answer without any options are different values, so that change signals as
    // well.
    if (options == m_options)
        return;
    m_options = std::move(options);
    Q_EMIT optionsChanged();
}

void WorkStore::setTickets(std::vector<v1::Ticket> tickets)
{
    if (tickets == m_tickets)
        return;
    // As in the other setters, the value is stored before the signal, so a slot that reads the
    // store sees the new one.
    m_tickets = std::move(tickets);
    Q_EMIT ticketsChanged();
}

void WorkStore::setNextPage(QString nextPage)
{
    if (nextPage == m_nextPage)
        return;
    m_nextPage = std::move(nextPage);
    Q_EMIT nextPageChanged();
}

void WorkStore::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void WorkStore::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void WorkStore::setSettings(WorkSettings settings)
{
    if (settings == m_settings)
        return;
    m_settings = std::move(settings);
    Q_EMIT settingsChanged();
}

#include "moc_WorkStore.cpp"
