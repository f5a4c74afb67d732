// Folders, web pages and vaults handed to the desktop: the file manager on the session bus, xdg-open,
// the browser and Obsidian, and the sentence of each way they fail.
#include "process/DesktopOpener.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/PrivateBus.h"
#include "support/ScratchDir.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Expected sentences are compared whole, so rewording one in DesktopOpener means changing it here
// too. This one covers two outcomes: xdg-open that exits with 3, and xdg-open that is not on PATH.
const QString noFileManager = QStringLiteral("Mirelo could not open the folder: no file manager is installed.");
const QString noBrowser = QStringLiteral(
    "Mirelo could not open the page: no browser is installed. Set BROWSER or install xdg-open, then try again.");

// The desktop's file manager, as much of org.freedesktop.FileManager1 as showing a folder asks of it.
class FakeFileManager : public QDBusVirtualObject
{
public:
    // One entry for each ShowItems call, holding the URIs of that call, so a test sees a repeated
    // call as well as a wrong address.
    QList<QStringList> shown;

    // Qt calls this for messages to the registered path. Returning false makes Qt answer the
    // caller with a D-Bus error, so a call of another method fails instead of being recorded.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        // The URIs are the first argument. value(0) turns a call without arguments into an empty
        // entry rather than an access out of range.
        shown.append(message.arguments().value(0).toStringList());
        // The empty reply tells the caller that the call succeeded. Without it a caller that waits
        // for the answer would see a timeout.
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

// A private bus with nobody on it, a folder to show, and stand-ins on a PATH of their own, so that the
// machine's xdg-open, if it has one, is never found.
class DesktopOpenerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("src/api")));
        environment.insert(QStringLiteral("PATH"), programs.binDir());
        environment.insert(QStringLiteral("OPENED_LOG"), log());
    }

    // xdg-open that notes what it was given and exits with `status`.
    void addXdgOpen(int status)
    {
        // The arguments end up on one line, joined by spaces. The line is written before the exit,
        // so a run that fails with 3 or 4 still leaves its address in the log.
        programs.add(QStringLiteral("xdg-open"),
                     QByteArray("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENED_LOG\"\nexit ") + QByteArray::number(status) + "\n");
    }

    QString log() const { return place.filePath(QStringLiteral("opened")); }
    QString opened() const
    {
        // A log that nobody has written reads as an empty string, which is how the tests express
        // that nothing was opened.
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString folder() const { return place.filePath(QStringLiteral("src/api")); }

    DesktopOpener::Failed noting()
    {
        // The callback keeps a pointer to the fixture, so it may be called only while the test
        // object lives.
        return [this](const QString &sentence) { failures.append(sentence); };
    }

    PrivateBus bus;
    ScratchDir place;
    FakePrograms programs;
    QProcessEnvironment environment;
    QStringList failures;
};

TEST_F(DesktopOpenerTest, TheFileManagerOnTheBusSelectsTheFolder)
{
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is missing";
    // With a working xdg-open at hand too, an opener that passed over the bus would leave
    // files.shown empty and the wait below would fail.
    addXdgOpen(0);
    FakeFileManager files;
    // The file manager and the application get a connection each, so the request really crosses
    // the bus although both ends live in this process.
    QDBusConnection desktop = bus.connect(QStringLiteral("files"));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(desktop.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &files));

    // The opener is a temporary that is gone at the end of this statement, so the request has to
    // complete without it. The folder is given with a trailing slash on purpose.
    DesktopOpener(bus.connect(QStringLiteral("app")), environment).showFolder(folder() + QStringLiteral("/"), noting());
    ASSERT_TRUE(eventually([&files] { return !files.shown.isEmpty(); }));
    EXPECT_EQ(files.shown, QList<QStringList>{{QUrl::fromLocalFile(folder()).toString(QUrl::FullyEncoded)}});
    // The connection does not own `files`, and a named connection can outlive this handle to it,
    // so the object is withdrawn before it goes out of scope.
    desktop.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

