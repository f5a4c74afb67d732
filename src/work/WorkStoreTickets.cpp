// The operations of the work store on single tickets and on whole lists outside the shown one.
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "work/WorkStore.h"

namespace v1 = mirelo::v1;

namespace {

// The account a read started for, to keep its answer out of another account's caches.
std::optional<Account> signedInAccount(const AccountStore &account)
{
    // The Account is copied out of the store, so the value stays what it was when the read began,
    // whatever the store does during the wait. Signed out gives an empty optional, which compares
    // unequal to an optional that holds an account.
    if (const Account *current = account.account())
        return *current;
    return std::nullopt;
}

// Both parts are joined because the same ticket key on two connections would otherwise share an
// entry: "c1" and "AB-7" give "c1|AB-7". A removal has to pass the same connection ID as the read
// did, or it misses the entry.
QString detailsKey(const QString &connectionID, const QString &key)
{
    return connectionID + u'|' + key;
}

} // namespace

// Settles the sprint, then the closed statuses, then walks the pages until the server sends no
// further token. The caller gets the whole list or an error, never a part of the list. The
// parameters are taken by value because a coroutine keeps its own copies across each co_await,
// where a reference could dangle.
QCoro::Task<std::expected<std::vector<v1::Ticket>, WorkError>>
WorkStore::allTickets(WorkSettings settings, QString connectionID, qint64 pageLimit)
{
    // A board ID of 0 gives an empty list rather than an error, and costs no call.
    if (settings.boardID == 0)
        co_return std::vector<v1::Ticket>();
    // Keep the account store, not this store: the read touches no field and may outlive a view's wait.
    AccountStore *account = &m_account;
    const std::string connection = connectionID.toStdString();

    qint64 sprint = settings.sprintID;
    // A sprint ID of -1 asks for the first sprint whose state is "active". If the board has
    // sprints but none is active, the result is an empty list; if it has no sprints at all, the
    // search goes on with sprint 0. Another ID is used as it stands, without this call.
    if (sprint == -1) {
        v1::ListSprintsRequest request;
        request.set_board_id(settings.boardID);
        request.set_connection_id(connection);
        request.set_reload(true);
        auto listing = account->call(Rpc::TicketService::ListSprints, std::move(request));
        const auto sprints = co_await std::move(listing);
        if (!sprints)
            co_return std::unexpected(WorkError::fromServer(sprints.error()));
        if (sprints->sprints().empty()) {
            sprint = 0;
        } else {
            const auto active = std::find_if(sprints->sprints().begin(), sprints->sprints().end(),
                                             [](const v1::Sprint &candidate) { return candidate.state() == "active"; });
            if (active == sprints->sprints().end())
                co_return std::vector<v1::Ticket>();
            sprint = active->id();
        }
    }

    QStringList excluded;
    // Closed statuses are looked up just when they are to be hidden and no statuses were picked.
    // With a picked status the list stays empty, so a closed one that was picked on purpose is not
    // excluded here.
    if (!settings.showClosed && settings.statusIDs.isEmpty()) {
        v1::ListFilterOptionsRequest request;
        request.set_board_id(settings.boardID);
        request.set_connection_id(connection);
        request.set_reload(true);
        auto listing = account->call(Rpc::TicketService::ListFilterOptions, std::move(request));
        const auto options = co_await std::move(listing);
        if (!options)
            co_return std::unexpected(WorkError::fromServer(options.error()));
        for (const v1::FilterOption &status : options->statuses()) {
            if (status.status_class() == v1::STATUS_CLASS_CLOSED)
                excluded.append(QString::fromStdString(status.id()));
        }
    }

    // A negative limit reads as no page at all, the same as zero.
    if (pageLimit <= 0)
        co_return std::unexpected(WorkError::listTooLong(0));

    // Built once and copied into each request, so that all pages answer the same question and
    // differ in their token alone. The first request carries an empty token.
    const v1::TicketFilter filter = settings.ticketFilter(sprint, excluded);
    std::vector<v1::Ticket> result;
    QSet<QString> known;
    std::string pageToken;
    for (qint64 page = 0;; ++page) {
        v1::SearchTicketsRequest request;
        *request.mutable_filter() = filter;
        request.set_page_token(pageToken);
        request.set_connection_id(connection);
        request.set_reload(true);
        auto searching = account->call(Rpc::TicketService::SearchTickets, std::move(request));
        const auto answer = co_await std::move(searching);
        if (!answer)
            co_return std::unexpected(WorkError::fromServer(answer.error()));
        // Repeats are found against earlier pages only; the server does not repeat within one page.
        const QSet<QString> before = known;
        for (const v1::Ticket &ticket : answer->tickets()) {
            const QString key = QString::fromStdString(ticket.key());
            if (before.contains(key))
                continue;
            result.push_back(ticket);
            known.insert(key);
        }
        // Tested before the limit, so a list that ends exactly on the last allowed page still
        // succeeds. With a pageLimit of 2, a token after page 0 leads on, since 0 + 1 is not 2,
        // while a token after page 1 ends in listTooLong with the number of tickets gathered so
        // far.
        if (answer->next_page_token().empty())
            co_return result;
        if (page + 1 == pageLimit)
            co_return std::unexpected(WorkError::listTooLong(qint64(result.size())));
        pageToken = answer->next_page_token();
    }
}

