/*
 * Drives the settings window and its pages with clicks, keys and typed text, then checks the
 * widgets together with the stored settings, the account, the relay, the agents and the web side
 * behind them. A page is built over the fixture's stores, so a change made in it can be read back
 * from the store, and a change made in the store must show in the page. Answers that arrive
 * through the event loop are awaited with eventually, while runTask runs a page's task to its end.
 * Where a second view or page is made in a test, it shows what was kept outside the first.
 */
#include "SettingsFixture.h"

#include "settings/SettingsPages.h"
#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/AccessibleRows.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ColorTheme.h"
#include "ui/ConfirmSheet.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Lists the titles of the rows the filter leaves, in the order the view shows them, so a test can
// compare content and order in one step.
QStringList rowTitles(const SettingsView &view)
{
    QStringList titles;
    for (const PaneRow *row : view.shownRows())
        titles.append(row->text());
    return titles;
}

} // namespace

// The inner block destroys the first view before the second is made. What the second one opens on
// can then come from the stored settings alone.
TEST_F(SettingsFixture, TheWindowOpensOnTheStoredPaneAndTheFilterNeverChangesIt)
{
    defaults.setValue(QStringLiteral("settingsPane"), QStringLiteral("billing"));
    {
        SettingsView view(stores);
        EXPECT_EQ(view.headerTitle(), "General") << "an unknown stored pane shows General";
        EXPECT_EQ(rowTitles(view).size(), 9);
        EXPECT_NE(qobject_cast<GeneralSettings *>(view.page()), nullptr);

        // Rows count from 0 in list order: General, Notifications, Account, Repositories, Agents,
        // Devices. Row 5 is therefore Devices, and the click both changes the page and stores the
        // pane.
        view.shownRows()[5]->click();
        EXPECT_EQ(view.headerTitle(), "Devices");
        EXPECT_NE(qobject_cast<DeviceSettings *>(view.page()), nullptr);
        EXPECT_EQ(defaults.stringValue(QStringLiteral("settingsPane")), "devices");

        view.filterField()->setText(QStringLiteral("ac"));
        // Account, Workspace and Privacy have "ac" in their titles. Repositories does not, so the
        // filter also searches words that belong to a pane without being its title.
        EXPECT_EQ(rowTitles(view), (QStringList{"Account", "Repositories", "Workspace", "Privacy"}));
        EXPECT_EQ(view.headerTitle(), "Devices") << "the chosen pane stays while its row is filtered out";
        // With the Devices row filtered out no other row may take the mark, or the list would
        // disagree with the page shown beside it.
        for (const PaneRow *row : view.shownRows())
            EXPECT_FALSE(row->chosen());
        view.filterField()->setText(QStringLiteral("light dark"));
        // Nothing matches, so the list is empty, yet the page must stay: the filter narrows the
        // rows and does not choose among them.
        EXPECT_TRUE(view.shownRows().isEmpty());
        EXPECT_NE(qobject_cast<DeviceSettings *>(view.page()), nullptr);
    }
    // Made anew, as after a restart: the same pane, an empty filter.
    SettingsView again(stores);
    EXPECT_EQ(again.headerTitle(), "Devices");
    EXPECT_TRUE(again.filterField()->text().isEmpty());
    EXPECT_TRUE(again.shownRows()[5]->chosen());
}

