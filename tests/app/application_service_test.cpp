/*
 * Publishes the application's D-Bus service on a private bus and calls it the way a desktop does,
 * over a second connection. The service goes by a test name; call() sends a method to the object
 * path derived from that name and waits for the reply. Addresses and activations come out of the
 * service as signals, which spies count.
 */
#include "app/ApplicationService.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString applicationId = QStringLiteral("app.mirelo.ServiceTest");

class ApplicationServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so the bodies may rely on a running
        // bus.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not installed";
    }

    QDBusConnection connect(const QString &name) { return bus.connect(name); }

    // Calls the desktop's method on the published name, as a desktop would, and waits for the answer.
    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(applicationId, ApplicationService::objectPath(applicationId),
                                                              QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        // Sent without blocking because the service answers from this same thread: a blocking call
        // would stop the event loop that has to deliver it.
        QDBusPendingCall pending = connect(QStringLiteral("desktop")).asyncCall(message);
        EXPECT_TRUE(eventually([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    // A bus of the test's own: nothing of the person's desktop answers or listens.
    PrivateBus bus;
};

TEST_F(ApplicationServiceTest, TheDesktopOpensMireloAddressesOverTheBus)
{
    ApplicationService service;
    ASSERT_TRUE(service.publish(connect(QStringLiteral("mirelo")), applicationId).has_value());
    QSignalSpy urls(&service, &ApplicationService::urlReceived);
    QSignalSpy activations(&service, &ApplicationService::activationRequested);

    // The scheme is case-insensitive: the address in capitals is Mirelo's too.
    const QStringList uris{QStringLiteral("mirelo://auth/callback?code=abc&state=xyz"), QStringLiteral("https://example.com/"),
                           QStringLiteral("mirelo://connections/callback?id=1"), QStringLiteral("MIRELO://auth/callback?code=d")};
    const QDBusMessage opened = call(QStringLiteral("Open"), {uris, QVariantMap{{QStringLiteral("activation-token"), QStringLiteral("t")}}});

    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    // Four addresses went in; the https one is dropped without failing the call, and the others
    // arrive in their order.
    ASSERT_EQ(urls.count(), 3) << "only Mirelo's own addresses";
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl(uris.at(0)));
    EXPECT_EQ(urls.at(1).at(0).toUrl(), QUrl(uris.at(2)));
    // QUrl puts the scheme in lower case.
    EXPECT_EQ(urls.at(2).at(0).toUrl(), QUrl(QStringLiteral("mirelo://auth/callback?code=d")));
    ASSERT_TRUE(caught(activations));

    EXPECT_EQ(call(QStringLiteral("Activate"), {QVariantMap()}).type(), QDBusMessage::ReplyMessage);
    // The spy still holds the activation from Open, so the one from Activate is the second; it
    // brings no addresses.
    ASSERT_TRUE(caught(activations, 2));
    EXPECT_EQ(urls.count(), 3);
}

TEST_F(ApplicationServiceTest, ASecondInstanceCannotTakeTheName)
{
    ApplicationService first;
    ASSERT_TRUE(first.publish(connect(QStringLiteral("first")), applicationId).has_value());
    ApplicationService second;
    // A bus name belongs to a connection, so the second service needs a connection of its own to
    // compete for it.
    const std::expected<void, QString> taken = second.publish(connect(QStringLiteral("second")), applicationId);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error(), QStringLiteral("Mirelo cannot take its name app.mirelo.ServiceTest on the session bus."));
}

} // namespace
