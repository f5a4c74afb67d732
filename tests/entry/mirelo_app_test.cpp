/*
 * Builds the application object with its own stores, over settings in a scratch folder and secrets
 * in memory, and checks the joins between those stores rather than any store alone. A test
 * typically changes one part (the account, the pins, the selection, a setting) and then reads the
 * effect from another, such as the device record, the notifications or the palette. No window is
 * shown; the quit test only tells the application that one has appeared. GoogleTest makes a new
 * fixture for each test, so settings and stores do not carry over, while the application's palette
 * belongs to the whole process.
 */
#include "account/AccountStore.h"
#include "agents/servers/DeviceRelay.h"
#include "app/AppStore.h"
#include "automations/AutomationsStore.h"
#include "entry/MireloApp.h"
#include "notifications/Notifications.h"
#include "core/UserDefaults.h"
#include "agents/sessions/RemoteAgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"
#include "tickets/TicketSession.h"
#include "ui/ThemeChoice.h"
#include "work/WorkPins.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: C++ builds them as declared and destroys them in reverse. The
// folder exists before the settings file is named in it, and `app` goes first at the end, while
// the settings and the keyring it was given are still there.
class MireloAppTest : public testing::Test
{
protected:
    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    // No bus: nothing here posts a notice or asks the desktop for its colours.
    MireloApp app{ServerURLs{QUrl(QStringLiteral("https://api.mirelo.test")), QUrl(QStringLiteral("https://mirelo.test"))},
                  keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
};

// Qt keeps an object's children in the order they were added, so the list of direct children shows
// the order of construction. Class names come from the meta-object, so renaming a class changes
// the list too.
TEST_F(MireloAppTest, CreatesEachStoreOnceAfterTheOnesItBuildsOn)
{
    QStringList created;
    for (const QObject *child : app.children())
        created.append(QString::fromLatin1(child->metaObject()->className()));
    // The whole list is compared: a child created between AppStore and AgentsStore, for instance,
    // moves all the later names by one and fails here until it is added in its place.
    EXPECT_EQ(created, (QStringList{QStringLiteral("AppDelegate"), QStringLiteral("Updates"),
                                    QStringLiteral("Notifications"), QStringLiteral("ThemeChoice"),
                                    QStringLiteral("AccountStore"), QStringLiteral("AppStore"),
                                    QStringLiteral("AgentsStore"), QStringLiteral("RemoteAgentSessions"),
                                    QStringLiteral("TicketTabs"), QStringLiteral("TicketWorkflow"),
                                    QStringLiteral("DeviceRelay"),
                                    QStringLiteral("ConnectionsStore"), QStringLiteral("WorkPinsStore"),
                                    QStringLiteral("WorkStore"), QStringLiteral("AutomationsStore"),
                                    QStringLiteral("SlackStore"), QStringLiteral("VaultStore"), QStringLiteral("KnowledgePinsStore"), QStringLiteral("WorktreeSetupStore"),
                                    QStringLiteral("WorktreePreparations"), QStringLiteral("TicketTools")}));
    // Compares addresses: both must be the very same account store, not two with equal contents.
    EXPECT_EQ(&app.store().account(), &app.account());
    EXPECT_FALSE(app.updates().isStarted()) << "no feed address, so the updater does not start";

    // A ticket tab of an agent on this computer gets the tools through the ticket tabs.
    TicketSession tab(TicketRef{QStringLiteral("jira-1"), QStringLiteral("ABC-12")}, AgentKind::claude, std::nullopt);
    // The local tab is destroyed at the end of the test body, before the fixture and its `app`.
    ASSERT_TRUE(runTask(app.tabs().startTools(&tab)));
    ASSERT_NE(tab.tools(), nullptr);
    EXPECT_EQ(tab.tools()->tools().size(), 10);
}

// The device record lists the signed-in workspace's automations beside the shared sessions.
TEST_F(MireloAppTest, TheDeviceRecordListsTheWorkspacesAutomations)
{
    app.account().setState(AccountStore::SignedIn{
        {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
    Automation automation;
    automation.id = QUuid::createUuid();
    // The same workspace id as the signed-in account's, which ties the automation to the record
    // read below.
    automation.workspace = QStringLiteral("ws-1");
    automation.name = QStringLiteral("Triage");
    app.automations().addAutomation(automation);
    const mirelo::v1::Device device = app.deviceRelay().device();
    // Stops the test here when the list is empty, as reading entry 0 would then be out of range.
    ASSERT_EQ(device.automations_size(), 1);
    EXPECT_EQ(device.automations(0).name(), "Triage");
}

// A ticket tab's record takes its ticket's title from the pins, which only the program joins to the tabs.
TEST_F(MireloAppTest, TheDeviceRecordNamesATicketTabByItsPinnedTitle)
{
    app.account().setState(AccountStore::SignedIn{
        {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
    // The pin and the tab share the connection "jira-1" and the key "ACME-142". The tab itself is
    // given no title, so the one in the record can only have come from the pin.
    WorkPin pin;
    pin.identifier = pin.key = QStringLiteral("ACME-142");
    pin.connection = QStringLiteral("jira-1");
    pin.title = QStringLiteral("Card payments fail for customers in Brazil");
    // The fixture's settings start with no pins, so this toggle adds the pin.
    app.workPins().toggle(pin);
    auto *tab = new TicketSession(TicketRef{pin.connection, pin.key}, AgentKind::claude, std::nullopt);
    app.tabs().registerTicketSession(tab);
    tab->beginStart();
    const mirelo::v1::Device device = app.deviceRelay().device();
    ASSERT_EQ(device.sessions_size(), 1);
    EXPECT_EQ(device.sessions(0).title(), "Card payments fail for customers in Brazil");
    EXPECT_EQ(device.sessions(0).ticket_key(), "ACME-142");
}

// Only a record that cannot connect is opened here: a saved one would start the system's ssh.
TEST_F(MireloAppTest, ARemoteAgentLeavingTheStoresListLosesItsConnection)
{
    RemoteAgent unsaved;
    unsaved.name = QStringLiteral("Build box");
    unsaved.host = QStringLiteral("build-box");
    RemoteAgentSession *session = app.remoteAgents().open(unsaved);
    ASSERT_EQ(app.remoteAgents().session(unsaved.id), session);
    EXPECT_FALSE(session->running());

    RemoteAgent saved = unsaved;
    // The new id is what sets the two records apart. The open session is kept under `unsaved.id`,
    // which the store's list does not hold once this save has changed it, so the session is
    // dropped.
    saved.id = QUuid::createUuid();
    saved.executable = QStringLiteral("/opt/codex");
    ASSERT_TRUE(app.agents().saveRemote(saved));
    // Looks the session up by id again instead of using `session`, which may point to a deleted
    // object by now.
    EXPECT_EQ(app.remoteAgents().session(unsaved.id), nullptr);
}

// A notice about the page the window shows now would only repeat it.
TEST_F(MireloAppTest, NotificationsKnowWhichTicketOrAgentPageIsShown)
{
    const QUuid agent = QUuid::createUuid();
    struct Case {
        const char *name;
        std::optional<SidebarItem> selection;
        std::optional<NoticeTarget> shown;
    };
    // The order helps: "another page" comes straight after "agent", so a target left over from the
    // agent's page would show up as a failure there.
    const Case cases[] = {
        {"ticket", SidebarItem{SidebarItem::Ticket{QStringLiteral("c1"), QStringLiteral("ENG-1")}},
         NoticeTarget::ticket(QStringLiteral("c1"), QStringLiteral("ENG-1"))},
        {"agent", SidebarItem{SidebarItem::Agent{agent}}, NoticeTarget::agent(agent)},
        {"another page", SidebarItem{SidebarItem::Members{}}, std::nullopt},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.store().selectionStore().setSelection(c.selection);
        EXPECT_EQ(app.notifications().shown(), c.shown);
    }
}

// Writes only the setting and reads the results at once, with no event loop in between, so the
// theme and the application's palette must follow within the `setValue` call.
TEST_F(MireloAppTest, TheWindowsTakeTheLightOrDarkOfTheAppearanceSetting)
{
    EXPECT_EQ(&ThemeChoice::shared(), &app.theme());
    // With two values in turn, the second step is a real change whatever the scheme was at the
    // start.
    for (const char *appearance : {"dark", "light"}) {
        SCOPED_TRACE(appearance);
        defaults.setValue(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        EXPECT_EQ(app.theme().scheme(), qstrcmp(appearance, "dark") == 0 ? ColorScheme::dark : ColorScheme::light);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), app.theme().chrome().ground);
        EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), app.theme().chrome().ink);
    }
}

// Covers both roads of `requestQuit`: before any window the signal comes within the call itself,
// while after `windowAppeared` it may need a turn of the event loop.
TEST_F(MireloAppTest, QuitsAtOnceBeforeAWindowAppearedAndAfterTheQuitStepOnceOneHas)
{
    {
        // A second application beside the fixture's, on the same settings and keyring. The inner
        // scope ends it before the fixture's own is asked to quit.
        MireloApp early{ServerURLs{QUrl(QStringLiteral("https://api.mirelo.test")),
                                   QUrl(QStringLiteral("https://mirelo.test"))},
                        keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
        QSignalSpy terminated(&early.delegate(), &AppDelegate::terminate);
        early.delegate().requestQuit();
        EXPECT_EQ(terminated.count(), 1);
    }

    app.windowAppeared();
    QSignalSpy terminated(&app.delegate(), &AppDelegate::terminate);
    app.delegate().requestQuit();
    // With no open review the step has nothing to wait for: the application ends without waiting for the limit.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated.count(), 1);
}

} // namespace
