/*
 * Drives the connections store's refresh against a fake server and checks what an answer, a
 * failure or a late reply leaves behind. The code hosts are read first, then the work, Slack and
 * tracked lists, then the new repositories, while the knowledge list loads beside them. A failure
 * in the code hosts or the tracked list ends that chain with a banner, whereas work, Slack and new
 * repositories fail without one. Tests prepare the server's answers, call refresh() and then read
 * the store; a signal spy has to be made before the refresh it counts.
 */
#include "ConnectionsFixture.h"

#include "api/schema/MessageValues.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListConnections;
using Rpc::ConnectionService::ListNewRepositories;
using Rpc::ConnectionService::ListRepositories;
using Rpc::ConnectionService::ListTracked;
using Rpc::ConnectionService::ListWorkConnections;
using Rpc::KnowledgeService::ListKnowledgeConnections;
using Rpc::SlackService::ListSlackConnections;

namespace {

// Used where a call just has to fail, whichever list it is for. The second text is what
// workError() shows for the work list; the other uses look only at whether something was set or
// forgotten.
const ConnectErrorReply workDown{QStringLiteral("unavailable"), QStringLiteral("Jira did not answer."), {}, 503};

// Gives a braced list a type to compare with. Inside EXPECT_EQ the call's parentheses also keep
// the commas between connections from splitting the macro's arguments.
std::vector<v1::Connection> connectionsOf(std::initializer_list<v1::Connection> connections)
{
    return connections;
}

class ConnectionsRefreshTest : public ConnectionsFixture
{
};

TEST_F(ConnectionsRefreshTest, FillsEveryListFromTheServersAnswers)
{
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    // Connected but not linked, so the walk over repositories checked at the end must pass it by.
    const v1::Connection gitlab = connectionOf(v1::PROVIDER_GITLAB, "gl", v1::CONNECTION_STATE_CONNECTED,
                                               v1::LINK_STATE_NOT_LINKED);
    const v1::Connection jira = connectionOf(v1::PROVIDER_JIRA, "jira");
    const v1::Connection slackOne = connectionOf(v1::PROVIDER_SLACK, "slack-1");
    const v1::Connection slackTwo = connectionOf(v1::PROVIDER_SLACK, "slack-2");
    const v1::Connection notion = connectionOf(v1::PROVIDER_NOTION, "notion");

    // The code-host list may carry other providers; the store keeps the code hosts in the server's order.
    auto codeHosts = listing<v1::ListConnectionsResponse>({gitlab, jira, slackOne, github});
    // The work answer below says false, so canManage() shows which of the two was applied last.
    codeHosts.set_can_manage(true);
    server.respond(ListConnections, codeHosts);
    auto work = listing<v1::ListWorkConnectionsResponse>({jira});
    work.add_available(v1::PROVIDER_LINEAR);
    work.add_available(v1::PROVIDER_JIRA);
    work.set_can_manage(false);
    server.respond(ListWorkConnections, work);
    server.respond(ListSlackConnections, listing<v1::ListSlackConnectionsResponse>({slackOne, slackTwo}));
    server.respond(ListTracked, trackedOf({"r1", "r2"}));
    v1::ListNewRepositoriesResponse fresh;
    *fresh.add_repositories() = repositoryOf("new-1");
    server.respond(ListNewRepositories, fresh);
    auto knowledge = listing<v1::ListKnowledgeConnectionsResponse>({notion});
    knowledge.add_available(v1::PROVIDER_CONFLUENCE);
    server.respond(ListKnowledgeConnections, knowledge);
    QSignalSpy loading(&store, &ConnectionsStore::loadingChanged);

    refresh();

    EXPECT_EQ(store.connections(), connectionsOf({gitlab, github}));
    EXPECT_FALSE(store.connection(v1::PROVIDER_JIRA)) << "Jira is not a code host, whatever the list says";
    EXPECT_EQ(store.connection(v1::PROVIDER_GITHUB), github);
    // The work answer comes later and has the last word on managing.
    EXPECT_FALSE(store.canManage());
    EXPECT_EQ(store.work(), connectionsOf({jira}));
    EXPECT_EQ(store.workAvailable(), (std::vector{v1::PROVIDER_LINEAR, v1::PROVIDER_JIRA}));
    EXPECT_EQ(store.workWorkspace(), QStringLiteral("ws-1"));
    EXPECT_EQ(store.workError(), std::nullopt);
    EXPECT_EQ(store.workConnection(QStringLiteral("jira")), jira);
    EXPECT_EQ(store.workConnection(QStringLiteral("gh")), std::nullopt);
    EXPECT_EQ(store.slack(), slackOne) << "only the first Slack connection is kept";
    EXPECT_EQ(store.connection(v1::PROVIDER_SLACK), slackOne);
    ASSERT_EQ(store.tracked().size(), 2u);
    EXPECT_EQ(store.tracked()[1].repository().id(), "r2");
    ASSERT_TRUE(store.newRepositories());
    EXPECT_EQ(store.newRepositories()->workspace, QStringLiteral("ws-1"));
    EXPECT_EQ(store.newRepositories()->repositories, std::vector{repositoryOf("new-1")});
    EXPECT_EQ(store.knowledgeConnections(), connectionsOf({notion}));
    EXPECT_EQ(store.knowledgeAvailable(), std::vector{v1::PROVIDER_CONFLUENCE});
    EXPECT_EQ(store.knowledgeWorkspaceID(), QStringLiteral("ws-1"));
    EXPECT_EQ(store.knowledgeConnection(QStringLiteral("notion")), notion);
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(loading.size(), 2) << "on, then off";
    // Only the linked code host is asked for its repositories.
    const QList<v1::ListRepositoriesRequest> walked = server.requestsTo(ListRepositories);
    ASSERT_EQ(walked.size(), 1);
    EXPECT_EQ(walked[0].provider(), v1::PROVIDER_GITHUB);
}

// Signals are tied to a change in the data and not to a load. The first refresh fills the store,
// the spies come after it, and the second refresh brings the same answers, so each spy must stay
// at 0.
TEST_F(ConnectionsRefreshTest, UnchangedAnswersSignalNothing)
{
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITHUB, "gh")}));
    server.respond(ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({connectionOf(v1::PROVIDER_JIRA, "j")}));
    refresh();
    QSignalSpy connections(&store, &ConnectionsStore::connectionsChanged);
    QSignalSpy work(&store, &ConnectionsStore::workChanged);
    QSignalSpy slack(&store, &ConnectionsStore::slackChanged);
    QSignalSpy knowledge(&store, &ConnectionsStore::knowledgeChanged);

    refresh();

    EXPECT_EQ(connections.size(), 0);
    EXPECT_EQ(work.size(), 0);
    EXPECT_EQ(slack.size(), 0);
    EXPECT_EQ(knowledge.size(), 0);
}