// Two stored values are at play, theme and appearance. A theme with one variant overrides the
// appearance for drawing but must leave its stored value alone, so that it applies again once a
// theme with both variants is chosen.
TEST_F(SettingsFixture, ADarkOnlyThemeDisablesAppearanceAndKeepsTheStoredChoice)
{
    GeneralSettings page(defaults);
    EXPECT_EQ(page.themePicker()->currentText(), "Islands");
    EXPECT_EQ(page.appearancePicker()->currentText(), "Follow the system");
    EXPECT_TRUE(page.appearancePicker()->isEnabled());
    EXPECT_EQ(page.preview()->columnLabels(), (QStringList{"Light", "Dark"}));
    EXPECT_EQ(page.explanation(), "The theme sets the colors of the whole app and of its code.");

    page.appearancePicker()->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The test sends it by hand, after the index is set, so the page sees the new item as it
    // would after a real choice.
    emit page.appearancePicker()->activated(1);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("appearance")), "light");

    // Looks the theme up by its text, so the test does not depend on its place in the list.
    // findText gives -1 when there is no such item, and the assertion stops there.
    const int oneDark = page.themePicker()->findText(QStringLiteral("One Dark Pro"));
    ASSERT_GE(oneDark, 0);
    page.themePicker()->setCurrentIndex(oneDark);
    emit page.themePicker()->activated(oneDark);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), "one-dark-pro");
    EXPECT_EQ(theme.theme().id, "one-dark-pro") << "the whole application takes it";
    // Dark although "light" was stored a moment ago: the theme's single variant wins over the
    // appearance.
    EXPECT_EQ(theme.scheme(), ColorScheme::dark);
    EXPECT_FALSE(page.appearancePicker()->isEnabled());
    // The disabled picker goes on showing the stored choice, not the scheme in use.
    EXPECT_EQ(page.appearancePicker()->currentText(), "Light");
    EXPECT_EQ(page.preview()->columnLabels(), QStringList{"Dark only"});
    EXPECT_TRUE(page.explanation().endsWith("One Dark Pro has only a dark variant, so the app stays dark."));

    // The first item has both variants. Light comes back into use here without being chosen again,
    // which shows the stored appearance outlived the dark-only theme.
    page.themePicker()->setCurrentIndex(0);
    emit page.themePicker()->activated(0);
    EXPECT_TRUE(page.appearancePicker()->isEnabled());
    EXPECT_EQ(page.appearancePicker()->currentText(), "Light");
    EXPECT_EQ(theme.scheme(), ColorScheme::light);

    // Written past the page, as another part of the application might do. The picker must follow
    // and fall back to Islands for an id it does not know, without writing that fallback over the
    // stored text.
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("no-such-theme"));
    EXPECT_EQ(page.themePicker()->currentText(), "Islands");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), "no-such-theme");
}

// The appearance chosen in the picker's own list, by the pointer and by the keys, is the one the
// application draws in.
TEST_F(SettingsFixture, AnAppearanceChosenInThePickersListIsTheOneInUse)
{
    // As the application does, so that a closed list keeps no current item.
    followFocusForAssistiveTechnology();
    GeneralSettings page(defaults);
    page.resize(640, 480);
    page.show();
    QComboBox *picker = page.appearancePicker();
    // Opens the list, picks the item by keys or by pointer, and returns once the list has closed.
    // Unlike the test above it emits nothing by hand, so the picker's own signals have to carry
    // the choice to the settings.
    const auto choose = [picker](const QString &text, bool byKeys) {
        picker->showPopup();
        QAbstractItemView *list = picker->view();
        // The list must be on screen before it gets events, as the pointer's position is taken
        // from where the row is laid out.
        EXPECT_TRUE(eventually([list] { return list->isVisible(); }));
        const int row = picker->findText(text);
        if (byKeys) {
            // Steps one row at a time towards the wanted one. With no current item the row is -1,
            // which is below any valid row, so the first key is Down.
            while (list->currentIndex().row() != row)
                QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // visualRect gives viewport coordinates, which is why the mouse events go to the
            // viewport and not to the list itself.
            const QPoint at = list->visualRect(picker->model()->index(row, 0)).center();
            // The pointer moves onto the row before it clicks, as a real one does, so the list has
            // seen it there when the press comes.
            QTest::mouseMove(list->viewport(), at);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(eventually([list] { return !list->isVisible(); }));
    };

    choose(QStringLiteral("Dark"), false);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("appearance")), "dark");
    EXPECT_EQ(picker->currentText(), "Dark");
    EXPECT_EQ(theme.scheme(), ColorScheme::dark);

    // Starts from Dark, so this choice changes something as well and its effect can be told from
    // what the pointer left behind.
    choose(QStringLiteral("Light"), true);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("appearance")), "light");
    EXPECT_EQ(picker->currentText(), "Light");
    EXPECT_EQ(theme.scheme(), ColorScheme::light);
}

