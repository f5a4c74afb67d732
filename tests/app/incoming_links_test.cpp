#include "app/IncomingLinks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QUrl link(const char *text)
{
    return QUrl(QString::fromLatin1(text));
}

using Destination = IncomingLinks::Destination;

TEST(IncomingLinks, ConnectFlowsGoToConnectionsAndEverythingElseToTheAccount)
{
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://connections/done?flow=1")), Destination::connections);
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://auth/callback?code=1")), Destination::account);
    EXPECT_EQ(IncomingLinks::destinationOf(link("mirelo://elsewhere/x")), Destination::account);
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
    links.setHandler(Destination::account, &accountStore, [&account](const QUrl &url) { account.append(url); });
    EXPECT_EQ(account, (QList<QUrl>{link("mirelo://auth/callback?code=1"), link("mirelo://auth/callback?code=2")}));

    links.deliver(link("mirelo://auth/callback?code=3"));
    EXPECT_EQ(account.size(), 3);
    EXPECT_EQ(account.last(), link("mirelo://auth/callback?code=3"));

    QObject connectionsStore;
    QList<QUrl> connections;
    links.setHandler(Destination::connections, &connectionsStore, [&connections](const QUrl &url) { connections.append(url); });
    EXPECT_EQ(connections, QList<QUrl>{link("mirelo://connections/done?flow=1")});
    EXPECT_EQ(account.size(), 3) << "nothing handed over twice";
}

TEST(IncomingLinks, AGoneStoreGetsNothingAndItsSuccessorGetsWhatCameMeanwhile)
{
    IncomingLinks links;
    QList<QUrl> first;
    auto store = std::make_unique<QObject>();
    links.setHandler(Destination::account, store.get(), [&first](const QUrl &url) { first.append(url); });
    store.reset();
    links.deliver(link("mirelo://auth/callback?code=1"));
    EXPECT_TRUE(first.isEmpty());

    QObject successor;
    QList<QUrl> second;
    links.setHandler(Destination::account, &successor, [&second](const QUrl &url) { second.append(url); });
    EXPECT_EQ(second, QList<QUrl>{link("mirelo://auth/callback?code=1")});
}

TEST(IncomingLinks, KeepsOnlyTheNewestWhileNoStoreTakesThem)
{
    IncomingLinks links;
    for (int i = 0; i < IncomingLinks::maxKept + 5; ++i)
        links.deliver(QUrl(QStringLiteral("mirelo://auth/callback?code=%1").arg(i)));
    QObject store;
    QList<QUrl> got;
    links.setHandler(Destination::account, &store, [&got](const QUrl &url) { got.append(url); });
    ASSERT_EQ(got.size(), IncomingLinks::maxKept);
    EXPECT_EQ(got.first(), QUrl(QStringLiteral("mirelo://auth/callback?code=5")));
    EXPECT_EQ(got.last(), QUrl(QStringLiteral("mirelo://auth/callback?code=%1").arg(IncomingLinks::maxKept + 4)));
}

} // namespace
