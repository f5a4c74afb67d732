/*
 * Checks when a refresh walks the code hosts with ListRepositories, and how that differs from
 * asking for new repositories. The fixture gives the account a clock that moves only when a test
 * changes elapsed, and the tests count the requests that reach the fake server. Each refresh may
 * start a walk; whether it does depends on the workspace and time of the last one, which the store
 * remembers.
 */
#include "ConnectionsFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListConnections;
using Rpc::ConnectionService::ListNewRepositories;
using Rpc::ConnectionService::ListRepositories;

namespace {

class RepositoryDiscoveryTest : public ConnectionsFixture
{
protected:
    RepositoryDiscoveryTest()
    {
        // The clock reads elapsed at each call, so a test moves time by assigning to it.
        account.setClock([this] { return start.addSecs(elapsed); });
        server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITHUB, "gh")}));
    }

    const QDateTime start = QDateTime::currentDateTimeUtc();
    qint64 elapsed = 0;
};

TEST_F(RepositoryDiscoveryTest, WalksTheLinkedCodeHostsInOrderPastFailures)
{
    // Just the first and last can be walked: the others need a new link, have no link, or need
    // action on the connection.
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({
        connectionOf(v1::PROVIDER_GITLAB, "gl"),
        connectionOf(v1::PROVIDER_GITHUB, "relink", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED),
        connectionOf(v1::PROVIDER_GITHUB, "unlinked", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED),
        connectionOf(v1::PROVIDER_GITHUB, "broken", v1::CONNECTION_STATE_ACTION_REQUIRED),
        connectionOf(v1::PROVIDER_BITBUCKET, "bb"),
    }));
    // GitLab comes first and fails, so Bitbucket's request proves that the walk goes on.
    server.handle(ListRepositories, [](const v1::ListRepositoriesRequest &request)
                      -> FakeConnectServer::Reply<v1::ListRepositoriesResponse> {
        if (request.provider() == v1::PROVIDER_GITLAB)
            return std::unexpected(ConnectErrorReply{QStringLiteral("internal"), QStringLiteral("GitLab failed."), {}, 500});
        return v1::ListRepositoriesResponse{};
    });

    refresh();

    std::vector<v1::Provider> walked;
    for (const v1::ListRepositoriesRequest &request : server.requestsTo(ListRepositories))
        walked.push_back(request.provider());
    EXPECT_EQ(walked, (std::vector{v1::PROVIDER_GITLAB, v1::PROVIDER_BITBUCKET}));
    // A failed host leaves no message for the user.
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(store.lastDiscovery()->workspace, QStringLiteral("ws-1"));
    EXPECT_EQ(store.lastDiscovery()->at, start);
}

TEST_F(RepositoryDiscoveryTest, TheWalkRunsAtMostOncePerIntervalWhileNewRepositoriesAreAskedEveryTime)
{
    // The interval is 600 seconds and its end still counts as inside: 600 does not walk, 601 does.
    const struct Case {
        qint64 later;
        bool walksAgain;
    } cases[] = {{599, false}, {600, false}, {601, true}};
    for (const Case &c : cases) {
        // A fresh store has no earlier walk, so the cases do not affect each other.
        ConnectionsStore fresh(account);
        elapsed = 0;
        runTask(fresh.refresh());
        const qsizetype walks = callsTo(ListRepositories);
        const qsizetype asked = callsTo(ListNewRepositories);
        elapsed = c.later;

        runTask(fresh.refresh());

        EXPECT_EQ(callsTo(ListRepositories) - walks, c.walksAgain ? 1 : 0) << c.later;
        EXPECT_EQ(callsTo(ListNewRepositories) - asked, 1) << c.later;
    }
}

TEST_F(RepositoryDiscoveryTest, AnotherWorkspaceWalksAgainButSigningOutAndInDoesNot)
{
    refresh();
    switchToWorkspace("ws-2");
    refresh();
    signIn();
    refresh();
    // One linked host means one request a walk: ws-1, ws-2, then ws-1 again after signIn().
    EXPECT_EQ(callsTo(ListRepositories), 3);

    account.setState(AccountStore::SignedOut{});
    refresh();
    signIn();
    elapsed = 10;
    refresh();
    EXPECT_EQ(callsTo(ListRepositories), 3);
    EXPECT_EQ(store.newRepositories()->workspace, QStringLiteral("ws-1"));
}

} // namespace
