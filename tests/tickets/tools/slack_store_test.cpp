// The Slack store lists the workspace's destinations through the server, keeps every one it listed by
// id for the whole run, and sends a message as the developer.
#include "TicketToolsFixture.h"

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;
using Destination = SlackStore::Destination;
using Kind = SlackStore::Destination::Kind;

// Checks the store in three steps: a listing fills a cache keyed by id, lookups read that cache,
// and a send hands over a destination and returns the message's link. Each test first sets what
// the fake server knows through the connections world, then runs the store's coroutine to its end
// with runTask. It then compares both the store's answer and what the server received. The label
// test at the end needs no server, as it works on plain Destination values.
class SlackStoreTest : public TicketToolsFixture
{
protected:
    // A failed listing is recorded as a failure with the server's message and comes back as an
    // empty list, so the calling test goes on. The message is read only on failure, because
    // error() may not be called on a result that holds a value.
    QList<Destination> list(const QString &query)
    {
        const auto listed = runTask(slack.list(query));
        EXPECT_TRUE(listed) << (listed ? "" : listed.error().message.toStdString());
        return listed.value_or(QList<Destination>());
    }
};

TEST_F(SlackStoreTest, ListingKeepsTheServersOrderMapsKindsAndLetsALaterListingWin)
{
    // X1 starts as a thread and then gets kind 7, a number the code gives no name. It has to
    // arrive as a channel, the same fallback that Q1 gets for the unspecified kind.
    v1::SlackDestination newer = FakeConnectionsWorld::slackDestination(QStringLiteral("X1"), v1::SLACK_DESTINATION_KIND_THREAD,
                                                                        QStringLiteral("#x"));
    newer.set_kind(v1::SlackDestinationKind(7));
    connections.slackDestinations.push_back(newer);
    connections.slackDestinations.push_back(FakeConnectionsWorld::slackDestination(
        QStringLiteral("Q1"), v1::SLACK_DESTINATION_KIND_UNSPECIFIED, QStringLiteral("#q")));

    const QList<Destination> first = list(QStringLiteral("ABC-12"));
    // T1, C1 and U1 were in the world before this test appended X1 and Q1, so the list also proves
    // that the order is the server's and not sorted by id or kind.
    EXPECT_EQ(first, (QList<Destination>{
                         {QStringLiteral("T1"), Kind::thread, QStringLiteral("#team"), QStringLiteral("ABC-12 is slow")},
                         {QStringLiteral("C1"), Kind::channel, QStringLiteral("#releases"), QString()},
                         {QStringLiteral("U1"), Kind::person, QStringLiteral("Grace Hopper"), QString()},
                         {QStringLiteral("X1"), Kind::channel, QStringLiteral("#x"), QString()},
                         {QStringLiteral("Q1"), Kind::channel, QStringLiteral("#q"), QString()},
                     }));
    const v1::ListSlackDestinationsRequest request =
        server.requestsTo(Rpc::SlackService::ListSlackDestinations).constLast();
    EXPECT_EQ(request.connection_id(), "slack-1");
    EXPECT_EQ(request.query(), "ABC-12");

    // The assignment replaces the server's whole list with C1 alone. The cache then holds 5
    // entries and not 6 or 1: C1 is overwritten under its id, and T1, U1, X1 and Q1 stay.
    connections.slackDestinations = {FakeConnectionsWorld::slackDestination(
        QStringLiteral("C1"), v1::SLACK_DESTINATION_KIND_CHANNEL, QStringLiteral("#releases-renamed"))};
    list(QStringLiteral("XYZ-7"));
    EXPECT_EQ(slack.listed().size(), 5) << "entries of earlier listings stay";
    EXPECT_EQ(slack.destination(QStringLiteral("C1"))->name, QStringLiteral("#releases-renamed"));
    EXPECT_EQ(slack.destination(QStringLiteral("T1"))->kind, Kind::thread);
    EXPECT_EQ(slack.destination(QStringLiteral("nope")), std::nullopt);

    // A failed listing answers the server's sentence and keeps the cache.
    server.fail(Rpc::SlackService::ListSlackDestinations, {QStringLiteral("unavailable"), QStringLiteral("Slack is down."), {}, 503});
    const auto failed = runTask(slack.list(QStringLiteral("ABC-12")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("Slack is down."));
    EXPECT_EQ(slack.listed().size(), 5);
}

TEST_F(SlackStoreTest, IsConnectedOnlyWhenTheWorkspaceIsConnectedAndTheDeveloperLinked)
{
    struct Case {
        const char *name;
        std::vector<v1::Connection> slack;
        bool connected;
    };
    // Each row that expects false breaks one condition only: the link, the state of the
    // connection, or its existence. A check that forgot one of them would fail on exactly that
    // row, and its name is printed.
    const Case cases[] = {
        {"connected and linked", {FakeConnectionsWorld::connection(v1::PROVIDER_SLACK, QStringLiteral("s"))}, true},
        {"not linked",
         {FakeConnectionsWorld::connection(v1::PROVIDER_SLACK, QStringLiteral("s"), v1::CONNECTION_STATE_CONNECTED,
                                           v1::LINK_STATE_NOT_LINKED)},
         false},
        {"needs action",
         {FakeConnectionsWorld::connection(v1::PROVIDER_SLACK, QStringLiteral("s"), v1::CONNECTION_STATE_ACTION_REQUIRED,
                                           v1::LINK_STATE_LINKED)},
         false},
        {"no connection", {}, false},
    };
    for (const Case &each : cases) {
        connections.slack = each.slack;
        // Setting connections.slack changes only the server's side, so the refresh has to come
        // before isConnected() is read.
        refresh();
        EXPECT_EQ(slack.isConnected(), each.connected) << each.name;
    }
}

TEST_F(SlackStoreTest, SendingHandsTheTextOnUnchangedAndGivesThePermalink)
{
    connections.slackPermalink = QStringLiteral("https://acme.slack.com/archives/C1/p2");
    const Destination channel{QStringLiteral("C1"), Kind::channel, QStringLiteral("#releases"), QString()};
    // The spaces and the line break must survive, since the store does not trim; the
    // draft_slack_message tool does that before it calls.
    EXPECT_EQ(runTask(slack.send(QStringLiteral("  Shipped.\n"), channel)), QStringLiteral("https://acme.slack.com/archives/C1/p2"));
    ASSERT_EQ(connections.slackMessages.size(), 1u);
    EXPECT_EQ(connections.slackMessages[0].text(), "  Shipped.\n");
    EXPECT_EQ(connections.slackMessages[0].destination_id(), "C1");

    // The server's world has no C9. The destination is built by hand and never listed, so the
    // refusal comes from the server and not from a lookup in the cache.
    const Destination gone{QStringLiteral("C9"), Kind::channel, QStringLiteral("#old"), QString()};
    const auto failed = runTask(slack.send(QStringLiteral("Hi"), gone));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("Slack has no such conversation."));
}

// The second value is of kind channel and still gets the quoted part, so label() looks at the
// thread text and not at the kind. Without that text the label is the bare name.
TEST(SlackDestination, TheLabelDependsOnTheThreadTextAlone)
{
    EXPECT_EQ((Destination{QStringLiteral("P"), Kind::person, QStringLiteral("Grace"), QString()}.label()), QStringLiteral("Grace"));
    EXPECT_EQ((Destination{QStringLiteral("C"), Kind::channel, QStringLiteral("#a"), QStringLiteral("pinned")}.label()),
              QStringLiteral("#a \u203A \u201Cpinned\u201D"));
}

} // namespace