// A failed work load leaves the old list, its workspace and an error text standing, and does not
// send workListRead. Whoever acts on that signal can therefore take the list as really read, even
// when it is empty. The next success replaces the list and clears the error.
TEST_F(ConnectionsRefreshTest, AFailedWorkLoadKeepsTheLastListAndItsTextUntilTheNextSuccess)
{
    const v1::Connection jira = connectionOf(v1::PROVIDER_JIRA, "jira");
    server.respond(ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({jira}));
    refresh();
    server.fail(ListWorkConnections, workDown);
    // New data for a list read after the work one, so its size shows whether the refresh got past
    // the failure.
    server.respond(ListTracked, trackedOf({"r1"}));
    QSignalSpy read(&store, &ConnectionsStore::workListRead);

    refresh();

    EXPECT_EQ(store.workError(), QStringLiteral("Jira did not answer."));
    EXPECT_EQ(store.work(), connectionsOf({jira}));
    EXPECT_EQ(store.workWorkspace(), QStringLiteral("ws-1"));
    EXPECT_EQ(store.tracked().size(), 1u) << "the later lists still load";
    EXPECT_EQ(store.message(), std::nullopt) << "the work list's failure is not the page's banner";
    EXPECT_TRUE(read.isEmpty()) << "nothing to reconcile with";

    server.respond(ListWorkConnections, {});
    refresh();
    EXPECT_EQ(store.workError(), std::nullopt);
    EXPECT_TRUE(store.work().empty());
    ASSERT_EQ(read.size(), 1) << "an empty list that was read is one to reconcile with";
    EXPECT_EQ(read.front().front().toString(), QStringLiteral("ws-1"));
}

