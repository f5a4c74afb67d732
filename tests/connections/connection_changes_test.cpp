// Renaming, disconnecting and unlinking connections, against a small world of the server's.
#include "ConnectionsFixture.h"
#include "api/schema/MessageValues.h"

#include "connections/ConnectionTitle.h"
#include "support/Errors.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::Disconnect;
using Rpc::ConnectionService::ListConnections;
using Rpc::ConnectionService::SetConnectionLabel;
using Rpc::ConnectionService::Unlink;

namespace {

using World = FakeConnectionsWorld;

// Each test starts from a store that has already read a small world: one code host, two work
// connections, two knowledge sources and one Slack connection. The constructor's refresh is part
// of the ListConnections counts below, so an expected count of 1 means that the change under test
// caused no further refresh.
class ConnectionChangesTest : public ConnectionsWorldFixture
{
protected:
    ConnectionChangesTest()
    {
        world.connections = {World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"))};
        // Jira has its own account and a label, so a banner calls it "Jira Ops". The unlabelled
        // Linear and Notion connections are named by the account the world gives them, as in
        // "Linear account-lin-1".
        v1::Connection jira = World::connection(v1::PROVIDER_JIRA, QStringLiteral("jira-1"));
        jira.set_account("acme.atlassian.net");
        jira.set_label("Ops");
        // Tests reach for Jira with front() and for Linear with back(), so the order of these two
        // matters.
        world.work = {jira, World::connection(v1::PROVIDER_LINEAR, QStringLiteral("lin-1"))};
        world.knowledge = {World::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1")),
                           World::connection(v1::PROVIDER_NOTION, QStringLiteral("notion-1"))};
        world.slack = {World::connection(v1::PROVIDER_SLACK, QStringLiteral("slack-1"))};
        refresh();
    }

    static std::vector<std::string> idsOf(const std::vector<v1::Connection> &connections)
    {
        std::vector<std::string> ids;
        for (const v1::Connection &connection : connections)
            ids.push_back(connection.id());
        return ids;
    }

    std::optional<QString> disconnect(v1::Provider provider, const char *id)
    {
        return failureOf(runTask(store.disconnectProvider(provider, QString::fromLatin1(id))));
    }
};

TEST_F(ConnectionChangesTest, ALabelChangesOnlyThatConnectionInTheCachedLists)
{
    QSignalSpy knowledge(&store, &ConnectionsStore::knowledgeChanged);
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("conf-1"), QStringLiteral("Handbook")))), std::nullopt);
    EXPECT_EQ(store.knowledgeConnection(QStringLiteral("conf-1"))->label(), "Handbook");
    EXPECT_EQ(store.knowledgeConnection(QStringLiteral("notion-1"))->label(), "");
    EXPECT_EQ(knowledge.size(), 1);

    // The server's copy replaces a work connection whole: it may carry more than the label.
    world.work.front().set_host("acme.example");
    // The host was set in the world after the store had read its lists, so it can reach the cache
    // only through the answer to this call.
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("jira-1"), QStringLiteral("Support")))), std::nullopt);
    EXPECT_EQ(store.workConnection(QStringLiteral("jira-1")), world.work.front());
    EXPECT_EQ(store.workConnection(QStringLiteral("lin-1")), world.work.back());
    EXPECT_EQ(callsTo(ListConnections), 1) << "no refresh";
    EXPECT_EQ(store.message(), std::nullopt) << "no banner";
}

