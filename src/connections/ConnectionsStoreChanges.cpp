// Renaming, disconnecting and unlinking a connection, and tracking its repositories. Each change of a
// connection compares the signed-in account before and after its call: an answer that arrives after a
// switch of account or workspace must not touch lists that now belong to another workspace.
#include "connections/ConnectionsStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionTitle.h"

namespace v1 = mirelo::v1;

namespace {

// Refusal for disconnectProvider and unlink when nobody is signed in. setLabel answers with its
// connectionGone text in that case.
const auto signInToManageText = QStringLiteral("Sign in to manage your connections.");

// The pointer leads into the given list, so an edit through it changes the list itself, and it
// holds only until entries are added or removed. Ids are compared exactly and the first match
// wins; nullptr means that the list has no such entry.
v1::Connection *entryWithID(google::protobuf::RepeatedPtrField<v1::Connection> &connections, const std::string &id)
{
    for (v1::Connection &connection : connections) {
        if (connection.id() == id)
            return &connection;
    }
    return nullptr;
}

} // namespace

// Applies one change to the stored knowledge answer through setKnowledge, keeping its account and
// failure as they were. The edit runs before this returns, so a lambda may capture the caller's
// locals by reference.
void ConnectionsStore::editKnowledge(const std::function<bool(v1::ListKnowledgeConnectionsResponse &)> &edit)
{
    // A knowledge load under way read the list before this change; it must not put the old one back.
    ++m_knowledgeRequests;
    // Before a first answer there is no list to edit, but the counter above has moved already, so
    // a load under way is outdated all the same.
    if (!m_knowledgeResponse)
        return;
    // The edit works on a copy. When it returns false, the copy is dropped and the stored answer
    // stays as it was.
    v1::ListKnowledgeConnectionsResponse response = *m_knowledgeResponse;
    if (edit(response))
        setKnowledge(m_knowledgeAccount, std::move(response), m_knowledgeFailure);
}

// Saves the label on the server first and changes the local list only afterwards, so a failed call
// leaves the old label on screen. Success means that the server took the label, even if the entry
// has left the list meanwhile.
QCoro::Task<std::expected<void, Error>> ConnectionsStore::setLabel(QString connectionID, QString label)
{
    const Account *signedIn = m_account.account();
    if (!signedIn)
        co_return std::unexpected(Error{ConnectionLabels::connectionGone()});
    // A copy, not the pointer: the account may be replaced while the call is awaited, and the
    // comparison below needs the one that the call was made for.
    const Account account = *signedIn;
    // The knowledge list is asked first, then the work list. An id in neither is refused before
    // anything is sent.
    std::optional<v1::Connection> found = knowledgeConnection(connectionID);
    if (!found)
        found = workConnection(connectionID);
    if (!found)
        co_return std::unexpected(Error{ConnectionLabels::connectionGone()});

    const OwnerGuard guard(this);
    v1::SetConnectionLabelRequest request;
    request.set_connection_id(connectionID.toStdString());
    request.set_label(label.toStdString());
    auto saving = m_account.call(Rpc::ConnectionService::SetConnectionLabel, std::move(request));
    const auto saved = co_await std::move(saving);
    if (!saved)
        co_return std::unexpected(Error{saved.error().message});
    // Checked before any member is read, since the store may have been destroyed during the await.
    // The label is saved by then, so the result is a success.
    if (!guard)
        co_return {};
    // The server has saved the label here too, but the caller gets an error that says the
    // workspace changed, and both lists stay untouched.
    const Account *now = m_account.account();
    if (!now || *now != account)
        co_return std::unexpected(Error{ConnectionLabels::workspaceChangedWhileLabelSaved()});
    // An answer without the connection would blank the entry; the server always sends it, and without it the
    // label the user chose is the best copy there is.
    v1::Connection renamed = saved->has_connection() ? saved->connection() : *found;
    if (!saved->has_connection())
        renamed.set_label(label.toStdString());

    const std::string id = connectionID.toStdString();
    if (ConnectionLabels::isKnowledgeSource(found->provider())) {
        // Only the label is taken over, so the entry's other fields stay as the knowledge answer
        // had them. The work entry further down is replaced as a whole.
        editKnowledge([&](v1::ListKnowledgeConnectionsResponse &response) {
            v1::Connection *entry = entryWithID(*response.mutable_connections(), id);
            if (entry)
                entry->set_label(renamed.label());
            return entry != nullptr;
        });
        co_return {};
    }
    // Changed in a copy and handed back through setWork with the availability, workspace and error
    // it already had. An entry that is gone by now is not added again.
    std::vector<v1::Connection> work = m_work;
    const auto entry = std::ranges::find_if(work, [&id](const v1::Connection &c) { return c.id() == id; });
    if (entry != work.end()) {
        *entry = std::move(renamed);
        setWork(std::move(work), m_workAvailable, m_workWorkspace, m_workError);
    }
    co_return {};
}