// Answers from m_details unless refresh is set or the entry is absent; otherwise it asks the
// server and replaces the entry. A failed read leaves the cached entry as it was.
QCoro::Task<std::expected<v1::TicketDetails, WorkError>> WorkStore::ticket(QString key, QString connectionID,
                                                                           bool refresh)
{
    const OwnerGuard guard(this);
    checkCacheOwner();
    const QString cacheKey = detailsKey(connectionID, key);
    if (!refresh) {
        if (const auto cached = m_details.constFind(cacheKey); cached != m_details.constEnd())
            co_return *cached;
    }
    // Taken before the call goes out. Taken after the wait, it would compare the account with
    // itself.
    const std::optional<Account> started = signedInAccount(m_account);
    v1::GetTicketRequest request;
    request.set_key(key.toStdString());
    request.set_connection_id(connectionID.toStdString());
    auto reading = m_account.call(Rpc::TicketService::GetTicket, std::move(request));
    const auto answer = co_await std::move(reading);
    if (!answer)
        co_return std::unexpected(WorkError::fromServer(answer.error()));
    // The guard has to be tested first: the store may be gone after the wait, and m_account is one
    // of its members. A changed or ended sign-in gives cancelled, and the answer is not cached.
    if (!guard || signedInAccount(m_account) != started)
        co_return std::unexpected(WorkError::cancelled());
    m_details.insert(cacheKey, answer->ticket());
    Q_EMIT detailsChanged();
    co_return answer->ticket();
}

// Takes the same path as ticket(), but caches by the ticket key alone, as the request carries no
// connection ID. transition() and addComment() leave this cache untouched, so refresh is what gets
// past an old entry.
QCoro::Task<std::expected<v1::ListTicketRepositoriesResponse, WorkError>> WorkStore::repositories(QString key,
                                                                                                bool refresh)
{
    const OwnerGuard guard(this);
    checkCacheOwner();
    if (!refresh) {
        if (const auto cached = m_repositoryCache.constFind(key); cached != m_repositoryCache.constEnd())
            co_return *cached;
    }
    const std::optional<Account> started = signedInAccount(m_account);
    v1::ListTicketRepositoriesRequest request;
    request.set_key(key.toStdString());
    auto reading = m_account.call(Rpc::TicketService::ListTicketRepositories, std::move(request));
    const auto answer = co_await std::move(reading);
    if (!answer)
        co_return std::unexpected(WorkError::fromServer(answer.error()));
    if (!guard || signedInAccount(m_account) != started)
        co_return std::unexpected(WorkError::cancelled());
    m_repositoryCache.insert(key, *answer);
    Q_EMIT repositoryCacheChanged();
    co_return *answer;
}

// Neither reads nor fills the caches. An empty optional means that the server answered without
// such a ticket, an error that the call failed. There is no guard because only the local answer is
// used after the wait.
QCoro::Task<std::expected<std::optional<v1::Ticket>, ServerError>> WorkStore::findTickets(QString key,
                                                                                          QString connectionID)
{
    v1::FindTicketsRequest request;
    request.set_connection_id(connectionID.toStdString());
    request.add_keys(key.toStdString());
    auto finding = m_account.call(Rpc::TicketService::FindTickets, std::move(request));
    const auto answer = co_await std::move(finding);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (answer->tickets().empty())
        co_return std::optional<v1::Ticket>();
    co_return std::optional<v1::Ticket>(answer->tickets(0));
}

