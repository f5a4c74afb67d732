/*
 * Loads the workspace's connections and keeps the last answers for the views. A refresh starts the
 * knowledge load, then reads code hosts, work trackers, Slack, tracked repositories and new
 * repositories in that order, since discovery walks the code hosts just stored. Each load takes a
 * request number before its call and, before writing a list, checks that the store still lives,
 * that no newer ask was made and that the same workspace or account is signed in. The setters
 * store first and signal after, so a slot reads the new values.
 */
#include "connections/ConnectionsStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/ConnectionLabels.h"
#include "api/schema/MessageValues.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

template<class Message>
std::vector<Message> listOf(const google::protobuf::RepeatedPtrField<Message> &messages)
{
    return {messages.begin(), messages.end()};
}

// Numbers this build does not know are kept: they compare by number like the known ones.
std::vector<v1::Provider> providersOf(const google::protobuf::RepeatedField<int> &numbers)
{
    std::vector<v1::Provider> providers;
    providers.reserve(numbers.size());
    for (const int number : numbers)
        providers.push_back(static_cast<v1::Provider>(number));
    return providers;
}

// Returns a copy, so a caller may pass a temporary list, as knowledgeConnection does. Of entries
// with the same id the first counts.
std::optional<v1::Connection> firstWithID(const std::vector<v1::Connection> &connections, const QString &id)
{
    const std::string wanted = id.toStdString();
    const auto found = std::ranges::find_if(connections, [&wanted](const v1::Connection &c) { return c.id() == wanted; });
    if (found == connections.end())
        return std::nullopt;
    return *found;
}

// What a workspace without a Slack connection shows: whether it could connect one.
v1::Connection slackPlaceholder(bool available)
{
    // No id, label or link state is set, and neither state used here is the connected one, so
    // slackLinked reads false for a placeholder.
    v1::Connection placeholder;
    placeholder.set_provider(v1::PROVIDER_SLACK);
    placeholder.set_state(available ? v1::CONNECTION_STATE_NOT_CONNECTED : v1::CONNECTION_STATE_UNAVAILABLE);
    return placeholder;
}

} // namespace

ConnectionsStore::ConnectionsStore(AccountStore &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_pullRequests(new PullRequestsStore(account, this))
{
    // The knowledge lists show only while their account is the signed-in one, so a change of account
    // changes them without a load.
    connect(&account, &AccountStore::stateChanged, this, [this] {
        if (m_knowledgeAccount)
            Q_EMIT knowledgeChanged();
    });
}

// None stands both for signed out and for an account without a workspace; refresh empties the
// store in either case.
std::optional<QString> ConnectionsStore::currentWorkspace() const
{
    const Account *account = m_account.account();
    if (!account)
        return std::nullopt;
    return account->workspaceID;
}

bool ConnectionsStore::signedInWith(const QString &workspace) const
{
    return currentWorkspace() == workspace;
}

QCoro::Task<> ConnectionsStore::refresh()
{
    // The store may be gone when an await returns, so the guard is tested after it, before a
    // member is touched.
    const OwnerGuard guard(this);
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace) {
        reset();
        co_return;
    }
    setLoading(true);
    const CancellationToken knowledgeCancel;
    // Runs beside the other lists, which load one after another.
    QCoro::Task<> knowledge = refreshKnowledge(knowledgeCancel);
    auto loading = loadLists(*workspace);
    const bool stillCurrent = co_await std::move(loading);
    if (!guard)
        co_return;
    // False here means that the workspace changed under the lists. The cancelled knowledge load is
    // still awaited below, so the loading flag falls only after both have returned.
    if (!stillCurrent)
        knowledgeCancel.cancel();
    co_await std::move(knowledge);
    if (guard)
        setLoading(false);
}