// Follows one page through signing in, sharing off and sharing on. Each switch is checked against
// the relay or the stored settings too, since the page and the relay must not hold separate copies
// of the values.
TEST_F(SettingsFixture, DevicesSwitchesAreTheRelaysAndRemoteControlWaitsForSharing)
{
    DeviceSettings page(relay, account, defaults);
    EXPECT_TRUE(page.shareSwitch()->isChecked());
    EXPECT_FALSE(page.remoteControlSwitch()->isChecked());
    // Sharing is on but nobody is signed in, so the line names the missing workspace and not the
    // switch.
    EXPECT_EQ(page.statusLabel()->text(), "Sign in to a workspace to show this computer's sessions.");
    signInAcme();
    // Read without waiting: the page answers the sign-in at once, before a first sync has given it
    // a time to show.
    EXPECT_EQ(page.statusLabel()->text(), "Connecting…");

    page.remoteControlSwitch()->click();
    EXPECT_TRUE(relay.remoteControl());
    page.shareSwitch()->click();
    EXPECT_FALSE(relay.sharing()) << "the relay reads the same setting";
    EXPECT_EQ(page.statusLabel()->text(), "This computer does not show its sessions on other devices.");
    EXPECT_FALSE(page.remoteControlSwitch()->isEnabled());
    EXPECT_TRUE(page.remoteControlSwitch()->isChecked()) << "it keeps its value while disabled";
    mirelo::v1::DeviceCommand command;
    command.set_id("c-1");
    // The stored remote control value is still on, as the switch shows, but the relay refuses the
    // command: with sharing off, remote control counts as off too.
    EXPECT_EQ(failureOf(runTask(relay.execute(command, acme))), "Remote control is off on this computer.");

    page.shareSwitch()->click();
    EXPECT_TRUE(page.remoteControlSwitch()->isEnabled());
    // The fallback passed is false, so true can come only from a stored value, the one that lasted
    // through sharing being turned off.
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("devices.remoteControl"), false));
}

// The status line's relative time is kept moving only while the pane shows: a pane left behind in a
// closed window, or under another page, wakes nothing.
TEST_F(SettingsFixture, TheDevicesStatusMovesOnOnlyWhileThePaneShows)
{
    QWidget window;
    // The window is the page's parent and deletes it, so the test does not free it.
    auto *page = new DeviceSettings(relay, account, defaults, &window);
    // The page exists but its window has not been shown, so it must not have started to redraw.
    EXPECT_FALSE(page->redraws());
    window.show();
    EXPECT_TRUE(page->redraws());
    page->hide();
    EXPECT_FALSE(page->redraws());
    page->show();
    EXPECT_TRUE(page->redraws());
    // Here the window is hidden and not the page itself. The page must stop in this case as well
    // as after its own hide() above.
    window.hide();
    EXPECT_FALSE(page->redraws());
}

TEST_F(SettingsFixture, NotificationSwitchesStartOnAndStoreWhatTheUserTurns)
{
    // Text stands where a switch value belongs. The loop below expects this switch to start on
    // like the others.
    defaults.setValue(QStringLiteral("notifications.turnEnded"), QStringLiteral("yes"));
    NotificationSettings page(defaults);
    ASSERT_EQ(page.switches().size(), 5);
    for (const ToggleSwitch *toggle : page.switches())
        EXPECT_TRUE(toggle->isChecked()) << toggle->accessibleName().toStdString();
    // Showing a switch as on must not write it: the key stays absent until the user turns the
    // switch.
    EXPECT_FALSE(defaults.contains(QStringLiteral("notifications.chainEnded")));
    page.switches()[2]->click();
    EXPECT_EQ(page.switches()[2]->accessibleName(), "A chain of steps ends");
    // Asks with true as the fallback, so false proves that the click stored a value.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("notifications.chainEnded"), true));
    EXPECT_FALSE(shownTexts(&page).join(' ').contains("System Settings")) << "this desktop asks no permission";
}