// Unlike the work list, Slack is not kept after a failure: slack() becomes nullopt, which is
// different from the placeholder given when the server answers that there is no connection.
TEST_F(ConnectionsRefreshTest, AFailedSlackLoadForgetsSlackAndTheOthersStillLoad)
{
    server.respond(ListSlackConnections, listing<v1::ListSlackConnectionsResponse>({connectionOf(v1::PROVIDER_SLACK, "s")}));
    refresh();
    ASSERT_TRUE(store.slack());
    server.fail(ListSlackConnections, workDown);
    server.respond(ListTracked, trackedOf({"r1"}));

    refresh();

    EXPECT_EQ(store.slack(), std::nullopt);
    EXPECT_EQ(store.tracked().size(), 1u);
    EXPECT_EQ(store.message(), std::nullopt);
}

// An answer without connections still makes a Slack entry, built by the store. Its state tells
// whether Slack can be connected at all: available gives NOT_CONNECTED, not available gives
// UNAVAILABLE. Its link state stays unspecified, and neither row raises anyActionRequired().
TEST_F(ConnectionsRefreshTest, AWorkspaceWithoutSlackGetsAPlaceholderThatNeverAsksForAction)
{
    const struct Case {
        bool available;
        v1::ConnectionState state;
    } cases[] = {{true, v1::CONNECTION_STATE_NOT_CONNECTED}, {false, v1::CONNECTION_STATE_UNAVAILABLE}};
    for (const Case &c : cases) {
        v1::ListSlackConnectionsResponse answer;
        answer.set_available(c.available);
        answer.set_can_manage(true);
        server.respond(ListSlackConnections, answer);
        refresh();
        ASSERT_TRUE(store.slack()) << c.available;
        EXPECT_EQ(store.slack()->provider(), v1::PROVIDER_SLACK);
        EXPECT_EQ(store.slack()->state(), c.state);
        EXPECT_EQ(store.slack()->link_state(), v1::LINK_STATE_UNSPECIFIED);
        EXPECT_TRUE(store.slack()->id().empty() && store.slack()->account().empty());
        EXPECT_FALSE(store.slack()->has_connected_at());
        EXPECT_EQ(store.connection(v1::PROVIDER_SLACK), store.slack());
        EXPECT_FALSE(store.anyActionRequired());
    }
}

// The code-host list and the tracked list are the page's own: their failures go to the banner and end
// the refresh, while the knowledge load beside them still finishes.
TEST_F(ConnectionsRefreshTest, AFailedCodeHostOrTrackedLoadSetsTheBannerAndStopsTheLaterSteps)
{
    const ConnectErrorReply down{QStringLiteral("internal"), QStringLiteral("The server failed."), {}, 500};
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    const v1::Connection notion = connectionOf(v1::PROVIDER_NOTION, "notion");

    // First round: the chain breaks at its first link. Only the knowledge load, which runs beside
    // it, can bring anything.
    server.fail(ListConnections, down);
    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({notion}));
    refresh();
    EXPECT_EQ(store.message(), (ConnectionsStore::Message{QStringLiteral("The server failed."), true}));
    EXPECT_EQ(callsTo(ListWorkConnections) + callsTo(ListSlackConnections) + callsTo(ListTracked), 0);
    EXPECT_EQ(callsTo(ListNewRepositories), 0);
    EXPECT_EQ(store.knowledgeConnections(), connectionsOf({notion}));
    EXPECT_FALSE(store.loading());

    // Second round: the code hosts load and the tracked list fails, so the refresh gets as far as
    // that list and then stops.
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({github}));
    server.fail(ListTracked, down);
    refresh();
    EXPECT_EQ(store.connections(), connectionsOf({github}));
    EXPECT_EQ(store.message(), (ConnectionsStore::Message{QStringLiteral("The server failed."), true}))
        << "a refresh never clears the banner itself";
    EXPECT_EQ(callsTo(ListNewRepositories) + callsTo(ListRepositories), 0) << "no discovery after a failed tracked list";
    EXPECT_EQ(store.lastDiscovery(), std::nullopt);
    EXPECT_FALSE(store.loading());
}