// A label is refused in four ways: the id is not one that can be labelled, the server says no, the
// workspace changes while the call is out, or nobody is signed in. The first and last are settled
// without a request, which is why the count at the end is 2.
TEST_F(ConnectionChangesTest, ALabelIsRefusedWhenItCannotBelongToThisWorkspace)
{
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("gh"), QStringLiteral("Code")))),
              QStringLiteral("This connection is no longer in this workspace."))
        << "a code host has no label";
    server.fail(SetConnectionLabel, {QStringLiteral("invalid_argument"), QStringLiteral("That label is taken."), {}, 400});
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("jira-1"), QStringLiteral("Ops")))),
              QStringLiteral("That label is taken."));

    // Replaces the failure set above. The user moves on while the request is being served, so the
    // store gets a successful answer that it must not apply.
    server.handle(SetConnectionLabel, [this](const v1::SetConnectionLabelRequest &) {
        switchToWorkspace("ws-2");
        v1::SetConnectionLabelResponse response;
        *response.mutable_connection() = world.work.front();
        return FakeConnectServer::Reply<v1::SetConnectionLabelResponse>(response);
    });
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("jira-1"), QStringLiteral("Support")))),
              QStringLiteral("The workspace changed while the label was saving."));
    // jira-1 is still cached because nothing has refreshed since the switch, and it keeps the
    // label it was read with.
    EXPECT_EQ(store.workConnection(QStringLiteral("jira-1"))->label(), "Ops");

    account.setState(AccountStore::SignedOut{});
    EXPECT_EQ(failureOf(runTask(store.setLabel(QStringLiteral("jira-1"), QStringLiteral("Support")))),
              QStringLiteral("This connection is no longer in this workspace."));
    EXPECT_EQ(server.requestsTo(SetConnectionLabel).size(), 2) << "nothing sent without a connection or account";
}

TEST_F(ConnectionChangesTest, DisconnectingSaysWhatWasDisconnectedAndRefreshes)
{
    struct Case {
        const char *name;
        v1::Provider provider;
        const char *id;
        QString banner;
    };
    const Case cases[] = {
        {"code host", v1::PROVIDER_GITHUB, "gh",
         QStringLiteral("GitHub is disconnected. Existing reviews keep their classifications.")},
        {"Slack", v1::PROVIDER_SLACK, "slack-1", QStringLiteral("Slack is disconnected.")},
        {"labelled Jira site", v1::PROVIDER_JIRA, "jira-1", QStringLiteral("Jira Ops is disconnected.")},
        {"Linear without a label", v1::PROVIDER_LINEAR, "lin-1", QStringLiteral("Linear account-lin-1 is disconnected.")},
    };
    // The rows share one store and one world, and each takes away a different connection. Together
    // they use up the code host and both work connections, which the empty lists after the loop
    // depend on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(disconnect(c.provider, c.id), std::nullopt);
        // The flag is false for a success; a failed load sets the same kind of message with true.
        EXPECT_EQ(store.message(), (ConnectionsStore::Message{c.banner, false}));
    }
    EXPECT_TRUE(store.connections().empty());
    EXPECT_TRUE(store.work().empty());
    ASSERT_TRUE(store.slack().has_value());
    EXPECT_EQ(store.slack()->state(), v1::CONNECTION_STATE_NOT_CONNECTED) << "the placeholder after the refresh";
}

// The cached knowledge answer changes at once, before the refresh reads the lists again.
TEST_F(ConnectionChangesTest, DisconnectingAKnowledgeSourceRemovesItBeforeTheRefresh)
{
    // Holds one entry for each ListConnections call, so comparing it with a single list also
    // proves that exactly one refresh ran.
    std::vector<std::vector<std::string>> seenByRefresh;
    server.handle(ListConnections, [&](const v1::ListConnectionsRequest &) {
        // Looks at the cache while the request is being served, before this answer can have
        // changed it.
        seenByRefresh.push_back(idsOf(store.knowledgeConnections()));
        return FakeConnectServer::Reply<v1::ListConnectionsResponse>(v1::ListConnectionsResponse{});
    });

    EXPECT_EQ(disconnect(v1::PROVIDER_NOTION, "notion-1"), std::nullopt);

    EXPECT_EQ(seenByRefresh, (std::vector<std::vector<std::string>>{{"conf-1"}}));
    EXPECT_EQ(store.message(),
              (ConnectionsStore::Message{QStringLiteral("Notion account-notion-1 is disconnected."), false}));
    EXPECT_EQ(idsOf(store.knowledgeConnections()), std::vector<std::string>{"conf-1"});
}