// Takes one name through the refusals and one success, then looks at the same workspace as a
// member. The refusal mark and the message have separate lives: typing clears the mark, while the
// message stays until the next attempt replaces it.
TEST_F(SettingsFixture, AnOwnerRenamesUpToEightyCharactersAndAMemberOnlyReadsTheName)
{
    signInAcme();
    WorkspaceSettings page(account, connections);
    // The role arrives after the page is made, and the controls checked below depend on it.
    ASSERT_TRUE(eventually([&] { return page.role() == WorkspaceRole::owner; }));
    EXPECT_EQ(page.roleLabel()->text(), "You are the owner of Acme.");
    EXPECT_TRUE(page.nameField()->isVisibleTo(&page));
    EXPECT_TRUE(page.deleteButton()->isVisibleTo(&page));
    EXPECT_EQ(page.leaveButton()->text(), "Leave Acme…");

    page.nameField()->setText(QStringLiteral("Acme "));
    EXPECT_FALSE(page.renameButton()->isEnabled()) << "the same name, once trimmed";
    page.nameField()->setText(QString());
    // An empty name leaves the button enabled, so that pressing it can say what is wrong. An
    // unchanged name disables it, as there is nothing to save.
    ASSERT_TRUE(page.renameButton()->isEnabled());
    page.renameButton()->click();
    ASSERT_TRUE(eventually([&] { return page.nameRefused(); }));
    EXPECT_EQ(page.messageLabel()->text(), "Enter a name for the workspace.");
    page.nameField()->setText(QStringLiteral("A"));
    EXPECT_FALSE(page.nameRefused());
    EXPECT_EQ(page.messageLabel()->text(), "Enter a name for the workspace.") << "the message stays";

    // Letters with a combining accent: two characters of text each, one as a person counts.
    const QString accented = QStringLiteral("e\u0301");
    // 81 accented letters take 162 QChars. The 80 accepted below take 160, so the limit of 80
    // cannot be counting QChars: each letter and its accent count as one.
    page.nameField()->setText(accented.repeated(81));
    // Runs the rename to its end, so the message can be read on the next line without a wait.
    runTask(page.rename());
    EXPECT_EQ(page.messageLabel()->text(), "Use 80 characters or fewer.");
    EXPECT_TRUE(page.nameRefused());
    page.nameField()->setText(accented.repeated(80));
    runTask(page.rename());
    EXPECT_EQ(page.messageLabel()->text(), "Saved.");
    EXPECT_FALSE(page.nameRefused());
    // A rename has to reach both the web's record and the signed-in account. Were the second left
    // behind, the application would go on showing the old name.
    EXPECT_EQ(web.workspaces().first().name, accented.repeated(80));
    EXPECT_EQ(account.account()->workspaceName, accented.repeated(80));
    // The field now equals the saved name, which is the unchanged case again.
    EXPECT_FALSE(page.renameButton()->isEnabled());

    // The role changes on the web alone, and a new page is made to read it, since the first one
    // has already loaded its role as owner.
    web.setRole(acme, ada, QStringLiteral("member"));
    WorkspaceSettings member(account, connections);
    ASSERT_TRUE(eventually([&] { return member.role() == WorkspaceRole::member; }));
    EXPECT_FALSE(member.nameField()->isVisibleTo(&member));
    EXPECT_FALSE(member.deleteButton()->isVisibleTo(&member));
    EXPECT_TRUE(member.leaveButton()->isVisibleTo(&member));
    // A member has no field to edit, but the name must still be there to read as plain text.
    EXPECT_TRUE(shownTexts(&member).contains(accented.repeated(80)));
}