// The workspace comes by value: a reference parameter of a coroutine could dangle across the
// awaits.
QCoro::Task<bool> ConnectionsStore::loadLists(QString workspace)
{
    const OwnerGuard guard(this);
    // With asks 1 and 2 under way the counter stands at 2, so answer 1 finds its number outdated
    // and is dropped, even when it arrives last.
    const quint64 load = ++m_codeHostRequests;
    auto listing = m_account.call(Rpc::ConnectionService::ListConnections, {});
    const auto listed = co_await std::move(listing);
    if (!guard)
        co_return false;
    // A later refresh asked meanwhile and loads the rest itself.
    if (load != m_codeHostRequests)
        co_return signedInWith(workspace);
    // Without the code hosts the remaining lists are not asked for and keep their contents. The
    // result is true because a failed call is not a change of workspace, so the knowledge load may
    // finish.
    if (!listed) {
        setMessage(Message{listed.error().message, true});
        co_return true;
    }
    if (!signedInWith(workspace))
        co_return false;
    std::vector<v1::Connection> codeHosts;
    // The filter matters to unlinkedProvider and connectedProviders, which take whatever is in
    // this list for a code host.
    for (const v1::Connection &connection : listed->connections()) {
        if (ConnectionLabels::isCodeHost(connection.provider()))
            codeHosts.push_back(connection);
    }
    setConnections(std::move(codeHosts));
    setCanManage(listed->can_manage());

    // Neither this load nor Slack's reports back, so a failure in one does not stop the next. A
    // change of workspace during them is noticed when loadTracked compares it.
    auto working = refreshWork();
    co_await std::move(working);
    if (!guard)
        co_return false;
    auto slacking = refreshSlack();
    co_await std::move(slacking);
    if (!guard)
        co_return false;

    auto tracking = loadTracked(workspace);
    const bool tracked = co_await std::move(tracking);
    if (!guard)
        co_return false;
    // A failed read gives false as well, so the workspace is compared again: if it is unchanged,
    // only discovery is skipped and the knowledge load goes on.
    if (!tracked)
        co_return signedInWith(workspace);

    auto discovering = discoverNewRepositories(workspace);
    co_await std::move(discovering);
    co_return true;
}

QCoro::Task<> ConnectionsStore::refreshTracked()
{
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    auto loading = loadTracked(*workspace);
    co_await std::move(loading);
}

QCoro::Task<bool> ConnectionsStore::loadTracked(QString workspace)
{
    const OwnerGuard guard(this);
    const quint64 load = ++m_trackedRequests;
    auto tracking = m_account.call(Rpc::ConnectionService::ListTracked, {});
    const auto tracked = co_await std::move(tracking);
    if (!guard)
        co_return false;
    // An overtaken load leaves the writing to the newer one and tells only whether the workspace
    // still holds, so loadLists can go on to discovery.
    if (load != m_trackedRequests)
        co_return signedInWith(workspace);
    if (!tracked) {
        setMessage(Message{tracked.error().message, true});
        co_return false;
    }
    if (!signedInWith(workspace))
        co_return false;
    setTracked(listOf(tracked->repositories()));
    co_return true;
}

QCoro::Task<> ConnectionsStore::refreshWork()
{
    const OwnerGuard guard(this);
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    const quint64 load = ++m_workRequests;
    auto listing = m_account.call(Rpc::ConnectionService::ListWorkConnections, {});
    const auto listed = co_await std::move(listing);
    if (!guard || !signedInWith(*workspace) || load != m_workRequests)
        co_return;
    if (!listed) {
        // Only the error changes; the list, the providers and their workspace stay as last read.
        // workListRead is not sent, since nothing new is known about which connections exist.
        setWork(m_work, m_workAvailable, m_workWorkspace, listed.error().message);
        co_return;
    }
    // The work answer has the last word on managing: it is the later of the two.
    setCanManage(listed->can_manage());
    setWork(listOf(listed->connections()), providersOf(listed->available()), *workspace, std::nullopt);
    Q_EMIT workListRead(*workspace);
}

QCoro::Task<> ConnectionsStore::refreshSlack()
{
    const OwnerGuard guard(this);
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    const quint64 load = ++m_slackRequests;
    auto listing = m_account.call(Rpc::SlackService::ListSlackConnections, {});
    const auto listed = co_await std::move(listing);
    if (!guard || !signedInWith(*workspace) || load != m_slackRequests)
        co_return;
    // A failed read drops the connection known before, unlike refreshWork, which keeps its list.
    // When the answer holds several connections, the first is taken.
    if (!listed)
        setSlack(std::nullopt);
    else if (listed->connections().empty())
        setSlack(slackPlaceholder(listed->available()));
    else
        setSlack(listed->connections(0));
}

