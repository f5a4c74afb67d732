#include "app/InstanceChannel.h"

#include "support/RunTask.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class InstanceChannelTest : public testing::Test
{
protected:
    QTemporaryDir folder;
    QString socketPath = QDir(folder.path()).filePath(QStringLiteral("instance"));
};

TEST_F(InstanceChannelTest, OnlyOneInstanceClaimsTheChannel)
{
    InstanceChannel first(socketPath);
    InstanceChannel second(socketPath);
    EXPECT_TRUE(first.claim());
    EXPECT_FALSE(second.claim());
}

TEST_F(InstanceChannelTest, ASocketLeftByACrashIsReclaimed)
{
    QFile stale(socketPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    InstanceChannel channel(socketPath);
    EXPECT_TRUE(channel.claim());
}

TEST_F(InstanceChannelTest, ALaterLaunchHandsItsCallbackToTheRunningInstance)
{
    InstanceChannel running(socketPath);
    ASSERT_TRUE(running.claim());
    QSignalSpy urls(&running, &InstanceChannel::urlReceived);
    QSignalSpy activations(&running, &InstanceChannel::activationRequested);

    // The handing-over side blocks, as a short-lived second process would; run it off the main thread.
    std::thread launcher([path = socketPath] {
        const QStringList sent{QStringLiteral("mirelo://auth/callback?code=abc&state=xyz"),
                               QStringLiteral("https://evil.example/not-ours")};
        InstanceChannel::forward(path, sent);
    });
    const auto waitForActivation = [](InstanceChannel *channel) -> QCoro::Task<> {
        co_await qCoro(channel, &InstanceChannel::activationRequested);
    };
    runTask(waitForActivation(&running));
    launcher.join();

    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl(QStringLiteral("mirelo://auth/callback?code=abc&state=xyz")));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(InstanceChannelTest, ForwardingFailsWhenNoInstanceRuns)
{
    EXPECT_FALSE(InstanceChannel::forward(socketPath, {QStringLiteral("mirelo://auth/callback")}));
}