// The first refresh has to succeed, or there would be nothing to forget. The failure is as quiet
// as Slack's: the repositories are dropped and no banner is set.
TEST_F(ConnectionsRefreshTest, AFailedNewRepositoriesLoadForgetsTheLastOne)
{
    v1::ListNewRepositoriesResponse fresh;
    *fresh.add_repositories() = repositoryOf("new-1");
    server.respond(ListNewRepositories, fresh);
    refresh();
    ASSERT_TRUE(store.newRepositories());

    server.fail(ListNewRepositories, workDown);
    refresh();

    EXPECT_EQ(store.newRepositories(), std::nullopt);
    EXPECT_EQ(store.message(), std::nullopt);
}

// An answer that arrives after the user moved to another workspace belongs to the old one.
TEST_F(ConnectionsRefreshTest, AnAnswerForTheWorkspaceLeftMeanwhileIsDropped)
{
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    const v1::Connection notion = connectionOf(v1::PROVIDER_NOTION, "notion");
    server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({notion}));
    // Switching inside the handler puts the move exactly between the request and its answer. The
    // answer is a good one, so only the changed workspace can be the reason for dropping it.
    server.handle(ListConnections, [&](const v1::ListConnectionsRequest &) {
        switchToWorkspace("ws-2");
        return listing<v1::ListConnectionsResponse>({github});
    });

    refresh();

    EXPECT_TRUE(store.connections().empty());
    EXPECT_EQ(callsTo(ListWorkConnections) + callsTo(ListTracked) + callsTo(ListNewRepositories), 0)
        << "the refresh stops";
    EXPECT_TRUE(store.knowledgeConnections().empty()) << "the knowledge load is cancelled";
    // The flag has to fall on this early way out as well.
    EXPECT_FALSE(store.loading());
}

// Here the move comes one step later, while the work list is being read and after the code hosts
// were answered. workWorkspace() stays empty as well, so the list is not filed under either
// workspace. The tracked list has an answer ready but must not show up.
TEST_F(ConnectionsRefreshTest, ATrackedOrWorkAnswerForTheWorkspaceLeftMeanwhileIsDropped)
{
    const v1::Connection jira = connectionOf(v1::PROVIDER_JIRA, "jira");
    server.handle(ListWorkConnections, [&](const v1::ListWorkConnectionsRequest &) {
        switchToWorkspace("ws-2");
        return listing<v1::ListWorkConnectionsResponse>({jira});
    });
    server.respond(ListTracked, trackedOf({"r1"}));

    refresh();

    EXPECT_TRUE(store.work().empty());
    EXPECT_EQ(store.workWorkspace(), std::nullopt);
    EXPECT_TRUE(store.tracked().empty());
    EXPECT_EQ(callsTo(ListNewRepositories), 0);
    EXPECT_FALSE(store.loading());
}

