/*
 * Checks how incoming addresses are sorted between two destinations, held while no live handler is
 * registered, and handed over once one is. Apart from the static sorting check, a test delivers
 * addresses and registers handlers tied to a QObject whose lifetime stands for a store's. The
 * hand-over may need the event loop, so the tests wait with eventually before comparing lists, and
 * read waiting() and dropped() for what is held or discarded.
 */
#include "app/IncomingLinks.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QUrl link(const char *text)
{
    return QUrl(QString::fromLatin1(text));
}

QUrl numbered(const char *prefix, int i)
{
    return QUrl(QString::fromLatin1(prefix) + QString::number(i));
}

using Destination = IncomingLinks::Destination;

TEST(IncomingLinks, ConnectFlowsGoToConnectionsAndEverythingElseToTheAccount)
{
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://connections/done?flow=1")), Destination::connections);
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://auth/callback?code=1")), Destination::account);
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://elsewhere/x")), Destination::account);
    // Without the two slashes, connections is the path and the host is empty, so this is no
    // connect-flow address and falls to the account.
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo:connections")), Destination::account);
}

// The stores are created after the first addresses can arrive (the launch's own among them); none may be lost.
TEST(IncomingLinks, KeepsAddressesUntilTheirStoreRegistersThenHandsThemOverInOrder)
{
    IncomingLinks links;
    links.deliver(link("mirelo://auth/callback?code=1"));
    links.deliver(link("mirelo://connections/done?flow=1"));
    links.deliver(link("mirelo://auth/callback?code=2"));

    QObject accountStore;
    QList<QUrl> account;
    // Registering takes only this destination's addresses: codes 1 and 2 go over in order of
    // arrival, while the connections address that came between them keeps waiting.
    links.setHandler(Destination::account, &accountStore, [&account](const QUrl &url) { account.append(url); });
    ASSERT_TRUE(eventually([&] { return account.size() == 2; }));
    EXPECT_EQ(account, (QList<QUrl>{link("mirelo://auth/callback?code=1"), link("mirelo://auth/callback?code=2")}));

    links.deliver(link("mirelo://auth/callback?code=3"));
    ASSERT_TRUE(eventually([&] { return account.size() == 3; }));
    EXPECT_EQ(account.last(), link("mirelo://auth/callback?code=3"));

    QObject connectionsStore;
    QList<QUrl> connections;
    links.setHandler(Destination::connections, &connectionsStore, [&connections](const QUrl &url) { connections.append(url); });
    ASSERT_TRUE(eventually([&] { return links.waiting() == 0; }));
    EXPECT_EQ(connections, QList<QUrl>{link("mirelo://connections/done?flow=1")});
    EXPECT_EQ(account.size(), 3) << "nothing handed over twice";
}

TEST(IncomingLinks, AGoneStoreGetsNothingAndItsSuccessorGetsWhatCameMeanwhile)
{
    IncomingLinks links;
    QList<QUrl> first;
    auto store = std::make_unique<QObject>();
    links.setHandler(Destination::account, store.get(), [&first](const QUrl &url) { first.append(url); });
    // Destroying the context object must end the registration; the list outlives it, so a late
    // call would still show there.
    store.reset();
    links.deliver(link("mirelo://auth/callback?code=1"));
    // Gives a queued hand-over its chance to run; otherwise the empty list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(links.waiting(), 1);

    QObject successor;
    QList<QUrl> second;
    links.setHandler(Destination::account, &successor, [&second](const QUrl &url) { second.append(url); });
    ASSERT_TRUE(eventually([&] { return !second.isEmpty(); }));
    EXPECT_EQ(second, QList<QUrl>{link("mirelo://auth/callback?code=1")});
}

// Any program of the user can hand addresses over. A flood of connect-flow ends, or of addresses that
// no store acts on, used to push the sign-in callback out of what was kept (or keep the window busy
// until the launch that carried it gave up), and its one-time code was lost.
TEST(IncomingLinks, AFloodKeepsOnlyTheNewestOfEachKindAndNeverPushesOutTheSignIn)
{
    IncomingLinks links;
    const QUrl signIn = link("mirelo://auth/callback?code=real&state=s");
    const int flood = 5 * IncomingLinks::maxWaiting;
    for (int i = 0; i < flood; ++i)
        links.deliver(numbered("mirelo://connections/callback?provider=github&result=", i));
    links.deliver(signIn);
    for (int i = 0; i < flood; ++i) {
        links.deliver(numbered("mirelo://connections/callback?provider=jira&result=", i));
        links.deliver(numbered("mirelo://elsewhere/x?i=", i));
    }
    // The sign-in is counted apart from the two flooding kinds, each of which keeps its newest
    // maxWaiting addresses.
    EXPECT_EQ(links.waiting(), 1 + 2 * IncomingLinks::maxWaiting) << "what waits is bounded";
    // With a limit of 10, flood is 50: of 150 flooding addresses 10 of each kind stay and 130 are
    // dropped.
    EXPECT_EQ(links.dropped(), quint64(3 * flood - 2 * IncomingLinks::maxWaiting));

    QObject stores;
    QList<QUrl> account;
    QList<QUrl> connections;
    links.setHandler(Destination::connections, &stores, [&connections](const QUrl &url) { connections.append(url); });
    links.setHandler(Destination::account, &stores, [&account](const QUrl &url) { account.append(url); });
    ASSERT_TRUE(eventually([&] { return links.waiting() == 0; }));

    ASSERT_EQ(account.size(), 1 + IncomingLinks::maxWaiting);
    EXPECT_EQ(account.front(), signIn) << "the sign-in goes first";
    EXPECT_EQ(account.back(), numbered("mirelo://elsewhere/x?i=", flood - 1));
    ASSERT_EQ(connections.size(), IncomingLinks::maxWaiting);
    // The jira addresses came after all the github ones and replaced them; with a limit of 10 the
    // numbers kept run from 40 to 49.
    EXPECT_EQ(connections.front(), numbered("mirelo://connections/callback?provider=jira&result=", flood - IncomingLinks::maxWaiting));
    EXPECT_EQ(connections.back(), numbered("mirelo://connections/callback?provider=jira&result=", flood - 1));
}

} // namespace