// Nobody owns the file manager's name on the bus, or there is no bus: xdg-open opens the folder that
// holds it, and what it says by its status is what the window hears.
TEST_F(DesktopOpenerTest, WithoutAFileManagerXdgOpenOpensTheHolderAndItsFailureIsASentence)
{
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is missing";
    const QDBusConnection app = bus.connect(QStringLiteral("app"));
    const QString holder = place.filePath(QStringLiteral("src"));
    struct Case
    {
        const char *name;
        std::optional<int> status; // none: no xdg-open on PATH
        bool onBus;
        QString want;
    };
    // Status 3 gives the same sentence as a missing xdg-open, while 4 stands for the failures that
    // get the general one. The two successes differ only in whether there is a bus to ask first.
    const Case cases[] = {
        {"opens on a bus without a file manager", 0, true, QString()},
        {"opens without a bus", 0, false, QString()},
        {"finds no program", 3, true, noFileManager},
        {"fails otherwise", 4, false, QStringLiteral("Mirelo could not open the folder: the file manager reported an error.")},
        {"is not installed", std::nullopt, true, noFileManager},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log());
        // The last case needs PATH without xdg-open, and the case before it installed one.
        QFile::remove(programs.binDir() + QStringLiteral("/xdg-open"));
        if (c.status)
            addXdgOpen(*c.status);
        failures.clear();
        // Nothing here opens a connection named "none", so this is a disconnected one, the same as
        // having no session bus.
        const DesktopOpener opener(c.onBus ? app : QDBusConnection(QStringLiteral("none")), environment);
        opener.showFolder(folder(), noting());
        if (c.status) {
            ASSERT_TRUE(eventually([this] { return QFileInfo(log()).size() > 0; }));
        }
        EXPECT_EQ(opened(), c.status ? holder + QStringLiteral("\n") : QString());
        if (!c.want.isEmpty()) {
            // The sentence depends on the exit status, which comes after the log line, so it needs
            // a wait of its own.
            ASSERT_TRUE(eventually([this] { return !failures.isEmpty(); }));
            EXPECT_EQ(failures, QStringList{c.want});
        }
    }
}

TEST_F(DesktopOpenerTest, AFolderThatWentIsRefusedAtOnce)
{
    addXdgOpen(0);
    DesktopOpener(QDBusConnection(QStringLiteral("none")), environment)
        .showFolder(place.filePath(QStringLiteral("gone")), noting());
    // There is no wait before this check: the refusal has to be reported before showFolder
    // returns. The xdg-open added above would succeed, so the empty log shows that it was not run.
    EXPECT_EQ(failures, QStringList{QStringLiteral("Mirelo could not open the folder: it was moved or deleted.")});
    EXPECT_EQ(opened(), QString());
}

TEST_F(DesktopOpenerTest, OnlyWebPagesOpenAndABrowserlessDesktopSaysSo)
{
    const DesktopOpener opener(QDBusConnection(QStringLiteral("none")), environment);
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "mirelo://auth/callback", "https://", ""}) {
        failures.clear();
        EXPECT_FALSE(opener.canOpenPage(QUrl(QString::fromLatin1(refused)))) << refused;
        opener.openPage(QUrl(QString::fromLatin1(refused)), noting());
        // No browser can be found at this point either, yet the sentence is about the address, so
        // the address is checked before the program is looked for.
        EXPECT_EQ(failures, QStringList{QStringLiteral("Mirelo could not open the page: only web addresses open in the browser.")})
            << refused;
    }

    const QUrl page(QStringLiteral("https://mirelo.test/r/7?tab=files"));
    failures.clear();
    // The address is fine now. What is missing is a program, as BROWSER is unset and PATH has no
    // xdg-open yet.
    EXPECT_FALSE(opener.canOpenPage(page));
    opener.openPage(page, noting());
    EXPECT_EQ(failures, QStringList{noBrowser});

    // xdg-open with nothing to run exits with 3 after it took the page.
    addXdgOpen(3);
    failures.clear();
    // This is the same opener that answered false above, so the program has to be looked up on
    // each call and not once in the constructor.
    EXPECT_TRUE(opener.canOpenPage(page));
    opener.openPage(page, noting());
    ASSERT_TRUE(eventually([this] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, QStringList{noBrowser});
    // A single line in the log also proves that none of the earlier openPage calls started
    // anything.
    EXPECT_EQ(opened(), QStringLiteral("https://mirelo.test/r/7?tab=files\n"));
}