// Two loads on their way at once: the earlier one's answer, read from the server before the later
// one's, arrives last and must not put the older lists back.
TEST_F(ConnectionsRefreshTest, AnEarlierLoadsAnswerThatArrivesLastLeavesTheNewerLists)
{
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    const v1::Connection gitlab = connectionOf(v1::PROVIDER_GITLAB, "gl");
    const auto heldFirst = [](const google::protobuf::MessageLite &stale) {
        return std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(stale));
    };
    // Makes a handler whose first reply is the held one and whose replies from then on, while it
    // is waiting, are the newer one. Taking const auto & lets one lambda serve both request types;
    // the std::function at each use picks the type.
    const auto answerHeldThen = [](std::shared_ptr<HeldAnswer> held, const google::protobuf::MessageLite &newer) {
        return [held, answer = FakeConnectServer::messageResponse(newer)](const auto &) {
            // waiting() takes the place of a counter: it is false for the first request and true
            // once that answer is being held.
            if (held->waiting())
                return answer;
            HttpResponse later;
            later.held = held;
            return later;
        };
    };

    // The tracked list, as a page's refresh button asks for it.
    const auto trackedHeld = heldFirst(trackedOf({"r-old"}));
    server.handleHttp(ListTracked, std::function<HttpResponse(const v1::ListTrackedRequest &)>(
                                       answerHeldThen(trackedHeld, trackedOf({"r-new"}))));
    bool trackedEnded = false;
    // The lambda captures nothing and takes the store and the flag as parameters. The coroutine
    // outlives the temporary lambda, so captures would dangle after the first suspension, while
    // both references point to objects that outlast the call. The task is not awaited, because the
    // test still has to send the second request.
    [](ConnectionsStore &connections, bool &ended) -> QCoro::Task<> {
        co_await connections.refreshTracked();
        ended = true;
    }(store, trackedEnded);
    // The second request may start only once the first is being held; earlier, the handler could
    // hand it the held answer as well.
    ASSERT_TRUE(eventually([&] { return trackedHeld->waiting(); }));
    runTask(store.refreshTracked());
    ASSERT_EQ(store.tracked().size(), 1u);
    trackedHeld->release();
    // Without waiting for the old call to end, the check below could pass before the stale answer
    // had been looked at.
    ASSERT_TRUE(eventually([&] { return trackedEnded; }));
    ASSERT_EQ(store.tracked().size(), 1u);
    EXPECT_EQ(store.tracked()[0].repository().id(), "r-new");
    // refresh() reads the tracked list too, so the holding handler is replaced before the second
    // half.
    server.respond(ListTracked, trackedOf({"r-new"}));

    // The code hosts, as two refreshes of the whole store ask for them.
    const auto hostsHeld = heldFirst(listing<v1::ListConnectionsResponse>({gitlab}));
    server.handleHttp(ListConnections, std::function<HttpResponse(const v1::ListConnectionsRequest &)>(
                                           answerHeldThen(hostsHeld, listing<v1::ListConnectionsResponse>({github}))));
    bool hostsEnded = false;
    [](ConnectionsStore &connections, bool &ended) -> QCoro::Task<> {
        co_await connections.refresh();
        ended = true;
    }(store, hostsEnded);
    ASSERT_TRUE(eventually([&] { return hostsHeld->waiting(); }));
    // Runs to its end while the first refresh is still held at its code-host request, so GitHub is
    // in place when GitLab's answer is released.
    refresh();
    hostsHeld->release();
    ASSERT_TRUE(eventually([&] { return hostsEnded; }));
    ASSERT_EQ(store.connections().size(), 1u);
    EXPECT_EQ(store.connections()[0].provider(), v1::PROVIDER_GITHUB);
}

// Each row first fills the store and leaves errors in it, then takes the account or the workspace
// away. The refresh after that must clear what was left without a single call to the server.
TEST_F(ConnectionsRefreshTest, WithoutAWorkspaceTheStoreEmptiesWithoutAsking)
{
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({connectionOf(v1::PROVIDER_GITHUB, "gh")}));
    server.respond(ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({connectionOf(v1::PROVIDER_JIRA, "j")}));
    server.respond(ListSlackConnections, listing<v1::ListSlackConnectionsResponse>({connectionOf(v1::PROVIDER_SLACK, "s")}));
    server.respond(ListKnowledgeConnections,
                   listing<v1::ListKnowledgeConnectionsResponse>({connectionOf(v1::PROVIDER_NOTION, "n")}));
    server.respond(ListTracked, trackedOf({"r1"}));
    server.fail(ListNewRepositories, workDown);

    const struct Case {
        const char *name;
        AccountStore::State state;
    } cases[] = {
        {"signed out", AccountStore::SignedOut{}},
        {"no workspace", AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), {}, {}}}},
    };
    for (const Case &c : cases) {
        signIn();
        // Two failures need two refreshes. The first gets past the code hosts, sets the work error
        // and loads Slack; the second fails at the code hosts, sets the banner and stops before
        // the work list, so the work error stays.
        server.fail(ListWorkConnections, workDown);
        refresh();
        server.fail(ListConnections, workDown);
        refresh(); // leaves a banner and a work error behind
        // Set back to an answer, since the next row's first refresh has to get past the code hosts
        // again.
        server.respond(ListConnections, {});
        // If one of these were missing, the check further down that it is gone would prove
        // nothing.
        ASSERT_TRUE(store.message() && store.workError() && store.slack() && store.knowledgeResponse()) << c.name;
        const qsizetype callsBefore = server.calls().size();
        account.setState(c.state);

        refresh();

        EXPECT_EQ(server.calls().size(), callsBefore) << c.name;
        EXPECT_TRUE(store.connections().empty() && store.work().empty() && store.tracked().empty()) << c.name;
        EXPECT_FALSE(store.canManage()) << c.name;
        EXPECT_TRUE(store.workAvailable().empty()) << c.name;
        EXPECT_EQ(store.workWorkspace(), std::nullopt) << c.name;
        EXPECT_EQ(store.workError(), std::nullopt) << c.name;
        EXPECT_EQ(store.slack(), std::nullopt) << c.name;
        EXPECT_EQ(store.knowledgeAccount(), std::nullopt) << c.name;
        EXPECT_EQ(store.knowledgeResponse(), std::nullopt) << c.name;
        EXPECT_EQ(store.message(), std::nullopt) << c.name;
        EXPECT_EQ(store.newRepositories(), std::nullopt) << c.name;
        EXPECT_FALSE(store.loading()) << c.name;
    }
}