// Removes the connection on the server, then brings the store in line: a knowledge source leaves
// its list at once, while the other providers' lists follow with the refresh at the end.
QCoro::Task<std::expected<void, Error>> ConnectionsStore::disconnectProvider(v1::Provider provider, QString connectionID)
{
    const Account *signedIn = m_account.account();
    if (!signedIn)
        co_return std::unexpected(Error{signInToManageText});
    const Account account = *signedIn;
    std::optional<v1::Connection> found = knowledgeConnection(connectionID);
    if (!found)
        found = workConnection(connectionID);
    // Taken before the call, because the message needs the name after the entry may have left its
    // list. A connection found in neither list goes by its provider's label.
    const QString title = found ? connectionTitle(*found) : ConnectionLabels::provider(provider);

    const OwnerGuard guard(this);
    v1::DisconnectRequest request;
    request.set_provider(provider);
    request.set_connection_id(connectionID.toStdString());
    auto sending = m_account.call(Rpc::ConnectionService::Disconnect, std::move(request));
    const auto sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(Error{sent.error().message});
    const Account *now = m_account.account();
    if (!guard || !now || *now != account)
        co_return {};

    if (ConnectionLabels::isKnowledgeSource(provider)) {
        // Returns true even if no entry matched, so the answer is set again in that case as well.
        // The entries that stay keep their order.
        editKnowledge([id = connectionID.toStdString()](v1::ListKnowledgeConnectionsResponse &response) {
            auto *connections = response.mutable_connections();
            connections->erase(std::remove_if(connections->begin(), connections->end(),
                                              [&id](const v1::Connection &c) { return c.id() == id; }),
                               connections->end());
            return true;
        });
    }
    // Reviews of a code host's repositories keep what the server already classified; saying so answers
    // the question a manager has before disconnecting one.
    const bool codeHost = !ConnectionLabels::isWorkTracker(provider) && !ConnectionLabels::isKnowledgeSource(provider)
        && provider != v1::PROVIDER_SLACK;
    // The false marks the message as no error; the connect flow passes true with its failure
    // texts.
    setMessage(Message{title
                           + (codeHost ? QStringLiteral(" is disconnected. Existing reviews keep their classifications.")
                                       : QStringLiteral(" is disconnected.")),
                       false});
    // Awaited, so the caller hears of the success only after the lists were read again.
    auto refreshing = refresh();
    co_await std::move(refreshing);
    co_return {};
}

// Ends the user's own link and leaves the connection in place: where disconnectProvider erases a
// knowledge entry, this one only changes its link fields.
QCoro::Task<std::expected<void, Error>> ConnectionsStore::unlink(v1::Provider provider, QString connectionID)
{
    const Account *signedIn = m_account.account();
    if (!signedIn)
        co_return std::unexpected(Error{signInToManageText});
    const Account account = *signedIn;

    const OwnerGuard guard(this);
    v1::UnlinkRequest request;
    request.set_provider(provider);
    request.set_connection_id(connectionID.toStdString());
    auto sending = m_account.call(Rpc::ConnectionService::Unlink, std::move(request));
    const auto sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(Error{sent.error().message});
    const Account *now = m_account.account();
    if (!guard || !now || *now != account)
        co_return {};

    if (ConnectionLabels::isKnowledgeSource(provider)) {
        editKnowledge([id = connectionID.toStdString()](v1::ListKnowledgeConnectionsResponse &response) {
            v1::Connection *entry = entryWithID(*response.mutable_connections(), id);
            if (entry) {
                // State and login change together, so an entry that is not linked never shows the
                // login of the former link.
                entry->set_link_state(v1::LINK_STATE_NOT_LINKED);
                entry->clear_linked_login();
            }
            return entry != nullptr;
        });
    }
    setMessage(Message{QStringLiteral("Your %1 account is unlinked. You are still signed in to Mirelo.")
                           .arg(ConnectionLabels::provider(provider)),
                       false});
    auto refreshing = refresh();
    co_await std::move(refreshing);
    co_return {};
}

// Hands the list to the caller and keeps nothing in the store. No member is touched after the
// await, so no OwnerGuard is needed.
QCoro::Task<std::expected<std::vector<v1::Repository>, ServerError>>
ConnectionsStore::readableRepositories(v1::Provider provider)
{
    v1::ListRepositoriesRequest request;
    request.set_provider(provider);
    auto listing = m_account.call(Rpc::ConnectionService::ListRepositories, std::move(request));
    const auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(listed.error());
    co_return std::vector<v1::Repository>(listed->repositories().begin(), listed->repositories().end());
}

// Changes the server's record only. The store's lists stay as they are until a refresh, which the
// caller has to start; untrack does that itself.
QCoro::Task<std::expected<void, ServerError>> ConnectionsStore::setTracked(v1::Repository repository, bool tracked)
{
    v1::SetTrackedRequest request;
    request.set_provider(repository.provider());
    request.set_repository_id(repository.id());
    request.set_tracked(tracked);
    auto setting = m_account.call(Rpc::ConnectionService::SetTracked, std::move(request));
    const auto set = co_await std::move(setting);
    if (!set)
        co_return std::unexpected(set.error());
    co_return {};
}

QCoro::Task<std::expected<void, Error>> ConnectionsStore::untrack(RepoKey key)
{
    const OwnerGuard guard(this);
    v1::SetTrackedRequest request;
    request.set_provider(key.provider);
    request.set_repository_id(key.repositoryID.toStdString());
    request.set_tracked(false);
    auto setting = m_account.call(Rpc::ConnectionService::SetTracked, std::move(request));
    const auto set = co_await std::move(setting);
    // Only the message survives here, whereas setTracked passes on the whole ServerError with its
    // code and reason.
    if (!set)
        co_return std::unexpected(Error{set.error().message});
    // The tracked list changes only through the server's own answer.
    if (guard) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    co_return {};
}