QCoro::Task<> ConnectionsStore::discoverNewRepositories(QString workspace)
{
    const OwnerGuard guard(this);
    const QDateTime now = m_account.now();
    // After a walk begun at 10:00:00, a refresh at 10:10:00 is 600 seconds later and still skips
    // it; one at 10:10:01 walks again. Only one record is kept, so going to another workspace and
    // back walks each time.
    const bool recent = m_lastDiscovery && m_lastDiscovery->workspace == workspace
        && m_lastDiscovery->at.secsTo(now) <= discoveryIntervalSeconds;
    if (!recent) {
        // The interval starts now, also when the walk fails.
        m_lastDiscovery = Discovery{workspace, now};
        // Asking for each linked code host's repositories lets the server notice new ones; the answers
        // themselves are not needed here.
        const std::vector<v1::Connection> walked = m_connections;
        // The loop runs over a copy because another refresh can replace m_connections during an
        // await, which would invalidate the iterators.
        for (const v1::Connection &connection : walked) {
            if (!ConnectionLabels::isCodeHost(connection.provider())
                || connection.state() != v1::CONNECTION_STATE_CONNECTED
                || connection.link_state() != v1::LINK_STATE_LINKED)
                continue;
            v1::ListRepositoriesRequest request;
            request.set_provider(connection.provider());
            // One host is asked at a time, and the result is not looked at, so a failure at one
            // does not keep the next from being asked.
            auto reading = m_account.call(Rpc::ConnectionService::ListRepositories, std::move(request));
            co_await std::move(reading);
            if (!guard)
                co_return;
        }
    }
    // Reached with or without a walk. The number is taken after it, so of two overlapping runs the
    // one that asks for this list last supplies it.
    const quint64 load = ++m_newRepositoryRequests;
    auto listing = m_account.call(Rpc::ConnectionService::ListNewRepositories, {});
    const auto listed = co_await std::move(listing);
    if (!guard || !signedInWith(workspace) || load != m_newRepositoryRequests)
        co_return;
    if (listed)
        setNewRepositories(NewRepositories{workspace, listOf(listed->repositories())});
    else
        setNewRepositories(std::nullopt);
}

