// The tracked repositories pane's sections, statuses and summary, and which accounts it asks for the
// repositories they can read.
#include "connections/ConnectionsFixture.h"
#include "tracking/TrackedList.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListRepositories;

namespace {

using World = FakeConnectionsWorld;

// The defaults make a readable entry with no open pull request, so a call names just what its case
// is about.
v1::TrackedRepository entry(v1::Provider provider, const char *id, v1::TrackedState state = v1::TRACKED_STATE_READABLE,
                            int open = 0)
{
    v1::TrackedRepository tracked;
    *tracked.mutable_repository() = World::repository(provider, QString::fromLatin1(id));
    tracked.set_state(state);
    tracked.set_open_pull_requests(open);
    return tracked;
}

TEST(TrackedListTest, TheSummaryCountsTrackedAndTheReadableOnesNotYetTracked)
{
    const std::vector<v1::TrackedRepository> two{entry(v1::PROVIDER_GITHUB, "1"), entry(v1::PROVIDER_GITLAB, "1")};
    struct Case
    {
        const char *name;
        std::vector<v1::TrackedRepository> tracked;
        TrackedList::Readable readable;
        const char *want;
    };
    // An empty map means that no provider was asked, and the second sentence is missing; a
    // provider with an empty set was asked and yields "0 more". In "one more" GitHub can read 1
    // and 2, 1 is tracked, so 1 is left. An entry without a repository counts as tracked but takes
    // nothing off the available ones.
    const Case cases[] = {
        {"nothing asked", two, {}, "2 repositories tracked."},
        {"one tracked", {two[0]}, {}, "1 repository tracked."},
        {"asked, empty", two, {{v1::PROVIDER_GITHUB, {}}}, "2 repositories tracked. 0 more are available."},
        {"one more", two, {{v1::PROVIDER_GITHUB, {QStringLiteral("1"), QStringLiteral("2")}}},
         "2 repositories tracked. 1 more is available."},
        // The same identifier at another provider is another repository.
        {"by provider", two, {{v1::PROVIDER_BITBUCKET, {QStringLiteral("1")}}, {v1::PROVIDER_GITLAB, {QStringLiteral("1")}}},
         "2 repositories tracked. 1 more is available."},
        {"entry without repository", {v1::TrackedRepository()}, {{v1::PROVIDER_GITHUB, {QStringLiteral("3")}}},
         "1 repository tracked. 1 more is available."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrackedList::summary(c.tracked, c.readable), QString::fromLatin1(c.want)) << c.name;
}

TEST(TrackedListTest, SectionsAndStatusesFollowTheConnectionAndTheServersState)
{
    v1::Connection connected = World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"));
    connected.set_account("Acme");
    EXPECT_EQ(TrackedList::sectionTitle(v1::PROVIDER_GITHUB, connected), QStringLiteral("GitHub · Acme"));
    // An empty account name drops the separating dot as well.
    connected.set_account("");
    EXPECT_EQ(TrackedList::sectionTitle(v1::PROVIDER_GITHUB, connected), QStringLiteral("GitHub"));
    EXPECT_EQ(TrackedList::sectionTitle(v1::PROVIDER_GITLAB, std::nullopt), QStringLiteral("GitLab"));

    // The third argument says whether the section has tracked rows. A missing connection is
    // reported even when it has, and without a workspace name the text falls back to "this
    // workspace".
    EXPECT_EQ(TrackedList::sectionNote(v1::PROVIDER_GITLAB, std::nullopt, true, std::nullopt),
              QStringLiteral("Not connected to this workspace."));
    const v1::Connection unavailable = World::connection(v1::PROVIDER_GITHUB, {}, v1::CONNECTION_STATE_UNAVAILABLE);
    EXPECT_EQ(TrackedList::sectionNote(v1::PROVIDER_GITHUB, unavailable, false, QStringLiteral("Acme")),
              QStringLiteral("Not connected to Acme."));
    // A connection that needs action still counts as connected, so the note is about the empty
    // section, and with rows to show there is none.
    const v1::Connection needsAction = World::connection(v1::PROVIDER_BITBUCKET, {}, v1::CONNECTION_STATE_ACTION_REQUIRED);
    EXPECT_EQ(TrackedList::sectionNote(v1::PROVIDER_BITBUCKET, needsAction, false, QStringLiteral("Acme")),
              QStringLiteral("You track no Bitbucket repository."));
    EXPECT_EQ(TrackedList::sectionNote(v1::PROVIDER_BITBUCKET, needsAction, true, QStringLiteral("Acme")), std::nullopt);

    using Status = TrackedList::Status;
    // This state and the next show words in place of the count and set the flag.
    EXPECT_EQ(TrackedList::status(entry(v1::PROVIDER_GITHUB, "1", v1::TRACKED_STATE_NO_ACCESS)), (Status{QStringLiteral("No access"), true}));
    EXPECT_EQ(TrackedList::status(entry(v1::PROVIDER_GITHUB, "1", v1::TRACKED_STATE_UNAVAILABLE)), (Status{QStringLiteral("No answer"), true}));
    EXPECT_EQ(TrackedList::status(entry(v1::PROVIDER_GITHUB, "1", v1::TRACKED_STATE_READABLE, 1)), (Status{QStringLiteral("1 open"), false}));
    // A state outside the named ones falls back to the count, without the flag.
    EXPECT_EQ(TrackedList::status(entry(v1::PROVIDER_GITHUB, "1", v1::TrackedState(42), 0)), (Status{QStringLiteral("0 open"), false}));
}

// Only accounts linked for good are asked, one after another; a failure leaves its provider out.
class ReadableLoadTest : public ConnectionsWorldFixture
{
};

TEST_F(ReadableLoadTest, OnlyLinkedAccountsAreAskedAndAFailureLeavesItsProviderOut)
{
    // GitLab is connected but its account link needs action, so it must not be asked. Only GitHub
    // has a repository: Bitbucket's answer is an empty list.
    world.connections = {World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh")),
                         World::connection(v1::PROVIDER_GITLAB, QStringLiteral("gl"), v1::CONNECTION_STATE_CONNECTED,
                                           v1::LINK_STATE_ACTION_REQUIRED),
                         World::connection(v1::PROVIDER_BITBUCKET, QStringLiteral("bb"))};
    world.repositories = {World::repository(v1::PROVIDER_GITHUB, QStringLiteral("7"))};
    refresh();
    // refresh() comes first, as the load takes the accounts from the store. The count is taken
    // after it, so that requests from before the load are not mixed in.
    const qsizetype before = server.requestsTo(ListRepositories).size();
    const TrackedList::Readable readable = runTask(TrackedList::loadReadable(&store));
    // Bitbucket answered and is present with an empty set; GitLab, not asked, has no entry.
    EXPECT_EQ(readable, (TrackedList::Readable{{v1::PROVIDER_GITHUB, {QStringLiteral("7")}}, {v1::PROVIDER_BITBUCKET, {}}}));
    std::vector<v1::Provider> asked;
    for (const v1::ListRepositoriesRequest &request : server.requestsTo(ListRepositories).mid(before))
        asked.push_back(request.provider());
    EXPECT_EQ(asked, (std::vector<v1::Provider>{v1::PROVIDER_GITHUB, v1::PROVIDER_BITBUCKET}));

    // The error holds for both accounts' requests, so both providers are left out and the map is
    // empty, not filled with empty sets.
    server.fail(ListRepositories, {QStringLiteral("unavailable"), QStringLiteral("GitHub did not answer."), {}, 503});
    EXPECT_EQ(runTask(TrackedList::loadReadable(&store)), TrackedList::Readable{});
}

} // namespace
