// Any program of the person's can hand Mirelo addresses, on the instance socket or through the session
// bus, as many and as fast as it likes. Signed out, each connect-flow end used to read the keyring, put an
// outcome on screen and take it down again, so a few hundred kept the window deaf for a minute, and the
// launch of a sign-in callback sent meanwhile gave up, its code lost. Both roads are flooded here with the
// application's own stores behind them.
#include "account/AccountStore.h"
#include "account/BrowserOpener.h"
#include "api/RemoteMethods.h"
#include "app/ApplicationService.h"
#include "app/HandOffMessage.h"
#include "app/IncomingLinks.h"
#include "app/InstanceChannel.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "entry/MireloApp.h"
#include "support/Eventually.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"
#include "support/MemorySecretStore.h"
#include "support/PrivateBus.h"
#include "support/ScratchDir.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString applicationId = QStringLiteral("app.mirelo.FloodTest");

// Hand-offs in each phase of a flood, each as full as a launch may make it.
constexpr int handOffs = 64;

// The person's browser: it keeps the sign-in page, which the test follows.
struct SignInBrowser final : BrowserOpener
{
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();

    bool open(const QUrl &url, std::function<void()> = {}) override
    {
        opened->append(url);
        return true;
    }
};

QList<QUrl> connectFlowEnds(int handOff)
{
    QList<QUrl> links;
    for (int i = 0; i < HandOffMessage::maxLinks; ++i)
        links.append(QUrl(QStringLiteral("mirelo://connections/callback?provider=github&result=flood-%1-%2").arg(handOff).arg(i)));
    return links;
}

enum class Road { instanceSocket, sessionBus };

class LinksFlood : public testing::TestWithParam<Road>
{
protected:
    LinksFlood()
    {
        web.addPerson({QStringLiteral("Ada Lovelace"), ada});
        web.addWorkspace(QStringLiteral("Acme"), {ada});
        web.signInOnTheWeb(ada);
        auto browser = std::make_unique<SignInBrowser>();
        opened = browser->opened;
        app.account().signInFlow().setBrowserOpener(std::move(browser));
    }

    ~LinksFlood() override
    {
        for (std::thread &launch : launches)
            launch.join();
    }

    void SetUp() override
    {
        if (GetParam() == Road::sessionBus) {
            // A bus of the test's own: nothing of the person's desktop answers or listens.
            bus.emplace();
            if (!bus->isRunning())
                GTEST_SKIP() << "dbus-daemon is not installed";
            service = std::make_unique<ApplicationService>();
            ASSERT_TRUE(service->publish(bus->connect(QStringLiteral("mirelo")), applicationId).has_value());
            QObject::connect(service.get(), &ApplicationService::urlReceived, &incoming, &IncomingLinks::deliver);
            desktop = bus->connect(QStringLiteral("desktop"));
        } else {
            const std::expected<QString, QString> path = InstanceChannel::defaultSocketPath();
            ASSERT_TRUE(path.has_value()) << path.error().toStdString();
            socketPath = *path;
            channel = std::make_unique<InstanceChannel>(socketPath);
            ASSERT_EQ(channel->claim(), InstanceChannel::Claim::ours);
            QObject::connect(channel.get(), &InstanceChannel::urlReceived, &incoming, &IncomingLinks::deliver);
            channel->serve();
        }
        app.routeLinks(incoming);
    }

    // Hands each list over as one launch would, all at once: on the socket from launches of their own
    // (threads, as a hand-off waits for its answer), on the bus as calls that are not waited for.
    void handOver(const QList<QList<QUrl>> &batches)
    {
        for (const QList<QUrl> &links : batches) {
            ++sent;
            if (GetParam() == Road::sessionBus) {
                QDBusMessage open = QDBusMessage::createMethodCall(applicationId, ApplicationService::objectPath(applicationId),
                                                                   QStringLiteral("org.freedesktop.Application"),
                                                                   QStringLiteral("Open"));
                QStringList uris;
                for (const QUrl &link : links)
                    uris.append(link.toString(QUrl::FullyEncoded));
                open.setArguments({uris, QVariantMap()});
                calls.push_back(desktop.asyncCall(open, int(eventLimit.count())));
            } else {
                launches.emplace_back([this, links] {
                    if (InstanceChannel::forward(socketPath, links, eventLimit).has_value())
                        ++answered;
                });
            }
        }
    }

    // Every hand-off has had its answer; also samples what waits meanwhile.
    bool allAnswered()
    {
        mostWaiting = std::max(mostWaiting, incoming.waiting());
        if (GetParam() == Road::sessionBus) {
            int replied = 0;
            for (const QDBusPendingCall &call : calls)
                replied += call.isFinished() && call.reply().type() == QDBusMessage::ReplyMessage;
            answered = replied;
        }
        return answered == sent && incoming.waiting() == 0;
    }

    FakeConnectServer server;
    FakeWebApi web{server};
    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    MireloApp app{server.urls(), keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
    std::shared_ptr<QList<QUrl>> opened;
    IncomingLinks incoming;

    std::optional<PrivateBus> bus;
    std::unique_ptr<ApplicationService> service;
    QDBusConnection desktop{QStringLiteral("no-desktop")};
    std::vector<QDBusPendingCall> calls;

    QString socketPath;
    std::unique_ptr<InstanceChannel> channel;
    std::vector<std::thread> launches;

    int sent = 0;
    std::atomic<int> answered = 0;
    qsizetype mostWaiting = 0;
};

TEST_P(LinksFlood, SignedOutAFloodCostsNothingAndTheSignInStillGetsThrough)
{
    QSignalSpy flows(&app.connections(), &ConnectionsStore::flowChanged);
    app.account().signInFlow().signIn(false);
    ASSERT_EQ(opened->size(), 1);
    const std::optional<QUrl> signIn = FakeWebApi::followToCallback(opened->front());
    ASSERT_TRUE(signIn.has_value());
    const int keyringReads = keyring.reads;

    QList<QList<QUrl>> flood;
    for (int i = 0; i < handOffs; ++i)
        flood.append(connectFlowEnds(i));
    handOver(flood);
    ASSERT_TRUE(eventually([&] { return allAnswered(); })) << answered << " of " << sent << " hand-offs answered";
    EXPECT_EQ(keyring.reads, keyringReads) << "no connect-flow end read the keyring";
    EXPECT_TRUE(server.requestsTo(Rpc::ConnectionService::GetFlowResult).isEmpty());
    EXPECT_TRUE(flows.isEmpty()) << "no outcome went on screen";
    EXPECT_LE(mostWaiting, 3 * IncomingLinks::maxWaiting);

    // The sign-in's launch comes in the middle of another flood.
    QList<QList<QUrl>> more;
    for (int i = 0; i < handOffs; ++i)
        more.append(i == handOffs / 2 ? QList<QUrl>{*signIn} : connectFlowEnds(handOffs + i));
    handOver(more);
    ASSERT_TRUE(eventually([&] { return allAnswered() && app.account().account(); }))
        << answered << " of " << sent << " hand-offs answered";
    EXPECT_EQ(app.account().account()->email, ada);
    EXPECT_LE(mostWaiting, 3 * IncomingLinks::maxWaiting);
}

INSTANTIATE_TEST_SUITE_P(Roads, LinksFlood, testing::Values(Road::instanceSocket, Road::sessionBus),
                         [](const testing::TestParamInfo<Road> &road) {
                             return road.param == Road::instanceSocket ? "InstanceSocket" : "SessionBus";
                         });

} // namespace
