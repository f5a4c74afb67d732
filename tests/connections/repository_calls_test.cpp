// One connection's detail, the repositories an account can read, tracking, and single commits, against a
// small world of the server's.
#include "ConnectionsFixture.h"
#include "api/schema/MessageValues.h"

#include "support/Errors.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::GetConnection;
using Rpc::ConnectionService::ListTracked;
using Rpc::ConnectionService::SetTracked;

namespace {

using World = FakeConnectionsWorld;

// The fixture fills the world before a test body runs, but the store stays empty until a test
// calls refresh(), so a test can tell what a single call brings from what a refresh brings.
class RepositoryCallsTest : public ConnectionsWorldFixture
{
protected:
    RepositoryCallsTest()
    {
        world.connections = {World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"))};
        // The id "7" exists at GitHub and at GitLab, so an id alone does not name a repository;
        // the provider has to go with it. Just the first of the three starts out tracked.
        world.repositories = {World::repository(v1::PROVIDER_GITHUB, QStringLiteral("7"), true),
                              World::repository(v1::PROVIDER_GITHUB, QStringLiteral("8")),
                              World::repository(v1::PROVIDER_GITLAB, QStringLiteral("7"))};
    }

    // Keeps the order of the input, so comparing with a list of ids also checks the order.
    static std::vector<std::string> idsOf(const std::vector<v1::Repository> &repositories)
    {
        std::vector<std::string> ids;
        for (const v1::Repository &repository : repositories)
            ids.push_back(repository.id());
        return ids;
    }

    // Reads the store's copy, not the world, so it shows what the last refresh brought even when
    // the server has moved on.
    std::vector<std::string> trackedIDs() const
    {
        std::vector<std::string> ids;
        for (const v1::TrackedRepository &tracked : store.tracked())
            ids.push_back(tracked.repository().id());
        return ids;
    }

    const RepoKey seven{v1::PROVIDER_GITHUB, QStringLiteral("7")};
};

TEST_F(RepositoryCallsTest, AConnectionsDetailIsTheServersWholeAnswerAndChangesNothing)
{
    // No refresh() comes first: the detail is fetched by its own call and handed to the caller.
    const auto detail = runTask(store.loadConnection(v1::PROVIDER_GITHUB));
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->connection(), world.connections.front());
    // Two of the three seeded repositories: GitLab's "7" is left out.
    EXPECT_EQ(detail->repositories_size(), 2);
    // The request leaves the connection id empty, so the provider alone picks the connection.
    EXPECT_EQ(server.requestsTo(GetConnection).front().connection_id(), "");
    EXPECT_TRUE(store.connections().empty()) << "the store's lists are refresh's alone";

    // The world holds just a GitHub connection, so the server's "not found" has to come back as an
    // error, not as an empty detail.
    const auto missing = runTask(store.loadConnection(v1::PROVIDER_BITBUCKET));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, QStringLiteral("not_found"));
}

TEST_F(RepositoryCallsTest, ReadableRepositoriesAreThoseOfTheProviderInTheServersOrder)
{
    const auto github = runTask(store.readableRepositories(v1::PROVIDER_GITHUB));
    ASSERT_TRUE(github.has_value());
    EXPECT_EQ(idsOf(*github), (std::vector<std::string>{"7", "8"}));

    // The error carries a code and a separate reason; the check below is that the reason gets
    // through the store to the caller.
    server.fail(Rpc::ConnectionService::ListRepositories,
                {QStringLiteral("failed_precondition"), QStringLiteral("Link your GitLab account first."),
                 QStringLiteral("link_required"), 400});
    const auto gitlab = runTask(store.readableRepositories(v1::PROVIDER_GITLAB));
    ASSERT_FALSE(gitlab.has_value());
    EXPECT_EQ(gitlab.error().reason, QStringLiteral("link_required"));
}