TEST_F(ConnectionsRefreshTest, ActionRequiredCountsCodeHostsCurrentKnowledgeAndSlackButNotWork)
{
    // Two separate fields can ask for action, the connection's state and its link. broken and
    // relink each set just one of them, so a row shows which field was counted.
    const v1::Connection fine = connectionOf(v1::PROVIDER_GITHUB, "ok");
    const v1::Connection broken = connectionOf(v1::PROVIDER_GITHUB, "broken", v1::CONNECTION_STATE_ACTION_REQUIRED);
    const v1::Connection relink = connectionOf(v1::PROVIDER_GITHUB, "relink", v1::CONNECTION_STATE_CONNECTED,
                                               v1::LINK_STATE_ACTION_REQUIRED);
    const auto as = [](v1::Connection connection, v1::Provider provider) {
        connection.set_provider(provider);
        return connection;
    };
    const struct Case {
        const char *name;
        v1::Connection codeHost, work, knowledge, slack;
        // True moves the account to another workspace after the refresh. The knowledge answer then
        // belongs to the workspace that was left, and its broken connection no longer counts.
        bool knowledgeOfAnotherAccount;
        bool want;
    } cases[] = {
        {"all fine", fine, as(fine, v1::PROVIDER_JIRA), as(fine, v1::PROVIDER_NOTION), as(fine, v1::PROVIDER_SLACK), false, false},
        {"code host broken", broken, as(fine, v1::PROVIDER_JIRA), as(fine, v1::PROVIDER_NOTION), as(fine, v1::PROVIDER_SLACK), false, true},
        {"code host link", relink, as(fine, v1::PROVIDER_JIRA), as(fine, v1::PROVIDER_NOTION), as(fine, v1::PROVIDER_SLACK), false, true},
        {"knowledge broken", fine, as(fine, v1::PROVIDER_JIRA), as(broken, v1::PROVIDER_CONFLUENCE), as(fine, v1::PROVIDER_SLACK), false, true},
        {"knowledge of another account", fine, as(fine, v1::PROVIDER_JIRA), as(broken, v1::PROVIDER_CONFLUENCE), as(fine, v1::PROVIDER_SLACK), true, false},
        {"slack link", fine, as(fine, v1::PROVIDER_JIRA), as(fine, v1::PROVIDER_NOTION), as(relink, v1::PROVIDER_SLACK), false, true},
        {"work broken", fine, as(broken, v1::PROVIDER_JIRA), as(fine, v1::PROVIDER_NOTION), as(fine, v1::PROVIDER_SLACK), false, false},
    };
    for (const Case &c : cases) {
        // One row ends in ws-2, so each row starts by signing in again.
        signIn();
        server.respond(ListConnections, listing<v1::ListConnectionsResponse>({c.codeHost}));
        server.respond(ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({c.work}));
        server.respond(ListKnowledgeConnections, listing<v1::ListKnowledgeConnectionsResponse>({c.knowledge}));
        server.respond(ListSlackConnections, listing<v1::ListSlackConnectionsResponse>({c.slack}));
        refresh();
        if (c.knowledgeOfAnotherAccount)
            switchToWorkspace("ws-2");
        EXPECT_EQ(store.anyActionRequired(), c.want) << c.name;
    }
}

} // namespace