QCoro::Task<> ConnectionsStore::refreshKnowledge(CancellationToken cancel)
{
    const OwnerGuard guard(this);
    // Raised before the sign-in check, so a call made while signed out also outdates a load still
    // under way.
    const quint64 load = ++m_knowledgeRequests;
    const Account *signedIn = m_account.account();
    if (!signedIn || !signedIn->workspaceID) {
        setKnowledge(std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }
    // Copied because the account behind the pointer may change during the await; the answer is
    // matched against this copy.
    const Account account = *signedIn;
    // For the same account the last answer stays on screen while the new one loads.
    if (m_knowledgeAccount != account)
        setKnowledge(account, std::nullopt, std::nullopt);
    auto listing = m_account.call(Rpc::KnowledgeService::ListKnowledgeConnections, {}, cancel);
    auto listed = co_await std::move(listing);
    if (!guard || cancel.isCancelled() || load != m_knowledgeRequests)
        co_return;
    const Account *now = m_account.account();
    if (!now || *now != account)
        co_return;
    if (listed)
        setKnowledge(account, std::move(*listed), std::nullopt);
    else
        setKnowledge(account, m_knowledgeResponse, listed.error().message);
}

// m_lastDiscovery is left alone, so signing in to the same workspace again within the interval
// does not repeat the walk.
void ConnectionsStore::reset()
{
    setConnections({});
    setTracked({});
    setCanManage(false);
    // The sheet's flow belonged to the account that is gone.
    setFlow(std::nullopt);
    setMessage(std::nullopt);
    setNewRepositories(std::nullopt);
    setWork({}, {}, std::nullopt, std::nullopt);
    setSlack(std::nullopt);
    setKnowledge(std::nullopt, std::nullopt, std::nullopt);
    m_pullRequests->clear();
    // A knowledge load still under way must not fill the emptied store.
    ++m_knowledgeRequests;
}

// m_connections holds code hosts alone, so a work tracker or knowledge source gives none here. For
// Slack the result may be the placeholder, so having a value does not mean being connected.
std::optional<v1::Connection> ConnectionsStore::connection(v1::Provider provider) const
{
    if (provider == v1::PROVIDER_SLACK)
        return m_slack;
    const auto found = std::ranges::find_if(m_connections,
                                            [provider](const v1::Connection &c) { return c.provider() == provider; });
    if (found == m_connections.end())
        return std::nullopt;
    return *found;
}

std::optional<v1::Connection> ConnectionsStore::workConnection(const QString &id) const
{
    return firstWithID(m_work, id);
}

// Worked out on each call from the live account, which is why the constructor signals
// knowledgeChanged when the account's state changes.
bool ConnectionsStore::knowledgeIsCurrent() const
{
    const Account *signedIn = m_account.account();
    return m_knowledgeAccount && signedIn && *signedIn == *m_knowledgeAccount;
}

std::vector<v1::Connection> ConnectionsStore::knowledgeConnections() const
{
    if (!knowledgeIsCurrent() || !m_knowledgeResponse)
        return {};
    return listOf(m_knowledgeResponse->connections());
}

std::vector<v1::Provider> ConnectionsStore::knowledgeAvailable() const
{
    if (!knowledgeIsCurrent() || !m_knowledgeResponse)
        return {};
    return providersOf(m_knowledgeResponse->available());
}

// Needs an answer as well as a matching account, so it is none during an account's first load,
// although m_knowledgeAccount is already set.
std::optional<QString> ConnectionsStore::knowledgeWorkspaceID() const
{
    if (!knowledgeIsCurrent() || !m_knowledgeResponse)
        return std::nullopt;
    return m_knowledgeAccount->workspaceID;
}

std::optional<v1::Connection> ConnectionsStore::knowledgeConnection(const QString &id) const
{
    return firstWithID(knowledgeConnections(), id);
}

bool ConnectionsStore::anyActionRequired() const
{
    const auto needsAction = [](const v1::Connection &c) { return ConnectionLabels::needsAttention(c); };
    return std::ranges::any_of(m_connections, needsAction) || std::ranges::any_of(knowledgeConnections(), needsAction)
        || (m_slack && needsAction(*m_slack));
}

// A host that the user has not linked is listed too, so callers must read the link state and not
// take presence for a link.
std::vector<v1::ProviderLink> ConnectionsStore::connectedProviders() const
{
    std::vector<v1::ProviderLink> links;
    for (const v1::Connection &connection : m_connections) {
        if (connection.state() != v1::CONNECTION_STATE_CONNECTED
            && connection.state() != v1::CONNECTION_STATE_ACTION_REQUIRED)
            continue;
        v1::ProviderLink &link = links.emplace_back();
        link.set_provider(connection.provider());
        link.set_state(connection.link_state());
        link.set_login(connection.linked_login());
    }
    return links;
}

// Narrower than connectedProviders: a host that needs action is passed over. With GitHub connected
// and linked, and GitLab connected but not linked, the loop skips the first and returns GitLab.
std::optional<v1::Provider> ConnectionsStore::unlinkedProvider() const
{
    for (const v1::Connection &connection : m_connections) {
        if (connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() != v1::LINK_STATE_LINKED)
            return connection.provider();
    }
    return std::nullopt;
}

// Takes no request number because nothing is stored; an error goes to the caller and leaves the
// banner alone.
QCoro::Task<std::expected<v1::GetConnectionResponse, ServerError>> ConnectionsStore::loadConnection(v1::Provider provider)
{
    v1::GetConnectionRequest request;
    request.set_provider(provider);
    auto reading = m_account.call(Rpc::ConnectionService::GetConnection, std::move(request));
    co_return co_await std::move(reading);
}

void ConnectionsStore::setConnections(std::vector<v1::Connection> connections)
{
    if (connections == m_connections)
        return;
    m_connections = std::move(connections);
    Q_EMIT connectionsChanged();
}

void ConnectionsStore::setCanManage(bool canManage)
{
    if (canManage == m_canManage)
        return;
    m_canManage = canManage;
    Q_EMIT canManageChanged();
}

// The arguments come by value, so refreshWork can pass the current members back without moving a
// member onto itself. All four are stored before the one signal, so no slot sees a new list with
// an old workspace.
void ConnectionsStore::setWork(std::vector<v1::Connection> work, std::vector<v1::Provider> available,
                               std::optional<QString> workspace, std::optional<QString> error)
{
    if (work == m_work && available == m_workAvailable && workspace == m_workWorkspace && error == m_workError)
        return;
    m_work = std::move(work);
    m_workAvailable = std::move(available);
    m_workWorkspace = std::move(workspace);
    m_workError = std::move(error);
    Q_EMIT workChanged();
}

void ConnectionsStore::setSlack(std::optional<v1::Connection> slack)
{
    if (slack == m_slack)
        return;
    m_slack = std::move(slack);
    Q_EMIT slackChanged();
}

// The three fields change under a single signal, so a slot never finds one account beside
// another's response.
void ConnectionsStore::setKnowledge(std::optional<Account> account,
                                    std::optional<v1::ListKnowledgeConnectionsResponse> response,
                                    std::optional<QString> failure)
{
    if (account == m_knowledgeAccount && response == m_knowledgeResponse && failure == m_knowledgeFailure)
        return;
    m_knowledgeAccount = std::move(account);
    m_knowledgeResponse = std::move(response);
    m_knowledgeFailure = std::move(failure);
    Q_EMIT knowledgeChanged();
}

void ConnectionsStore::setTracked(std::vector<v1::TrackedRepository> tracked)
{
    if (tracked == m_tracked)
        return;
    m_tracked = std::move(tracked);
    Q_EMIT trackedChanged();
}

void ConnectionsStore::setNewRepositories(std::optional<NewRepositories> repositories)
{
    // Always signals: nothing compares these records.
    m_newRepositories = std::move(repositories);
    Q_EMIT newRepositoriesChanged();
}

void ConnectionsStore::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void ConnectionsStore::setMessage(std::optional<Message> message)
{
    // Always signals, so the same banner set again is shown again.
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

#include "moc_ConnectionsStore.cpp"