// Failures go back to the caller as text, set no banner and start no refresh. A late success is
// reported as a success, yet brings neither banner nor refresh, because both would land in the
// workspace the user has since opened.
TEST_F(ConnectionChangesTest, AFailedOrLateChangeLeavesTheStoreAsItWas)
{
    server.fail(Disconnect, {QStringLiteral("permission_denied"), QStringLiteral("Only admins disconnect."), {}, 403});
    EXPECT_EQ(disconnect(v1::PROVIDER_GITHUB, "gh"), QStringLiteral("Only admins disconnect."));
    server.fail(Unlink, {QStringLiteral("internal"), QStringLiteral("Broken."), {}, 500});
    EXPECT_EQ(failureOf(runTask(store.unlink(v1::PROVIDER_GITHUB, QStringLiteral("gh")))), QStringLiteral("Broken."));
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(callsTo(ListConnections), 1);

    // Disconnected on the server, but the lists on screen now belong to another workspace.
    server.handle(Disconnect, [this](const v1::DisconnectRequest &) {
        switchToWorkspace("ws-2");
        return FakeConnectServer::Reply<v1::DisconnectResponse>(v1::DisconnectResponse{});
    });
    EXPECT_EQ(disconnect(v1::PROVIDER_NOTION, "notion-1"), std::nullopt);
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(callsTo(ListConnections), 1) << "no refresh";
    // The refused GitHub call and the late Notion one; the signed-out attempt below must not raise
    // this.
    EXPECT_EQ(server.requestsTo(Disconnect).size(), 2);

    account.setState(AccountStore::SignedOut{});
    const QString signIn = QStringLiteral("Sign in to manage your connections.");
    EXPECT_EQ(disconnect(v1::PROVIDER_GITHUB, "gh"), signIn);
    EXPECT_EQ(failureOf(runTask(store.unlink(v1::PROVIDER_GITHUB, QStringLiteral("gh")))), signIn);
    EXPECT_EQ(server.requestsTo(Disconnect).size(), 2);
    EXPECT_EQ(server.requestsTo(Unlink).size(), 1);
}

// Unlinking differs from disconnecting: the connection stays in its list and its link state
// becomes not linked. Work, knowledge and code-host connections are read back by different routes,
// so each is checked with its own accessor.
TEST_F(ConnectionChangesTest, UnlinkingSaysTheUserIsStillSignedInAndShowsTheAccountUnlinked)
{
    EXPECT_EQ(failureOf(runTask(store.unlink(v1::PROVIDER_LINEAR, QStringLiteral("lin-1")))), std::nullopt);
    EXPECT_EQ(store.message(),
              (ConnectionsStore::Message{
                  QStringLiteral("Your Linear account is unlinked. You are still signed in to Mirelo."), false}));
    EXPECT_EQ(store.workConnection(QStringLiteral("lin-1"))->link_state(), v1::LINK_STATE_NOT_LINKED);

    EXPECT_EQ(failureOf(runTask(store.unlink(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1")))), std::nullopt);
    const std::optional<v1::Connection> source = store.knowledgeConnection(QStringLiteral("conf-1"));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->link_state(), v1::LINK_STATE_NOT_LINKED);
    EXPECT_EQ(source->linked_login(), "");

    EXPECT_EQ(failureOf(runTask(store.unlink(v1::PROVIDER_GITHUB, QStringLiteral("gh")))), std::nullopt);
    // For a code host the store also remembers which provider was unlinked, and
    // connectedProviders() still lists it, now as not linked.
    EXPECT_EQ(store.unlinkedProvider(), v1::PROVIDER_GITHUB);
    ASSERT_EQ(store.connectedProviders().size(), 1u);
    EXPECT_EQ(store.connectedProviders().front().state(), v1::LINK_STATE_NOT_LINKED);
}

} // namespace