// Tracking from the track sheet leaves the lists to the page's refresh; stopping from the settings page
// returns only once the lists show it.
TEST_F(RepositoryCallsTest, TrackingChangesTheServerAndUntrackingRefreshesTheList)
{
    // Needed first: the tracked list is empty until a refresh, and the checks below compare
    // against it.
    refresh();
    ASSERT_EQ(trackedIDs(), std::vector<std::string>{"7"});

    // Index 1 is GitHub's "8". The world records it as tracked while the store's list still says
    // "7".
    EXPECT_TRUE(runTask(store.setTracked(world.repositories[1], true)).has_value());
    EXPECT_TRUE(world.repositories[1].tracked());
    EXPECT_EQ(trackedIDs(), std::vector<std::string>{"7"}) << "no refresh";

    // Counted after the setup's own calls, so the later checks measure just what untrack() adds.
    const qsizetype listed = callsTo(ListTracked);
    EXPECT_EQ(failureOf(runTask(store.untrack(seven))), std::nullopt);
    // The last request, because the first SetTracked call was the one that tracked "8".
    const v1::SetTrackedRequest sent = server.requestsTo(SetTracked).back();
    EXPECT_EQ(sent.provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(sent.repository_id(), "7");
    EXPECT_FALSE(sent.tracked());
    EXPECT_EQ(callsTo(ListTracked), listed + 1);
    // One refresh brings both changes: "7" is gone, and "8", tracked on the server since the first
    // step, appears.
    EXPECT_EQ(trackedIDs(), std::vector<std::string>{"8"});

    server.fail(SetTracked, {QStringLiteral("permission_denied"), QStringLiteral("You cannot stop tracking this."), {}, 403});
    EXPECT_EQ(failureOf(runTask(store.untrack(RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("8")}))),
              QStringLiteral("You cannot stop tracking this."));
    EXPECT_EQ(callsTo(ListTracked), listed + 1) << "no refresh after a failure";
    EXPECT_EQ(trackedIDs(), std::vector<std::string>{"8"});
}

TEST_F(RepositoryCallsTest, ACommitComesWithItsDiffAndAGoneSourceKeepsItsReason)
{
    // The commit is filed under its repository's key and the diff under the sha; the answer below
    // joins the two.
    v1::Commit commit;
    commit.set_sha("abc123");
    commit.set_message("Fix the parser");
    world.commits.insert(World::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("7")), {commit});
    world.diffs.insert(QStringLiteral("abc123"), QStringLiteral("diff --git a/x b/x\n"));

    const auto found = runTask(store.pullRequestsStore().commit(seven, QStringLiteral("abc123")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->commit(), commit);
    EXPECT_EQ(found->unified_diff(), "diff --git a/x b/x\n");

    // This sha was not put into the world, so the lookup fails, and the reason has to survive for
    // the caller to tell why.
    const auto gone = runTask(store.pullRequestsStore().commit(seven, QStringLiteral("def456")));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().reason, QStringLiteral("source_unavailable"));
}

TEST_F(RepositoryCallsTest, TheUsersOwnAccountsAreThoseOfConnectedOrActionNeedingCodeHosts)
{
    v1::Connection needsAction = World::connection(v1::PROVIDER_GITLAB, QStringLiteral("gl"),
                                                   v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED);
    // One connection for each case: Bitbucket is dropped as not connected, GitLab stays although
    // it needs action, GitHub stays although its link state is unspecified, and Jira is dropped as
    // no code host.
    world.connections = {World::connection(v1::PROVIDER_BITBUCKET, QStringLiteral("bb"), v1::CONNECTION_STATE_NOT_CONNECTED),
                         needsAction,
                         World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"), v1::CONNECTION_STATE_CONNECTED,
                                           v1::LINK_STATE_UNSPECIFIED),
                         World::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"))};
    refresh();

    const std::vector<v1::ProviderLink> links = store.connectedProviders();
    // Two of four remain, in the order the server listed them: GitLab, then GitHub.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(links[0].state(), v1::LINK_STATE_LINKED);
    EXPECT_EQ(links[0].login(), "ada");
    EXPECT_EQ(links[1].provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(store.unlinkedProvider(), v1::PROVIDER_GITHUB) << "an unspecified link is not a link";
    EXPECT_EQ(store.connection(v1::PROVIDER_JIRA), std::nullopt) << "only code hosts are kept";
}

} // namespace
