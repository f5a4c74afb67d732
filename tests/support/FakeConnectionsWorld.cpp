/*
 * Keeps a workspace's connections, repositories, commits and Slack conversations in plain
 * containers and answers the server's calls from them. The handlers capture this object and read
 * its fields at each call, so a changed field shows in the next reply, and the object must outlive
 * the calls and stay at its address. Authorization runs in steps: a start call stores a flow and
 * returns a page address, approve() or refuse() turns that page into the callback address, and
 * GetFlowResult trades an approved result for the change that finish() makes to the lists.
 */
#include "support/FakeConnectionsWorld.h"

#include "api/RemoteMethods.h"

#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

namespace ConnectionService = Rpc::ConnectionService;

// How the provider names itself in the callback: the shown name in lower case.
QString callbackName(v1::Provider provider)
{
    // finish() also starts the ids of new connections with these names.
    switch (provider) {
    case v1::PROVIDER_GITHUB: return QStringLiteral("github");
    case v1::PROVIDER_GITLAB: return QStringLiteral("gitlab");
    case v1::PROVIDER_BITBUCKET: return QStringLiteral("bitbucket");
    case v1::PROVIDER_JIRA: return QStringLiteral("jira");
    case v1::PROVIDER_LINEAR: return QStringLiteral("linear");
    case v1::PROVIDER_CONFLUENCE: return QStringLiteral("confluence");
    case v1::PROVIDER_NOTION: return QStringLiteral("notion");
    case v1::PROVIDER_SLACK: return QStringLiteral("slack");
    default: return QStringLiteral("unknown");
    }
}

// Carries no reason, so the error body has no details.
ConnectErrorReply notFound(const QString &what)
{
    return {QStringLiteral("not_found"), what, {}, 404};
}

// The response type appears only in the return type, so each caller has to name it.
template<class Response>
FakeConnectServer::Reply<Response> missing(const QString &what)
{
    return FakeConnectServer::Reply<Response>(std::unexpect, notFound(what));
}

// An empty id matches the provider's first connection in list order. The pointer leads into the
// vector itself, so that callers can edit the entry; it must not be used after the list grows or
// shrinks. Null means that nothing matched.
v1::Connection *findIn(std::vector<v1::Connection> &list, v1::Provider provider, const std::string &id)
{
    for (v1::Connection &connection : list) {
        if (connection.provider() == provider && (id.empty() || connection.id() == id))
            return &connection;
    }
    return nullptr;
}

} // namespace

// Key of the maps about repositories: the provider's enum number, a slash and the repository id,
// so number 1 and id "app" give "1/app". The number keeps equal ids of two providers apart. Tests
// that fill those maps need the same key.
QString FakeConnectionsWorld::keyOf(v1::Provider provider, const QString &id)
{
    return QStringLiteral("%1/%2").arg(int(provider)).arg(id);
}

// Derives the account from the id, so "one" gets "account-one". A login is set only on a linked
// connection, which keeps the two fields in step.
v1::Connection FakeConnectionsWorld::connection(v1::Provider provider, const QString &id, v1::ConnectionState state,
                                                v1::LinkState link)
{
    v1::Connection made;
    made.set_provider(provider);
    made.set_id(id.toStdString());
    made.set_state(state);
    made.set_link_state(link);
    made.set_account(("account-" + id).toStdString());
    if (link == v1::LINK_STATE_LINKED)
        made.set_linked_login("ada");
    return made;
}

// The full name follows from the id: "app" becomes "acme/app".
v1::Repository FakeConnectionsWorld::repository(v1::Provider provider, const QString &id, bool tracked)
{
    v1::Repository made;
    made.set_provider(provider);
    made.set_id(id.toStdString());
    made.set_full_name(("acme/" + id).toStdString());
    made.set_tracked(tracked);
    return made;
}

v1::SlackDestination FakeConnectionsWorld::slackDestination(const QString &id, v1::SlackDestinationKind kind,
                                                           const QString &name, const QString &text)
{
    v1::SlackDestination made;
    made.set_id(id.toStdString());
    made.set_kind(kind);
    made.set_name(name.toStdString());
    made.set_text(text.toStdString());
    return made;
}

// Never null. Providers share lists, Jira with Linear and Confluence with Notion, so callers must
// still compare the provider of each entry. A provider not named here, the code hosts among them,
// falls to the general list.
std::vector<v1::Connection> *FakeConnectionsWorld::listFor(v1::Provider provider)
{
    switch (provider) {
    case v1::PROVIDER_JIRA:
    case v1::PROVIDER_LINEAR: return &work;
    case v1::PROVIDER_CONFLUENCE:
    case v1::PROVIDER_NOTION: return &knowledge;
    case v1::PROVIDER_SLACK: return &slack;
    default: return &connections;
    }
}

