/*
 * Checks how ConnectionsStore accepts, drops or keeps an answer to ListKnowledgeConnections. Each
 * test scripts the fake server, runs refreshKnowledge() to its end through runTask and then reads
 * the store's response, failure and workspace. A handler runs in the middle of a load, so a test
 * can change the account or start another load there, or look at what the store shows while it
 * waits. Account changes go through the shared account object, so the order of sign-in, load and
 * switch decides what each test proves.
 */
#include "ConnectionsFixture.h"

#include "api/schema/MessageValues.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace ConnectionsTesting;
using Rpc::KnowledgeService::ListKnowledgeConnections;

namespace {

using KnowledgeAnswer = FakeConnectServer::Reply<v1::ListKnowledgeConnectionsResponse>;

class KnowledgeRefreshTest : public ConnectionsFixture
{
protected:
    const v1::Connection notion = connectionOf(v1::PROVIDER_NOTION, "notion");
    const v1::Connection confluence = connectionOf(v1::PROVIDER_CONFLUENCE, "confluence");
};

// Whatever happens while a load waits for its answer decides whether the answer may still be shown.
TEST_F(KnowledgeRefreshTest, AnAnswerThatCameTooLateChangesNothing)
{
    const struct Case {
        const char *name;
        // Runs inside the server's handler, after the request has arrived and before its answer
        // goes out. A case that starts another load puts the task in the last argument.
        std::function<void(ConnectionsStore &, CancellationToken &, std::optional<QCoro::Task<>> &)> meanwhile;
        // The failure the store should show at the end. Without a value, the late answer must be
        // dropped silently, not reported as an error.
        std::optional<QString> wantFailure;
    } cases[] = {
        {"a newer load started",
         [](ConnectionsStore &store, CancellationToken &, std::optional<QCoro::Task<>> &newer) {
             // The task is stored outside the handler because it has to outlive this call; the
             // test body runs it to its end after the older load.
             newer.emplace(store.refreshKnowledge());
         },
         QStringLiteral("The newer load failed.")},
        {"the account changed",
         [this](ConnectionsStore &, CancellationToken &, std::optional<QCoro::Task<>> &) {
             account.setState(AccountStore::SignedIn{
                 {QStringLiteral("Bea"), QStringLiteral("bea@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
         },
         std::nullopt},
        {"the load was cancelled",
         [](ConnectionsStore &, CancellationToken &cancel, std::optional<QCoro::Task<>> &) { cancel.cancel(); },
         std::nullopt},
    };
    for (const Case &c : cases) {
        // Signing in again undoes the account change that an earlier case made, and the new store
        // starts without an answer or failure from it.
        signIn();
        ConnectionsStore fresh(account);
        CancellationToken cancel;
        std::optional<QCoro::Task<>> newer;
        int calls = 0;
        // The first call triggers the interruption and still returns notion as a success. So an
        // empty response at the end means that the store refused a good answer, not that none
        // came.
        server.handle(ListKnowledgeConnections, [&](const v1::ListKnowledgeConnectionsRequest &) -> KnowledgeAnswer {
            // The newer load fails, so a wrongly accepted older answer would stay in view.
            if (++calls > 1)
                return std::unexpected(
                    ConnectErrorReply{QStringLiteral("internal"), QStringLiteral("The newer load failed."), {}, 500});
            c.meanwhile(fresh, cancel, newer);
            return listing<v1::ListKnowledgeConnectionsResponse>({notion});
        });

        runTask(fresh.refreshKnowledge(cancel));
        if (newer)
            runTask(std::move(*newer));

        EXPECT_EQ(fresh.knowledgeResponse(), std::nullopt) << c.name;
        EXPECT_EQ(fresh.knowledgeFailure(), c.wantFailure) << c.name;
    }
}

TEST_F(KnowledgeRefreshTest, AFailureKeepsTheLastAnswerOfTheSameAccountInView)
{
    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({notion}));
    runTask(store.refreshKnowledge());
    server.fail(ListKnowledgeConnections, {QStringLiteral("unavailable"), QStringLiteral("Notion did not answer."), {}, 503});

    runTask(store.refreshKnowledge());

    EXPECT_EQ(store.knowledgeFailure(), QStringLiteral("Notion did not answer."));
    // The failure and the earlier list are both visible now. The next successful load has to clear
    // the first and replace the second.
    EXPECT_EQ(store.knowledgeConnections(), std::vector{notion});

    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({confluence}));
    runTask(store.refreshKnowledge());
    EXPECT_EQ(store.knowledgeFailure(), std::nullopt);
    EXPECT_EQ(store.knowledgeConnections(), std::vector{confluence});
}

// Another account's sources are never shown, not even while the new account's first answer is awaited.
TEST_F(KnowledgeRefreshTest, AnotherAccountStartsFromNothing)
{
    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({notion}));
    runTask(store.refreshKnowledge());
    // The spy starts after the first load, so the one signal counted comes from the switch of
    // workspace alone.
    QSignalSpy changed(&store, &ConnectionsStore::knowledgeChanged);
    switchToWorkspace("ws-2");
    EXPECT_EQ(changed.size(), 1) << "the shown lists follow the account";
    EXPECT_FALSE(store.knowledgeIsCurrent());
    EXPECT_TRUE(store.knowledgeConnections().empty());
    EXPECT_EQ(store.knowledgeWorkspaceID(), std::nullopt);

    std::optional<v1::ListKnowledgeConnectionsResponse> seenWhileLoading;
    server.handle(ListKnowledgeConnections, [&](const v1::ListKnowledgeConnectionsRequest &) -> KnowledgeAnswer {
        // Reads the store in mid-load. This variable starts empty as well, but the confluence
        // lookup further down shows that the handler did run.
        seenWhileLoading = store.knowledgeResponse();
        return listing<v1::ListKnowledgeConnectionsResponse>({confluence});
    });
    runTask(store.refreshKnowledge());

    EXPECT_EQ(seenWhileLoading, std::nullopt);
    EXPECT_EQ(store.knowledgeWorkspaceID(), QStringLiteral("ws-2"));
    EXPECT_EQ(store.knowledgeConnection(QStringLiteral("confluence")), confluence);
    EXPECT_EQ(store.knowledgeConnection(QStringLiteral("notion")), std::nullopt);
}

TEST_F(KnowledgeRefreshTest, WithoutAWorkspaceNothingIsAskedAndNothingShown)
{
    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({notion}));
    runTask(store.refreshKnowledge());
    // The last two values, the workspace's ID and name, are empty: the user stays signed in but
    // has no workspace.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), {}, {}}});

    runTask(store.refreshKnowledge());

    // The single request is the one from the load made before the workspace went away; the second
    // load returned without asking.
    EXPECT_EQ(server.requestsTo(ListKnowledgeConnections).size(), 1);
    EXPECT_EQ(store.knowledgeAccount(), std::nullopt);
    EXPECT_EQ(store.knowledgeResponse(), std::nullopt);
}

} // namespace