// Covers both forms of the confirmation: the workspace's name where it has one, and the word
// "delete" where it has none. The first sheet is rejected, so the workspace is still there for the
// second half to delete.
TEST_F(SettingsFixture, DeletingAskForTheExactNameAndAnUnnamedWorkspaceForAWord)
{
    signInAcme();
    {
        WorkspaceSettings page(account, connections);
        ASSERT_TRUE(eventually([&] { return page.role() == WorkspaceRole::owner; }));
        page.openDeleteSheet();
        ConfirmSheet *sheet = page.deleteSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(shownTexts(sheet).contains("Delete Acme?"));
        EXPECT_TRUE(shownTexts(sheet).contains("Type Acme to confirm"));
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
        // A different case does not match.
        page.deleteField()->setText(QStringLiteral("acme"));
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
        // Space and tab around the name are trimmed before the comparison, so " Acme\t" confirms.
        page.deleteField()->setText(QStringLiteral(" Acme\t"));
        EXPECT_TRUE(sheet->confirmButton()->isEnabled());
        savePicture(sheet, QStringLiteral("settings-delete-workspace"));
        sheet->reject();
    }
    // Same user and workspace ids, but an empty workspace name. Setting the state directly puts
    // the account into this case without a rename, which would refuse an empty name.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, acme, QString()}});
    WorkspaceSettings unnamed(account, connections);
    ASSERT_TRUE(eventually([&] { return unnamed.role() == WorkspaceRole::owner; }));
    EXPECT_EQ(unnamed.deleteButton()->text(), "Delete the Workspace…");
    unnamed.openDeleteSheet();
    ConfirmSheet *sheet = unnamed.deleteSheet();
    EXPECT_TRUE(shownTexts(sheet).contains("Type delete to confirm"));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "an empty field never matches";
    unnamed.deleteField()->setText(QStringLiteral("delete"));
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    // Two waits for two effects: the web loses the workspace first, then the account here learns
    // that it has none. The page's text below depends on the second.
    ASSERT_TRUE(eventually([&] { return web.workspaces().isEmpty(); }));
    ASSERT_TRUE(eventually([&] { return !unnamed.inWorkspace(); }));
    EXPECT_TRUE(shownTexts(&unnamed).contains(
        "You are not in a workspace. Choose or create one in the workspace menu at the top left of the window."));
}

// Signing out here must not depend on the web's answer, or a user whose request fails would stay
// signed in on this computer.
TEST_F(SettingsFixture, AFailedWebSignOutStillSignsOutHere)
{
    signInAcme();
    web.refuseSignOut = true;
    AccountSettings page(account, app, connections);
    ASSERT_TRUE(eventually([&] { return page.methods().has_value(); }));
    // Checked while signed in, so that its absence at the end means something.
    EXPECT_TRUE(shownTexts(&page).contains("Sign Out"));
    runTask(page.signOut());
    EXPECT_TRUE(std::holds_alternative<AccountStore::SignedOut>(account.state()));
    // One request was sent and no sign-out was counted on the web, so the local sign-out really
    // followed a refusal.
    EXPECT_EQ(web.requestsTo("POST", "api/auth/sign-out").size(), 1);
    EXPECT_EQ(web.signOuts(), 0);
    ASSERT_TRUE(eventually([&] { return !shownTexts(&page).contains("Sign Out"); })) << "the sign-in panel takes its place";
}

