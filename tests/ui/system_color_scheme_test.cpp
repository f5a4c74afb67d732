// The desktop's preference read from a portal speaking the real protocol on a private bus.
#include "ui/SystemColorScheme.h"
#include "support/Eventually.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The Settings interface of the desktop portal, answering one colour-scheme value.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // In the portal's setting 1 asks for dark, 2 for light and 0 states no preference. Starting at
    // 1 makes the first answer differ from the light scheme the client begins with.
    uint value = 1;

public Q_SLOTS:
    // The portal wraps the value in a second variant, as the deprecated Read does.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // A string instead of a number, so a question about the wrong group or key can't be
        // answered with dark.
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(value))));
    }
};

// Gives each test a message bus of its own, so the settings of the desktop it runs on can't reach
// the result.
class PrivateBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test's body but not TearDown(), which therefore has to cope
        // with a daemon that never started.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --nofork keeps the daemon the direct child of this process, so that kill() reaches it;
        // --print-address=1 writes the address to standard output, where readLine() finds it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(eventually([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }

    void TearDown() override
    {
        // QtDBus keeps connections by name for the whole process. Left in place, "client" would
        // hand the next test the old connection to a bus that has been killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(int(eventLimit.count()));
        }
    }

    QProcess daemon;
    QString address;
};

TEST_F(PrivateBus, FollowsThePortalsColourScheme)
{
    QDBusConnection portalBus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal;
    // The name and the object are in place before the client is made, so its first read finds
    // somebody to answer.
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));

    SystemColorScheme scheme(QDBusConnection::connectToBus(address, QStringLiteral("client")));
    // The portal's answer needs the event loop, which has not run since the client was made, so
    // the starting value still shows.
    EXPECT_EQ(scheme.scheme(), ColorScheme::light);
    QSignalSpy changed(&scheme, &SystemColorScheme::changed);
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    EXPECT_EQ(scheme.scheme(), ColorScheme::dark);

    // Sends the signal by hand over the portal's connection. Its value sits in one variant, where
    // the answer of Read has two.
    auto announce = [&](const QString &group, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(QVariant(value)));
        portalBus.send(signal);
    };
    // Another group's setting is not the colour scheme; the next change is.
    announce(QStringLiteral("org.gnome.desktop.interface"), 2);
    announce(QStringLiteral("org.freedesktop.appearance"), 2);
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
    EXPECT_EQ(scheme.scheme(), ColorScheme::light);
    // 0 reads as light, which the scheme already is, so only the 1 after it counts as a change and
    // takes the count from 2 to 3.
    announce(QStringLiteral("org.freedesktop.appearance"), 0);
    announce(QStringLiteral("org.freedesktop.appearance"), 1);
    ASSERT_TRUE(eventually([&] { return changed.count() == 3; }));
    EXPECT_EQ(scheme.scheme(), ColorScheme::dark);
}

TEST_F(PrivateBus, WithoutAPortalTheSchemeStaysLight)
{
    SystemColorScheme scheme(QDBusConnection::connectToBus(address, QStringLiteral("client")));
    QSignalSpy changed(&scheme, &SystemColorScheme::changed);
    // The bus answers at once that nobody owns the portal's name; wait for that answer.
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // The name "client" is already in use, so this is the same connection the scheme holds. The
    // ping therefore goes out behind the scheme's own question and is answered after it.
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
    QDBusPendingCall pending = client.asyncCall(ping);
    ASSERT_TRUE(eventually([&] { return pending.isFinished(); }));
    // Lets handlers that are already queued run before the count is read.
    QTest::qWait(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(scheme.scheme(), ColorScheme::light);
}

} // namespace

#include "system_color_scheme_test.moc"