FakeConnectionsWorld::FakeConnectionsWorld(FakeConnectServer &server)
    : m_server(server)
{
    server.handle(ConnectionService::ListConnections, [this](const v1::ListConnectionsRequest &) {
        v1::ListConnectionsResponse response;
        for (const v1::Connection &entry : connections)
            *response.add_connections() = entry;
        response.set_can_manage(canManage);
        return FakeConnectServer::Reply<v1::ListConnectionsResponse>(response);
    });
    server.handle(ConnectionService::ListWorkConnections, [this](const v1::ListWorkConnectionsRequest &) {
        v1::ListWorkConnectionsResponse response;
        for (const v1::Connection &entry : work)
            *response.add_connections() = entry;
        // Kept apart from the connections, so a provider can be on offer without having one.
        for (const v1::Provider provider : workAvailable)
            response.add_available(provider);
        response.set_can_manage(canManage);
        return FakeConnectServer::Reply<v1::ListWorkConnectionsResponse>(response);
    });
    server.handle(Rpc::KnowledgeService::ListKnowledgeConnections, [this](const v1::ListKnowledgeConnectionsRequest &) {
        v1::ListKnowledgeConnectionsResponse response;
        for (const v1::Connection &entry : knowledge)
            *response.add_connections() = entry;
        for (const v1::Provider provider : knowledgeAvailable)
            response.add_available(provider);
        response.set_can_manage(canManage);
        return FakeConnectServer::Reply<v1::ListKnowledgeConnectionsResponse>(response);
    });
    server.handle(Rpc::SlackService::ListSlackConnections, [this](const v1::ListSlackConnectionsRequest &) {
        v1::ListSlackConnectionsResponse response;
        for (const v1::Connection &entry : slack)
            *response.add_connections() = entry;
        response.set_available(slackAvailable);
        response.set_can_manage(canManage);
        return FakeConnectServer::Reply<v1::ListSlackConnectionsResponse>(response);
    });
    server.handle(Rpc::SlackService::ListSlackDestinations, [this](const v1::ListSlackDestinationsRequest &) {
        v1::ListSlackDestinationsResponse response;
        for (const v1::SlackDestination &entry : slackDestinations)
            *response.add_destinations() = entry;
        return FakeConnectServer::Reply<v1::ListSlackDestinationsResponse>(response);
    });
    server.handle(Rpc::SlackService::SendSlackMessage, [this](const v1::SendSlackMessageRequest &request) {
        const bool known = std::any_of(slackDestinations.cbegin(), slackDestinations.cend(),
                                       [&request](const v1::SlackDestination &entry) {
                                           return entry.id() == request.destination_id();
                                       });
        // Refused before it is recorded, so slackMessages holds only messages to known
        // conversations.
        if (!known)
            return missing<v1::SendSlackMessageResponse>(QStringLiteral("Slack has no such conversation."));
        slackMessages.push_back(request);
        v1::SendSlackMessageResponse response;
        response.set_permalink(slackPermalink.toStdString());
        return FakeConnectServer::Reply<v1::SendSlackMessageResponse>(response);
    });
    server.handle(ConnectionService::GetConnection, [this](const v1::GetConnectionRequest &request) {
        using Reply = FakeConnectServer::Reply<v1::GetConnectionResponse>;
        // A request without a connection id gets the provider's first connection, by findIn()'s
        // rule.
        v1::Connection *found = findIn(*listFor(request.provider()), request.provider(), request.connection_id());
        if (!found)
            return missing<v1::GetConnectionResponse>(QStringLiteral("This connection is not in the workspace."));
        v1::GetConnectionResponse response;
        *response.mutable_connection() = *found;
        response.set_can_manage(canManage);
        for (const v1::Repository &repository : repositories) {
            // Repositories belong to a provider here, not to a single connection: two connections
            // of one provider list the same ones.
            if (repository.provider() != request.provider())
                continue;
            v1::ConnectionRepository *listed = response.add_repositories();
            *listed->mutable_repository() = repository;
            const QString key = keyOf(repository.provider(), QString::fromStdString(repository.id()));
            // Other people's count plus one if the repository is tracked here: 2 others and a
            // tracked repository give 3. A key missing from the map counts as 0.
            listed->set_tracked_by(otherTrackers.value(key) + (repository.tracked() ? 1 : 0));
        }
        return Reply(response);
    });

    server.handle(ConnectionService::ListRepositories, [this](const v1::ListRepositoriesRequest &request) {
        v1::ListRepositoriesResponse response;
        for (const v1::Repository &repository : repositories) {
            if (repository.provider() == request.provider())
                *response.add_repositories() = repository;
        }
        return FakeConnectServer::Reply<v1::ListRepositoriesResponse>(response);
    });
    // Gets a fixed default reply that does not depend on the repositories held here.
    server.respond(ConnectionService::ListNewRepositories, {});
    server.handle(ConnectionService::ListTracked, [this](const v1::ListTrackedRequest &) {
        v1::ListTrackedResponse response;
        for (const v1::Repository &repository : repositories) {
            if (!repository.tracked())
                continue;
            v1::TrackedRepository *tracked = response.add_repositories();
            *tracked->mutable_repository() = repository;
            // Each tracked repository is reported as readable, whatever the state of its
            // connection.
            tracked->set_state(v1::TRACKED_STATE_READABLE);
            const QString key = keyOf(repository.provider(), QString::fromStdString(repository.id()));
            // Counts the same list that ListPullRequests returns, so the number and the list
            // agree.
            tracked->set_open_pull_requests(int(pullRequests.value(key).size()));
        }
        return FakeConnectServer::Reply<v1::ListTrackedResponse>(response);
    });
    server.handle(ConnectionService::SetTracked, [this](const v1::SetTrackedRequest &request) {
        using Reply = FakeConnectServer::Reply<v1::SetTrackedResponse>;
        const QString key = keyOf(request.provider(), QString::fromStdString(request.repository_id()));
        // Comes before the search, so a refused key is denied even when no such repository exists,
        // and its tracked flag stays as it was. Untracking is refused as well. The map's value is
        // the message that the caller sees.
        if (const auto refused = refuseTracking.constFind(key); refused != refuseTracking.cend())
            return Reply(std::unexpect, ConnectErrorReply{QStringLiteral("permission_denied"), *refused, {}, 403});
        for (v1::Repository &repository : repositories) {
            if (repository.provider() == request.provider() && repository.id() == request.repository_id()) {
                // Edits the stored entry, so ListTracked and GetConnection follow from the next
                // call on.
                repository.set_tracked(request.tracked());
                v1::SetTrackedResponse response;
                *response.mutable_repository() = repository;
                return Reply(response);
            }
        }
        return missing<v1::SetTrackedResponse>(QStringLiteral("This repository is not readable."));
    });
    server.handle(ConnectionService::ListPullRequests, [this](const v1::ListPullRequestsRequest &request) {
        v1::ListPullRequestsResponse response;
        const QString key = keyOf(request.provider(), QString::fromStdString(request.repository_id()));
        // An unknown repository gives an empty list, not an error.
        for (const v1::PullRequest &pullRequest : pullRequests.value(key))
            *response.add_pull_requests() = pullRequest;
        return FakeConnectServer::Reply<v1::ListPullRequestsResponse>(response);
    });
    server.handle(ConnectionService::ListCommits, [this](const v1::ListCommitsRequest &request) {
        v1::ListCommitsResponse response;
        const QString key = keyOf(request.provider(), QString::fromStdString(request.repository_id()));
        for (const v1::Commit &commit : commits.value(key))
            *response.add_commits() = commit;
        // Uses the same key as the commits; a repository without an entry gets an empty branch
        // name.
        response.set_branch(branches.value(key).toStdString());
        return FakeConnectServer::Reply<v1::ListCommitsResponse>(response);
    });
    server.handle(ConnectionService::GetCommit, [this](const v1::GetCommitRequest &request) {
        using Reply = FakeConnectServer::Reply<v1::GetCommitResponse>;
        const QString key = keyOf(request.provider(), QString::fromStdString(request.repository_id()));
        for (const v1::Commit &commit : commits.value(key)) {
            // The full sha has to match, and only among this repository's commits: a sha that
            // belongs to another repository is not found.
            if (commit.sha() == request.sha()) {
                v1::GetCommitResponse response;
                *response.mutable_commit() = commit;
                // Diffs are keyed by sha alone, unlike the commits, so two repositories with the
                // same sha share one diff. A commit without an entry has an empty diff.
                response.set_unified_diff(diffs.value(QString::fromStdString(commit.sha())).toStdString());
                return Reply(response);
            }
        }
        // Built by hand because this error carries a reason, which missing() cannot give.
        return Reply(std::unexpect, ConnectErrorReply{QStringLiteral("not_found"), QStringLiteral("No such commit."),
                                                      QStringLiteral("source_unavailable"), 404});
    });

    server.handle(ConnectionService::SetConnectionLabel, [this](const v1::SetConnectionLabelRequest &request) {
        using Reply = FakeConnectServer::Reply<v1::SetConnectionLabelResponse>;
        // Searches by id alone, work before knowledge, and the first match wins; an id should
        // therefore be unique across both lists. Code host and Slack connections are not searched
        // and end in "not found".
        for (std::vector<v1::Connection> *list : {&work, &knowledge}) {
            for (v1::Connection &entry : *list) {
                if (entry.id() == request.connection_id()) {
                    entry.set_label(request.label());
                    v1::SetConnectionLabelResponse response;
                    *response.mutable_connection() = entry;
                    return Reply(response);
                }
            }
        }
        return missing<v1::SetConnectionLabelResponse>(QStringLiteral("This connection is not in the workspace."));
    });
    server.handle(ConnectionService::Disconnect, [this](const v1::DisconnectRequest &request) {
        std::vector<v1::Connection> &list = *listFor(request.provider());
        // An empty connection id matches all of the provider's connections, where findIn() would
        // stop at the first.
        const auto disconnected = [&request](const v1::Connection &entry) {
            return entry.provider() == request.provider()
                && (request.connection_id().empty() || entry.id() == request.connection_id());
        };
        // Comparing addresses tells whether listFor() chose the code host list. With the flag set,
        // its entries stay in place as not connected; in the other lists, or without the flag,
        // they are removed.
        if (codeHostsStayAvailable && &list == &connections) {
            for (v1::Connection &entry : list) {
                if (!disconnected(entry))
                    continue;
                // Starts from a blank message, so whatever is not copied below, such as the label,
                // the linked login and who connected it, is dropped.
                v1::Connection available;
                available.set_id(entry.id());
                available.set_provider(entry.provider());
                available.set_account(entry.account());
                available.set_host(entry.host());
                available.set_state(v1::CONNECTION_STATE_NOT_CONNECTED);
                available.set_link_state(v1::LINK_STATE_NOT_LINKED);
                entry = available;
            }
        } else {
            std::erase_if(list, disconnected);
        }
        // Succeeds even when nothing matched.
        return FakeConnectServer::Reply<v1::DisconnectResponse>(v1::DisconnectResponse{});
    });
    server.handle(ConnectionService::Unlink, [this](const v1::UnlinkRequest &request) {
        // An unknown connection is no error. A known one loses only its link and login together;
        // its connection state stays.
        if (v1::Connection *entry = findIn(*listFor(request.provider()), request.provider(), request.connection_id())) {
            entry->set_link_state(v1::LINK_STATE_NOT_LINKED);
            entry->clear_linked_login();
        }
        return FakeConnectServer::Reply<v1::UnlinkResponse>(v1::UnlinkResponse{});
    });

    // Shared by both start calls. Stores the flow under a fresh id and returns the page address
    // that carries it, for example with the query "flow=flow-1"; approve() and refuse() find the
    // flow again by that query.
    const auto start = [this](Flow flow) {
        const QString id = QStringLiteral("flow-%1").arg(++m_nextFlow);
        flows.insert(id, std::move(flow));
        QUrl page = m_server.url();
        page.setPath(QStringLiteral("/provider/authorize"));
        page.setQuery(QStringLiteral("flow=%1").arg(id));
        // Runs while the call is still unanswered and after the flow is stored, so a test can act
        // in between, even on the new flow.
        if (whileStarting)
            whileStarting();
        return page.toString().toStdString();
    };
    server.handle(ConnectionService::StartConnection, [start](const v1::StartConnectionRequest &request) {
        v1::StartConnectionResponse response;
        // The false marks a flow that connects rather than links; finish() branches on it.
        response.set_authorize_url(start(Flow{request.provider(), false, QString::fromStdString(request.label()),
                                              QString::fromStdString(request.connection_id()), request.add(),
                                              QString::fromStdString(request.return_uri())}));
        return FakeConnectServer::Reply<v1::StartConnectionResponse>(response);
    });
    server.handle(ConnectionService::StartLink, [start](const v1::StartLinkRequest &request) {
        v1::StartLinkResponse response;
        // A link flow has no label and never adds a connection.
        response.set_authorize_url(start(Flow{request.provider(), true, {}, QString::fromStdString(request.connection_id()),
                                              false, QString::fromStdString(request.return_uri())}));
        return FakeConnectServer::Reply<v1::StartLinkResponse>(response);
    });
    server.handle(ConnectionService::GetFlowResult, [this](const v1::GetFlowResultRequest &request) {
        using Reply = FakeConnectServer::Reply<v1::GetFlowResultResponse>;
        // A result is read once, like the server's own.
        const QString flow = m_results.take(QString::fromStdString(request.result()));
        // Taking the result removes it, so a second read with the same value gets an empty flow id
        // and ends here, as an unknown result does. The flow itself stays, and approving its page
        // again makes the result readable once more.
        if (flow.isEmpty() || !flows.contains(flow))
            return missing<v1::GetFlowResultResponse>(QStringLiteral("This result has expired."));
        // Only here does an approved flow change the lists; approve() alone leaves them untouched.
        return Reply(finish(flows.value(flow)));
    });
}