// Takes one page through the outcomes of a search: still looking, agents found, a short failure, a
// very long failure, and nothing found. The variable found holds what the next search will give,
// so it is set before each search is started.
TEST_F(SettingsFixture, TheAgentsPaneLooksThenListsAndMarksAMissingFolder)
{
    found = AgentPaths{{AgentKind::claude, QStringLiteral("/usr/bin/claude")}, {AgentKind::codex, QStringLiteral("/usr/bin/codex")}};
    // A folder under the home directory that the test does not create, so it counts as missing and
    // its path can also be shown shortened.
    const QString gone = QDir::homePath() + QStringLiteral("/moved-away");
    agents.setDefaultFolders({{AgentKind::codex, gone.toUtf8()}});
    AgentSettings page(agents);
    // Read before any events run, while the search has not yet answered.
    EXPECT_TRUE(shownTexts(&page).contains("Looking for agents…"));
    ASSERT_TRUE(eventually([&] { return shownTexts(&page).contains("Codex"); }));
    const QStringList texts = shownTexts(&page);
    EXPECT_FALSE(texts.contains("Looking for agents…"));
    EXPECT_TRUE(texts.contains("Claude Code"));
    // Claude Code has no default folder set above, which the page puts in these words. Codex has
    // one.
    EXPECT_TRUE(texts.contains("Asks each time"));
    const QWidget *codex = page.findChild<QWidget *>(QStringLiteral("agent-codex"));
    ASSERT_NE(codex, nullptr);
    // Looked up inside the codex row, so a chip of the same name in another row could not satisfy
    // the test.
    const auto *missing = codex->findChild<Chip *>(QStringLiteral("missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->shownText(), "Missing");
    EXPECT_EQ(missing->toolTip(), "This folder was moved or deleted.");
    EXPECT_NE(codex->findChild<ElidedLabel *>()->text(), gone) << "the home folder reads ~";
    EXPECT_EQ(codex->findChild<ElidedLabel *>()->text(), "~/moved-away");

    button(codex, QStringLiteral("Remove"))->click();
    EXPECT_FALSE(agents.defaultFolders().contains(AgentKind::codex));
    // The store drops the folder at once, while the page follows later, hence a wait for the chip
    // and none for the store.
    ASSERT_TRUE(eventually([&] { return page.findChild<Chip *>(QStringLiteral("missing")) == nullptr; }));

    // From here the search fails. It is started through the store and not the page's button, so
    // the page has to pick the failure up from the store.
    found = std::unexpected(AgentServerError{QStringLiteral("The login shell did not answer.")});
    runTask(agents.discoverAgents());
    ASSERT_TRUE(eventually([&] { return shownTexts(&page).contains("The login shell did not answer."); }));
    EXPECT_TRUE(shownTexts(&page).contains("Find Agents Again"));
    EXPECT_TRUE(shownTexts(&page).contains("Codex")) << "the rows found before stay";

    // What the login shell said may be of any size: the page lays out its first lines.
    const QString said = QStringLiteral("bash: warning: setlocale: LC_ALL: cannot change locale\n").repeated(20000);
    found = std::unexpected(AgentServerError{said});
    runTask(agents.discoverAgents());
    ASSERT_TRUE(eventually([&] { return page.findChild<BoundedText *>(QStringLiteral("discoveryError")) != nullptr; }));
    // The expected text is the first 20 of the 20,000 lines. Each copy ends in a line break and
    // chopped(1) takes the last one off, which leaves 20 lines with 19 breaks between them.
    EXPECT_EQ(page.findChild<BoundedText *>(QStringLiteral("discoveryError"))->label()->text(),
              said.first(said.indexOf(u'\n') + 1).repeated(20).chopped(1));

    // A search that succeeds and finds nothing is not a failure: it has its own sentence and
    // replaces the rows.
    found = AgentPaths{};
    button(&page, QStringLiteral("Find Agents Again"))->click();
    ASSERT_TRUE(eventually([&] { return shownTexts(&page).contains("Mirelo found no agent on this computer."); }));
}

// From the filter field, where the focus starts, and from a drop-down of the General pane, which takes
// the keys it is given as the start of a search among its items.
TEST_F(SettingsFixture, EscapeAndCtrlWCloseTheWindowAsTheyCloseItsSheets)
{
    signInAcme();
    // The General pane is stored first because the last case needs a drop-down to type into, and
    // this pane has them.
    SettingsPanes::store(defaults, SettingsPane::general);
    const struct
    {
        const char *name;
        QKeySequence keys;
        bool fromDropDown;
    } cases[] = {
        {"Escape in the filter", QKeySequence(Qt::Key_Escape), false},
        {"Ctrl+W in the filter", QKeySequence(QKeySequence::Close), false},
        {"Ctrl+W in a drop-down", QKeySequence(QKeySequence::Close), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, as the one before has been closed.
        SettingsWindow window(stores);
        window.present();
        // Focus and key events need an active window. If it does not become active in time the
        // test stops here, instead of blaming the keys.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));
        QWidget *focused = window.view()->filterField();
        if (c.fromDropDown) {
            focused = window.view()->findChild<QComboBox *>();
            ASSERT_NE(focused, nullptr);
        }
        focused->setFocus();
        QTest::keySequence(focused, c.keys);
        EXPECT_FALSE(window.isVisible());
    }
}

// On a screen whose free area is smaller than the view, as at twice the scale on a 1,920 x 1,080
// screen, the window keeps to that area and the view scrolls to its foot.
TEST_F(SettingsFixture, TheWindowKeepsToTheScreensFreeAreaAndScrollsTheRest)
{
    signInAcme();
    SettingsWindow window(stores);
    window.present();
    // The largest size the window may take: the screen's free area less frameAllowance. It is read
    // from the screen the window is on, so the test holds for screens of different sizes.
    const QSize room = window.screen()->availableGeometry().size() - SettingsWindow::frameAllowance;
    EXPECT_LE(window.width(), room.width());
    EXPECT_LE(window.height(), room.height());
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), window.view());
    EXPECT_EQ(window.view()->size(), SettingsView::fullSize) << "the view keeps its size and scrolls";
    // Lets the layout finish, as the scroll bars' ranges read below are set by it.
    QCoreApplication::processEvents();
    // What fits plus how far it can scroll must cover the whole view. For example, a viewport 500
    // high with a maximum of 200 reaches 700. On a large screen the maximum may be 0 and the
    // viewport alone is enough.
    EXPECT_GE(scroll->viewport()->height() + scroll->verticalScrollBar()->maximum(), SettingsView::fullSize.height());
    EXPECT_GE(scroll->viewport()->width() + scroll->horizontalScrollBar()->maximum(), SettingsView::fullSize.width());
    savePicture(&window, QStringLiteral("settings-window-on-this-screen"));
}

// Opens every pane in both appearances, checks its texts for leftover notes and saves a picture of
// each.
TEST_F(SettingsFixture, EveryPaneInLightAndDark)
{
    signInAcme();
    found = AgentPaths{{AgentKind::claude, QStringLiteral("/usr/bin/claude")}};
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        defaults.setValue(QStringLiteral("appearance"), appearance);
        for (SettingsPane pane : SettingsPanes::all()) {
            // Storing the pane before the view is made is what opens the view on it, with no click
            // on a row.
            SettingsPanes::store(defaults, pane);
            SettingsView view(stores);
            view.show();
            // The workspace, account and agents panes get part of their content later. Without
            // these waits the text check and the picture could catch them half loaded.
            if (pane == SettingsPane::workspace) {
                auto *page = qobject_cast<WorkspaceSettings *>(view.page());
                ASSERT_TRUE(eventually([&] { return page->role().has_value(); }));
            }
            if (pane == SettingsPane::account) {
                auto *page = qobject_cast<AccountSettings *>(view.page());
                ASSERT_TRUE(eventually([&] { return page->methods().has_value(); }));
            }
            if (pane == SettingsPane::agents) {
                ASSERT_TRUE(eventually([&] { return shownTexts(&view).contains("Claude Code"); }));
            }
            QCoreApplication::processEvents();
            // A pane tells people what Mirelo does; a bracketed note is a question left to answer.
            for (const QString &text : shownTexts(&view))
                EXPECT_FALSE(text.contains(u'[') || text.contains(QStringLiteral("confirmed"))) << text.toStdString();
            // Pane and appearance both go into the name, as in settings-devices-dark, so no
            // picture overwrites another.
            savePicture(&view, QStringLiteral("settings-%1-%2").arg(SettingsPanes::rawValue(pane), appearance));
        }
    }
}