// xdg-open of a desktop without a program for "obsidian:" hands the address to a browser and succeeds,
// so the desktop is first asked which program takes it.
TEST_F(DesktopOpenerTest, ObsidianOpensThroughXdgOpenOnceTheDesktopNamesAProgramForIt)
{
    // The escapes matter: %20 and %2B have to reach xdg-open as they are, since a decoded plus
    // sign would make a different address.
    const QUrl vault(QStringLiteral("obsidian://open?path=/home/ada/My%20notes%2B"));
    const QString noObsidian = QStringLiteral("Mirelo could not open Obsidian. Check that it is installed.");
    struct Case
    {
        const char *name;
        std::optional<QByteArray> handler; // none: no xdg-mime on PATH
        std::optional<int> status; // none: no xdg-open on PATH
        QString want;
    };
    // A missing xdg-mime is no reason to refuse, because xdg-open is then tried anyway. An
    // xdg-mime that answers without naming a program is, even though xdg-open would have succeeded
    // with 0.
    const Case cases[] = {
        {"opens", QByteArray("obsidian.desktop"), 0, QString()},
        {"opens where xdg-mime is missing", std::nullopt, 0, QString()},
        {"no program for the address", QByteArray(), 0, noObsidian},
        {"xdg-open finds no program", QByteArray("obsidian.desktop"), 3, noObsidian},
        {"Obsidian fails", QByteArray("obsidian.desktop"), 4, QStringLiteral("Mirelo could not open Obsidian: it reported an error.")},
        {"xdg-open is not installed", QByteArray("obsidian.desktop"), std::nullopt, noObsidian},
        {"neither is installed", std::nullopt, std::nullopt, noObsidian},
    };
    // xdg-mime notes its question where xdg-open notes its address.
    const QString mime = programs.binDir() + QStringLiteral("/xdg-mime");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log());
        QFile::remove(mime);
        QFile::remove(programs.binDir() + QStringLiteral("/xdg-open"));
        if (c.handler)
            programs.add(QStringLiteral("xdg-mime"), "printf 'mime %s\\n' \"$*\" >> \"$OPENED_LOG\"\necho '" + *c.handler + "'\n");
        if (c.status)
            addXdgOpen(*c.status);
        failures.clear();
        DesktopOpener(QDBusConnection(QStringLiteral("none")), environment).openInObsidian(vault, noting());
        const QString asked = c.handler ? QStringLiteral("mime query default x-scheme-handler/obsidian\n") : QString();
        // This says whether xdg-open gets to run, not whether it succeeds. With status 3 and a
        // named program it is true and the address is logged; with status 0 and an answer naming
        // no program it is false and only the question is.
        const bool opens = c.status && (!c.handler || !c.handler->isEmpty());
        const QString want = asked + (opens ? vault.toString(QUrl::FullyEncoded) + QStringLiteral("\n") : QString());
        if (c.want.isEmpty()) {
            // Success calls nobody back, so the log itself is what the test waits for.
            ASSERT_TRUE(eventually([&] { return opened() == want; })) << opened().toStdString();
        } else {
            ASSERT_TRUE(eventually([this] { return !failures.isEmpty(); }));
            EXPECT_EQ(failures, QStringList{c.want});
            EXPECT_EQ(opened(), want);
        }
    }

    // Only an "obsidian:" address goes this way.
    programs.add(QStringLiteral("xdg-mime"), "echo obsidian.desktop\n");
    addXdgOpen(0);
    QFile::remove(log());
    failures.clear();
    DesktopOpener(QDBusConnection(QStringLiteral("none")), environment)
        .openInObsidian(QUrl(QStringLiteral("https://mirelo.test/")), noting());
    EXPECT_EQ(failures, QStringList{noObsidian});
    EXPECT_EQ(opened(), QString());
}

// The environment holds BROWSER at most and no PATH, so the command is put together without asking
// whether its program exists.
TEST(DesktopOpener, UsesBrowserWhenSetAndXdgOpenOtherwise)
{
    const QUrl page(QStringLiteral("https://mirelo.test/app/authorize?state=A%20B"));
    const QString address = page.toString(QUrl::FullyEncoded);
    struct Case
    {
        const char *name;
        std::optional<QString> browser;
        QStringList want;
    };
    // Quotes keep "my browser" one word. A %s is replaced where it stands, and only a command
    // without one gets the address at its end. In ":w3m:lynx" the empty first entry is skipped,
    // which leaves w3m.
    const Case cases[] = {
        {"unset", std::nullopt, {QStringLiteral("xdg-open"), address}},
        {"empty", QString(), {QStringLiteral("xdg-open"), address}},
        {"plain command", QStringLiteral("firefox"), {QStringLiteral("firefox"), address}},
        {"with arguments", QStringLiteral("\"my browser\" --new-tab"), {QStringLiteral("my browser"), QStringLiteral("--new-tab"), address}},
        {"placeholder", QStringLiteral("browse --url=%s --quiet"), {QStringLiteral("browse"), QStringLiteral("--url=") + address, QStringLiteral("--quiet")}},
        {"list takes the first", QStringLiteral(":w3m:lynx"), {QStringLiteral("w3m"), address}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        if (c.browser)
            environment.insert(QStringLiteral("BROWSER"), *c.browser);
        EXPECT_EQ(DesktopOpener(QDBusConnection(QStringLiteral("none")), environment).browserCommandFor(page), c.want) << c.name;
    }
}

} // namespace