QCoro::Task<std::expected<std::vector<StatusOption>, ServerError>> WorkStore::transitions(QString key,
                                                                                          QString connectionID)
{
    v1::ListTicketTransitionsRequest request;
    request.set_key(key.toStdString());
    request.set_connection_id(connectionID.toStdString());
    auto listing = m_account.call(Rpc::TicketService::ListTicketTransitions, std::move(request));
    const auto answer = co_await std::move(listing);
    if (!answer)
        co_return std::unexpected(answer.error());
    std::vector<StatusOption> options;
    // The option's ID is that of the transition, which transition() takes, while its name and
    // category describe the destination status. Two transitions into the same status therefore
    // stay two options.
    for (const v1::TicketTransition &transition : answer->transitions()) {
        // The transition's own name ("Start work") is how, not where: the control lists destinations.
        options.push_back({QString::fromStdString(transition.id()), QString::fromStdString(transition.to_status()),
                           QString::fromStdString(transition.to_status_category()), false});
    }
    co_return options;
}

QCoro::Task<std::expected<std::optional<v1::Ticket>, ServerError>>
WorkStore::transition(QString key, QString transitionID, QString connectionID)
{
    const OwnerGuard guard(this);
    v1::TransitionTicketRequest request;
    request.set_key(key.toStdString());
    request.set_transition_id(transitionID.toStdString());
    request.set_connection_id(connectionID.toStdString());
    auto moving = m_account.call(Rpc::TicketService::TransitionTicket, std::move(request));
    const auto answer = co_await std::move(moving);
    if (!answer)
        co_return std::unexpected(answer.error());
    // has_ticket() is asked first because an unset protobuf message field reads as a default
    // ticket with empty fields, which would pass for a real one.
    const std::optional<v1::Ticket> moved = answer->has_ticket() ? std::optional(answer->ticket()) : std::nullopt;
    // The server has already moved the ticket, so the result is returned even if the store is
    // gone; just the cache and the signals depend on it. The details are dropped, not patched, so
    // the next ticket() reads them anew. ticketMoved is sent even when the answer held no ticket.
    if (guard) {
        if (m_details.remove(detailsKey(connectionID, key)))
            Q_EMIT detailsChanged();
        Q_EMIT ticketMoved(connectionID, key, moved);
    }
    co_return moved;
}

QCoro::Task<std::expected<v1::TicketComment, ServerError>> WorkStore::addComment(QString key, QString body,
                                                                                 QString connectionID)
{
    const OwnerGuard guard(this);
    v1::AddTicketCommentRequest request;
    request.set_key(key.toStdString());
    request.set_connection_id(connectionID.toStdString());
    request.set_body(body.toStdString());
    auto commenting = m_account.call(Rpc::TicketService::AddTicketComment, std::move(request));
    const auto answer = co_await std::move(commenting);
    if (!answer)
        co_return std::unexpected(answer.error());
    // Cached details would lack the new comment, so they are dropped. The signal follows only if
    // there was an entry to drop.
    if (guard && m_details.remove(detailsKey(connectionID, key)))
        Q_EMIT detailsChanged();
    co_return answer->comment();
}

void WorkStore::replaceTicket(const v1::Ticket &ticket)
{
    // Matches by key alone and takes the first hit. A ticket that is not listed is not added.
    const auto found = std::find_if(m_tickets.begin(), m_tickets.end(),
                                    [&ticket](const v1::Ticket &listed) { return listed.key() == ticket.key(); });
    if (found == m_tickets.end())
        return;
    // The iterator points into m_tickets, so its offset is what finds the same row in the copy.
    // storePage() comes after setTickets() so that it runs with the new list in place.
    std::vector<v1::Ticket> tickets = m_tickets;
    tickets[std::size_t(found - m_tickets.begin())] = ticket;
    setTickets(std::move(tickets));
    storePage();
}