// The callback of a person who says no: the flow's return address with the provider but no result,
// as in "provider=github". A page whose flow is unknown gives an empty address. The flow is kept,
// so the same page can still be approved.
QUrl FakeConnectionsWorld::refuse(const QUrl &page)
{
    const QString flow = QUrlQuery(page).queryItemValue(QStringLiteral("flow"));
    if (!flows.contains(flow))
        return {};
    QUrl back(flows.value(flow).returnURI);
    back.setQuery(QStringLiteral("provider=%1").arg(callbackName(flows.value(flow).provider)));
    return back;
}

// Adds a result to the address that refuse() builds: flow "flow-1" at GitHub gives
// "provider=github&result=result-flow-1". An unknown flow passes the empty address on and records
// nothing.
QUrl FakeConnectionsWorld::approve(const QUrl &page)
{
    QUrl back = refuse(page);
    if (back.isEmpty())
        return back;
    const QString flow = QUrlQuery(page).queryItemValue(QStringLiteral("flow"));
    const QString result = QStringLiteral("result-") + flow;
    m_results.insert(result, flow);
    back.setQuery(back.query() + QStringLiteral("&result=") + result);
    return back;
}

// Applies a flow to the lists and describes the outcome. A link flow only marks an existing
// connection; a connect flow renews one or creates it.
v1::GetFlowResultResponse FakeConnectionsWorld::finish(const Flow &flow)
{
    v1::GetFlowResultResponse response;
    response.set_provider(flow.provider);
    response.set_login(connectorLogin.toStdString());
    std::vector<v1::Connection> &list = *listFor(flow.provider);
    if (flow.link) {
        response.set_kind("link");
        response.set_status("linked");
        // If the connection has left the list since the flow began, the reply names no account and
        // no connection id.
        if (v1::Connection *entry = findIn(list, flow.provider, flow.connectionID.toStdString())) {
            entry->set_link_state(v1::LINK_STATE_LINKED);
            entry->set_linked_login(response.login());
            response.set_account(entry->account());
            response.set_connection_id(entry->id());
        }
        return response;
    }
    response.set_kind("connect");
    response.set_status("connected");
    // A request to add skips the search, so a second connection of the same provider can arise.
    // Otherwise an empty id renews the provider's first connection, and an id that is not found
    // leads to a new one.
    v1::Connection *entry = flow.add ? nullptr : findIn(list, flow.provider, flow.connectionID.toStdString());
    if (!entry) {
        // The number counts the whole list, not just this provider: with one Jira connection in
        // the work list, the first Linear one becomes "linear-2".
        const QString id = QStringLiteral("%1-%2").arg(callbackName(flow.provider)).arg(list.size() + 1);
        // Growing the vector can move its entries, so the pointer is taken from the new element.
        entry = &list.emplace_back(connection(flow.provider, id));
        // Keyed by the provider's enum number; replaces the account that connection() derived from
        // the id.
        if (const auto account = newAccounts.constFind(int(flow.provider)); account != newAccounts.cend())
            entry->set_account(account->toStdString());
    }
    // From here on new and renewed entries are treated alike, so connecting again also updates who
    // connected and when.
    entry->set_state(v1::CONNECTION_STATE_CONNECTED);
    // Falls back to the login when no name is set.
    entry->set_connected_by((connectorName.isEmpty() ? connectorLogin : connectorName).toStdString());
    entry->set_connected_by_user_id(connectorUserId.toStdString());
    entry->mutable_connected_at()->set_seconds(QDateTime::currentSecsSinceEpoch());
    // The person who connects is linked by the same authorization, as the outcome tells them.
    entry->set_link_state(v1::LINK_STATE_LINKED);
    entry->set_linked_login(response.login());
    // Fills the gap for an entry that was stored without an account, in the same form as
    // connection() uses.
    if (entry->account().empty())
        entry->set_account(("account-" + QString::fromStdString(entry->id())).toStdString());
    // Connecting again without a label keeps the one already there.
    if (!flow.label.isEmpty())
        entry->set_label(flow.label.toStdString());
    // Read only now, after the account has its final value.
    response.set_account(entry->account());
    response.set_connection_id(entry->id());
    return response;
}
