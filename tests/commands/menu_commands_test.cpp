/*
 * Drives the application's menu commands without a user: an item is found by its title, its state
 * is read or it is triggered, and the effect is looked up in the review session, the stores, the
 * navigation, the layout or the requests that reached the test server. The commands are built over
 * the fixture's store on first use and follow sign-in and the focused review from then on. Most
 * tests need only the actions; the later ones install them in a real main window to check the menu
 * bar, the quit key and the look of the menus.
 */
#include "app/AppStoreFixture.h"

#include "api/RemoteMethods.h"
#include "commands/CommandMenus.h"
#include "commands/KeyboardShortcutsView.h"
#include "commands/MireloCommands.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "support/Eventually.h"
#include "support/ReviewBuilder.h"
#include "ui/MireloFont.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <set>

namespace {

namespace v1 = mirelo::v1;

// The title while the diff is focused. In the full diff the same command is called "Collapse
// Eligible Blocks", so looking it up by this name also tells which scope is on.
const QString eligibleTitle = QStringLiteral("Expand All Collapsed Blocks");

// Holds the commands together with the navigation and layout they act on. A test usually signs in,
// gives the store a review through focus(), and then works through item().
class MenuCommands : public AppStoreFixture
{
protected:
    // Built on first use, so a test can still prepare settings or the account beforehand. After
    // restart() the next call builds new commands over the new store.
    MireloCommands &commands()
    {
        if (!m_commands)
            m_commands = std::make_unique<MireloCommands>(store(), navigation, layout, nullptr);
        return *m_commands;
    }

    // Finds an item by its present title. Several titles change with the state, such as "Hide
    // Panel" and "Show Panel", so a successful lookup already confirms the state. A missing title
    // fails the test but still returns an empty action, owned by the commands, so the caller can
    // go on without a null check.
    QAction *item(const QString &title)
    {
        for (const MireloCommands::Menu &menu : commands().menus()) {
            for (QAction *action : menu.actions) {
                if (!action->isSeparator() && action->text() == title)
                    return action;
            }
        }
        ADD_FAILURE() << "no menu item " << title.toStdString();
        return new QAction(&commands());
    }

    // Every item of every menu that is enabled, by title.
    std::set<QString> enabledItems()
    {
        std::set<QString> enabled;
        for (const MireloCommands::Menu &menu : commands().menus()) {
            for (QAction *action : menu.actions) {
                // Visibility counts too, because some items are hidden when they do not apply
                // instead of being disabled.
                if (!action->isSeparator() && action->isEnabled() && action->isVisible())
                    enabled.insert(action->text());
            }
        }
        return enabled;
    }

    // A local review the server knows, with one collapsible block selected and the analysis complete.
    static Review localReview()
    {
        FileChange file = makeFile(QStringLiteral("a.ts"), 0);
        // Block a.ts#1 can be collapsed and a.ts#2 cannot. Together with b.ts this gives the
        // navigation tests a step inside a file and one across files.
        file.blocks = {collapsibleBlock(QStringLiteral("a.ts"), 1), makeBlock(QStringLiteral("a.ts"), 2)};
        Review review = makeReview({file, makeFile(QStringLiteral("b.ts"), 1)});
        review.remoteID = QStringLiteral("rev-1");
        review.workspaceID = QStringLiteral("w1");
        return review;
    }

    // Differs from the local review in its source alone, so any difference in the menus between
    // the two comes from the source.
    static Review pullRequestReview()
    {
        Review review = localReview();
        review.source = {ReviewSource::PullRequest{QStringLiteral("GitHub"), QStringLiteral("acme/app"), 7}};
        return review;
    }

    // The next launch, with commands over its store.
    void restart()
    {
        // The commands go first, as they were built over the store that the relaunch replaces.
        // Navigation and layout are members of the fixture and carry over.
        m_commands.reset();
        relaunch();
    }

    // Opens the review in the store and returns the session the commands now regard as focused, or
    // null if there is none. The session belongs to the store, and closing it there ends the use
    // of this pointer.
    ReviewSession *focus(Review review)
    {
        store().reviewStore().open(std::move(review), false);
        return commands().session();
    }

    NavigationState navigation;
    LayoutSettings layout{defaults};

private:
    // Declared after navigation and layout, so it is destroyed before them and before the base
    // fixture's store.
    std::unique_ptr<MireloCommands> m_commands;
};

TEST_F(MenuCommands, EnablementFollowsSignInAndTheFocusedReview)
{
    enum class Sign { out, waiting, in };
    enum class Focus { none, local, pullRequest };
    const std::set<QString> always = {QStringLiteral("Quit Mirelo"), QStringLiteral("Keyboard Shortcuts")};
    const std::set<QString> signedIn = {
        QStringLiteral("New Review from Folder…"), QStringLiteral("Open Pull Request…"), QStringLiteral("Open Recent"),
        QStringLiteral("Add Local Folder…"),       QStringLiteral("Open Example Review"), QStringLiteral("Hide Panel"),
        QStringLiteral("Search Everywhere (Shift Shift)"), QStringLiteral("Find Action…"), QStringLiteral("Go to File…"),
        QStringLiteral("Go to Ticket…")};
    // These depend on a focused review alone. They stay enabled when signed out, which the cases
    // with a review but no sign-in check.
    const std::set<QString> reviewed = {
        QStringLiteral("Focused"), QStringLiteral("Full Diff"), QStringLiteral("Unified"), QStringLiteral("Side by Side"),
        eligibleTitle, QStringLiteral("Hide Inspector"), QStringLiteral("Next Block (J)"),
        QStringLiteral("Previous Block (K)"), QStringLiteral("Next File"), QStringLiteral("Previous File"),
        QStringLiteral("Expand or Collapse Block (E)"), QStringLiteral("Keep Block Visible (V)"),
        QStringLiteral("Classification Details"), QStringLiteral("Correct Classification…"),
        QStringLiteral("Mark File as Read (R)")};
    // The only item here that needs two things at once: being signed in and a focused review that
    // is local.
    const QString clone = QStringLiteral("Choose Clone for This Review…");
    const struct {
        const char *name;
        Sign sign;
        Focus focus;
        bool cloneEnabled;
    } cases[] = {
        {"signed out, no review", Sign::out, Focus::none, false},
        {"waiting for the browser, local review", Sign::waiting, Focus::local, false},
        {"signed in, no review", Sign::in, Focus::none, false},
        {"signed in, local review", Sign::in, Focus::local, true},
        {"signed in, pull request", Sign::in, Focus::pullRequest, false},
        {"signed out, pull request", Sign::out, Focus::pullRequest, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a new launch, so no review opened by the previous case is still
        // focused.
        restart();
        if (test.sign == Sign::in)
            signIn();
        else if (test.sign == Sign::waiting)
            account.setState(AccountStore::WaitingForBrowser{});
        else
            signOut();
        if (test.focus != Focus::none) {
            ASSERT_NE(focus(test.focus == Focus::local ? localReview() : pullRequestReview()), nullptr);
        }

        // The expected set is put together from the groups that apply and compared as a whole. An
        // item that is enabled without being listed fails the case just like one that is missing.
        // Retrying, comparing and analyzing a new revision are not listed, since these plain
        // reviews give them nothing to do.
        std::set<QString> want = always;
        if (test.sign == Sign::in)
            want.insert(signedIn.begin(), signedIn.end());
        if (test.focus != Focus::none)
            want.insert(reviewed.begin(), reviewed.end());
        if (test.cloneEnabled)
            want.insert(clone);
        EXPECT_EQ(enabledItems(), want);
    }
}

TEST_F(MenuCommands, WithoutAFocusedReviewThePickersShowTheirFirstChoices)
{
    signIn();
    EXPECT_FALSE(item(QStringLiteral("Focused"))->isEnabled());
    // A picker keeps a checked choice even while it is disabled, so the menu never shows the group
    // without a selection.
    EXPECT_TRUE(item(QStringLiteral("Focused"))->isChecked());
    EXPECT_TRUE(item(QStringLiteral("Unified"))->isChecked());
    EXPECT_FALSE(item(eligibleTitle)->isEnabled());
    // Without a review the title is "Show Inspector"; with one focused it starts as "Hide
    // Inspector".
    EXPECT_FALSE(item(QStringLiteral("Show Inspector"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Choose Clone for This Review…"))->isEnabled());
}

TEST_F(MenuCommands, TheReviewItemsFollowWhatTheFocusedReviewCanDo)
{
    signIn();
    Review review = localReview();
    // The ampersand is deliberate. Qt takes a single & in a menu text as the mark of an access
    // key, so the title has to double it to show the name unchanged.
    review.providerName = QStringLiteral("Git & Hub");
    review.providerURL = QUrl(QStringLiteral("https://example.com/acme/app/pull/7"));
    review.jobID = QStringLiteral("job-1");
    // The failed analysis together with a job id gives the retry something to act on, and the two
    // revisions below give the comparison its second side.
    review.analysis = {AnalysisStatus::Failed{QStringLiteral("timeout")}};
    review.revisionID = QStringLiteral("r2");
    review.revisions = {revision("r1", v1::JOB_STATE_COMPLETE), revision("r2", v1::JOB_STATE_PARTIAL)};
    ReviewSession *session = focus(review);
    ASSERT_NE(session, nullptr);

    EXPECT_TRUE(item(QStringLiteral("Retry Failed Blocks"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Compare Revisions…"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Analyze New Revision"))->isEnabled());
    // New commits arrive on the session that is already focused, and the item must become enabled
    // without the review being opened again.
    session->setNewCommits(NewCommits{2, QStringLiteral("abc"), {}});
    EXPECT_TRUE(item(QStringLiteral("Analyze New Revision"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Open on Git && Hub"))->isVisible()) << "the name is shown as it is";

    session->moveBlock(+1); // a.ts#2 has no judgment and cannot collapse
    EXPECT_FALSE(item(QStringLiteral("Expand or Collapse Block (E)"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Correct Classification…"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Keep Block Visible (V)"))->isEnabled());

    // The page goes: nothing is focused, and the provider item is gone rather than disabled.
    store().reviewStore().close(session);
    // From here on only the commands are asked, since the session was closed and its pointer must
    // not be used.
    EXPECT_EQ(commands().session(), nullptr);
    EXPECT_FALSE(item(QStringLiteral("Retry Failed Blocks"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Next Block (J)"))->isEnabled());
    // Index 3 is the Review menu, after File, View and Navigate. The loop replaces item(), which
    // would report a failure for a title that is rightly gone.
    for (QAction *action : commands().menus()[3].actions)
        EXPECT_FALSE(action->isVisible() && action->text().startsWith(QStringLiteral("Open on")));
}

TEST_F(MenuCommands, TheReviewMenuActsOnTheFocusedReview)
{
    signIn();
    ReviewSession *session = focus(localReview());
    ASSERT_NE(session, nullptr);

    item(QStringLiteral("Next Block (J)"))->trigger();
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#2"));
    item(QStringLiteral("Next File"))->trigger();
    EXPECT_EQ(session->selectedFileID(), QStringLiteral("b.ts"));
    // Going back by one block crosses the file boundary: from b.ts it lands on the last block of
    // a.ts.
    item(QStringLiteral("Previous Block (K)"))->trigger();
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#2"));
    item(QStringLiteral("Previous File"))->trigger();
    // The selection was on the second block of the first file, with no file before it. The command
    // then ends on that file's first block.
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#1"));

    item(QStringLiteral("Expand or Collapse Block (E)"))->trigger();
    EXPECT_TRUE(session->expanded().contains(QStringLiteral("a.ts#1")));
    item(QStringLiteral("Keep Block Visible (V)"))->trigger();
    EXPECT_TRUE(session->kept().contains(QStringLiteral("a.ts#1")));
    item(QStringLiteral("Mark File as Read (R)"))->trigger();
    item(QStringLiteral("Mark File as Read (R)"))->trigger();
    EXPECT_TRUE(session->readFiles().isEmpty()) << "chosen twice, the file is unread again";

    // The inspector is closed first, so the next command has to open it as well as choose the
    // block.
    session->setShowInspector(false);
    item(QStringLiteral("Classification Details"))->trigger();
    EXPECT_EQ(session->inspectedBlockID(), QStringLiteral("a.ts#1"));
    EXPECT_TRUE(session->showInspector());
    item(QStringLiteral("Hide Inspector"))->trigger();
    EXPECT_FALSE(session->showInspector());
    EXPECT_TRUE(item(QStringLiteral("Show Inspector"))->isEnabled());

    item(QStringLiteral("Correct Classification…"))->trigger();
    ASSERT_TRUE(session->correcting().has_value());
    EXPECT_EQ(session->correcting()->id, QStringLiteral("a.ts#1"));
    QSignalSpy compared(session, &ReviewSession::comparingChanged);
    item(QStringLiteral("Compare Revisions…"))->trigger();
    // Qt ignores trigger() on a disabled action, so no signal may arrive.
    EXPECT_EQ(compared.count(), 0) << "disabled with a single revision";

    item(QStringLiteral("Side by Side"))->trigger();
    EXPECT_EQ(session->layout(), DiffLayout::sideBySide);
    item(QStringLiteral("Full Diff"))->trigger();
    EXPECT_EQ(session->scope(), DiffScope::full);
    EXPECT_TRUE(item(QStringLiteral("Full Diff"))->isChecked());
    // In the full diff the command collapses; either title leaves the focused diff behind.
    item(QStringLiteral("Collapse Eligible Blocks"))->trigger();
    EXPECT_EQ(session->scope(), DiffScope::focused);
    // Block a.ts#1 was expanded earlier in this test, so the empty set shows that collapsing
    // cleared it and did not just change the scope.
    EXPECT_TRUE(session->expanded().isEmpty());
    EXPECT_TRUE(item(QStringLiteral("Focused"))->isChecked());
}

TEST_F(MenuCommands, RetryAsksTheServerAndWaitsWithTheItemDisabled)
{
    signIn();
    server.respond(Rpc::ReviewService::RetryJob, {});
    Review review = localReview();
    // The job id is what the request has to carry; it is compared with what the server received.
    review.jobID = QStringLiteral("job-9");
    review.analysis = {AnalysisStatus::Partial{}};
    ReviewSession *session = focus(review);
    // One pointer is kept for the whole test, as the same action is updated in place before,
    // during and after the request.
    QAction *retry = item(QStringLiteral("Retry Failed Blocks"));
    ASSERT_TRUE(retry->isEnabled());

    retry->trigger();
    // Busy is set within trigger() itself. The check runs before any event is processed, so a
    // second click could not slip in ahead of it.
    EXPECT_TRUE(session->serverBusy());
    EXPECT_FALSE(retry->isEnabled()) << "while the request is under way";
    ASSERT_TRUE(eventually([&] { return !session->serverBusy(); }));
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::RetryJob).value(0).job_id(), "job-9");
    // After the answer the analysis counts as running again. The session is no longer busy, yet
    // the item stays disabled because there is nothing failed left to retry.
    EXPECT_TRUE(session->review().analysis.is<AnalysisStatus::Running>());
    EXPECT_FALSE(retry->isEnabled());
}

TEST_F(MenuCommands, OpenRecentListsTheCurrentWorkspacesReviewsAndOpensOne)
{
    // Stored before the commands are first used. Two entries share w2 to show that order is kept,
    // and r4 has no workspace at all.
    storeJson(ReviewStore::recentKey, R"([{"id":"r1","title":"One","workspaceID":"w2"},
                                       {"id":"r2","title":"Two","workspaceID":"w2"},
                                       {"id":"r3","title":"Fix & ship","workspaceID":"w1"},
                                       {"id":"r4","title":"Four","workspaceID":null}])");
    const auto titles = [this] {
        QStringList shown;
        for (QAction *entry : commands().recentActions())
            shown.append(entry->text());
        return shown;
    };
    const struct {
        const char *name;
        std::optional<QString> workspace;
        QStringList want;
    } cases[] = {
        {"workspace w1", QStringLiteral("w1"), {QStringLiteral("Fix && ship")}},
        {"workspace w2", QStringLiteral("w2"), {QStringLiteral("One"), QStringLiteral("Two")}},
        {"an account without a workspace", std::nullopt, {QStringLiteral("Four")}},
        {"a workspace with none", QStringLiteral("w3"), {}},
    };
    for (const auto &test : cases) {
        account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"),
                                                 test.workspace, QStringLiteral("Acme")}});
        EXPECT_EQ(titles(), test.want) << test.name;
        // The submenu's item stays enabled even for w3, where the list is empty.
        EXPECT_TRUE(item(QStringLiteral("Open Recent"))->isEnabled()) << test.name;
    }

    // Back in w1 the list has the single entry r3, so the first action must ask for exactly that
    // id. The answer is left empty because only the request is checked.
    signIn(QStringLiteral("w1"));
    v1::GetReviewResponse answer;
    server.respond(Rpc::ReviewService::GetReview, answer);
    commands().recentActions().value(0)->trigger();
    ASSERT_TRUE(eventually([&] { return !server.requestsTo(Rpc::ReviewService::GetReview).isEmpty(); }));
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::GetReview).value(0).review_id(), "r3");
}

TEST_F(MenuCommands, FileItemsAskTheStore)
{
    signIn();
    QSignalSpy folders(&store().folderStore(), &FolderStore::folderChoiceRequested);
    item(QStringLiteral("New Review from Folder…"))->trigger();
    item(QStringLiteral("Add Local Folder…"))->trigger();
    ASSERT_EQ(folders.count(), 2);
    // Both items send the same signal and differ in its argument: true for a new review, false for
    // just adding the folder.
    EXPECT_EQ(folders[0][0].toBool(), true);
    EXPECT_EQ(folders[1][0].toBool(), false);

    QSignalSpy choices(&store().reviewStore(), &ReviewStore::pullRequestChoiceChanged);
    item(QStringLiteral("Open Pull Request…"))->trigger();
    item(QStringLiteral("Open Pull Request…"))->trigger();
    EXPECT_EQ(choices.count(), 2) << "every choice is a new request";
    ASSERT_TRUE(store().reviewStore().pullRequestChoice().has_value());
    // The choice starts blank, with neither a repository nor a pull request picked in advance.
    EXPECT_FALSE(store().reviewStore().pullRequestChoice()->repository.has_value());
    EXPECT_FALSE(store().reviewStore().pullRequestChoice()->pullRequest.has_value());

    item(QStringLiteral("Open Example Review"))->trigger();
    ASSERT_NE(commands().session(), nullptr);
    EXPECT_EQ(commands().session()->id(), exampleReviewID());
    EXPECT_FALSE(item(QStringLiteral("Choose Clone for This Review…"))->isEnabled()) << "the example is not local";

    // Opening the local review moves the focus away from the example, which is what enables the
    // clone item again.
    ReviewSession *local = focus(localReview());
    // QSignalSpy keeps signal arguments as QVariant, so the pointer type has to be known to Qt's
    // meta-type system before the spy records one.
    qRegisterMetaType<ReviewSession *>();
    QSignalSpy clones(&store().reviewStore(), &ReviewStore::cloneChoiceRequested);
    item(QStringLiteral("Choose Clone for This Review…"))->trigger();
    ASSERT_EQ(clones.count(), 1);
    EXPECT_EQ(clones[0][0].value<ReviewSession *>(), local);

    item(QStringLiteral("Hide Panel"))->trigger();
    EXPECT_FALSE(layout.panelShown());
    EXPECT_TRUE(item(QStringLiteral("Show Panel"))->isEnabled());
}

TEST_F(MenuCommands, NavigateOpensSearchInItsScopeAndNeverClosesIt)
{
    signIn();
    QSignalSpy searching(&navigation, &AppNavigation::searchingChanged);
    // "Search Everywhere" comes twice in a row. The second time it must leave the search open in
    // the same scope and not toggle it shut, so five triggers make four changes.
    const struct {
        const char *title;
        SearchScope scope;
    } cases[] = {
        {"Go to File…", SearchScope::files},
        {"Search Everywhere (Shift Shift)", SearchScope::all},
        {"Search Everywhere (Shift Shift)", SearchScope::all},
        {"Find Action…", SearchScope::actions},
        {"Go to Ticket…", SearchScope::tickets},
    };
    for (const auto &test : cases) {
        item(QString::fromUtf8(test.title))->trigger();
        EXPECT_EQ(navigation.searching(), test.scope) << test.title;
    }
    EXPECT_EQ(searching.count(), 4) << "choosing the open scope again changes nothing";
}

TEST_F(MenuCommands, ShortcutsUseCtrlForCommandAndAreUniqueInTheMenuBar)
{
    // Stands for the Mac's Control and Command together: Command becomes Ctrl and Control becomes
    // Meta, which the shortcut list writes as Meta+Ctrl+S.
    const QKeySequence ctrlMeta = QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_S);
    const struct {
        const char *title;
        QKeySequence keys;
    } cases[] = {
        {"New Review from Folder…", QKeySequence(QKeySequence::New)},
        {"Add Local Folder…", QKeySequence(QKeySequence::Open)},
        {"Open Pull Request…", QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N)},
        {"Open Example Review", QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_E)},
        {"Hide Panel", ctrlMeta},
        {"Next Block (J)", QKeySequence(Qt::Key_F7)},
        {"Previous Block (K)", QKeySequence(Qt::ShiftModifier | Qt::Key_F7)},
        {"Next File", QKeySequence(Qt::AltModifier | Qt::Key_Down)},
        {"Previous File", QKeySequence(Qt::AltModifier | Qt::Key_Up)},
        {"Classification Details", QKeySequence(Qt::ControlModifier | Qt::Key_I)},
        {"Search Everywhere (Shift Shift)", QKeySequence(Qt::ControlModifier | Qt::Key_K)},
        {"Quit Mirelo", QKeySequence(Qt::ControlModifier | Qt::Key_Q)},
    };
    for (const auto &test : cases)
        EXPECT_EQ(item(QString::fromUtf8(test.title))->shortcut(), test.keys) << test.title;

    // Covers all shortcuts of an action, not just its first. When a key is already in the map,
    // emplace() leaves the old entry and returns it, so the message can name both actions.
    std::map<QKeySequence, QString> seen;
    for (const MireloCommands::Menu &menu : commands().menus()) {
        for (QAction *action : menu.actions) {
            for (const QKeySequence &keys : action->shortcuts()) {
                const auto [where, added] = seen.emplace(keys, action->text());
                EXPECT_TRUE(added) << keys.toString().toStdString() << " is on both " << where->second.toStdString()
                                   << " and " << action->text().toStdString();
            }
        }
    }
    // Pins the number of distinct keys. Adding or dropping a shortcut means changing it, even
    // where the table above does not mention the item.
    EXPECT_EQ(seen.size(), 22u);
}

// Keys that GNOME, KDE, Xfce and the usual window managers take for workspaces, tiling, virtual
// terminals and their own launchers before any window sees them.
static bool desktopTakes(const QKeyCombination keys)
{
    // Qt can mark a key as coming from the keypad. That flag is removed, since the exact
    // comparisons below would otherwise miss the combination.
    const Qt::KeyboardModifiers mods = keys.keyboardModifiers() & ~Qt::KeypadModifier;
    const Qt::Key key = keys.key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    const bool function = key >= Qt::Key_F1 && key <= Qt::Key_F12;
    // True when both are held, whatever else is held with them, so Ctrl+Alt+Shift with an arrow
    // counts as well.
    const bool ctrlAlt = mods.testFlags(Qt::ControlModifier | Qt::AltModifier);
    // Alt with an arrow is not covered, which leaves Alt+Down and Alt+Up free for moving between
    // files.
    if (arrow && (ctrlAlt || mods.testFlag(Qt::MetaModifier)))
        return true; // workspaces (GNOME, Xfce, Cinnamon), tiling and desktops (GNOME, KDE, i3 with Super)
    // Ctrl and Alt alone are compared exactly, so F7 and Shift+F7 pass and can move between
    // blocks.
    if (function && (mods == Qt::ControlModifier || mods == Qt::AltModifier || ctrlAlt))
        return true; // KDE's desktops, the window menu and moves, the virtual terminals
    if (key == Qt::Key_Tab && (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return true;
    // An exact match on a few letters only: Ctrl+Alt+T is taken, while Ctrl+Alt+E for the example
    // review is not.
    return mods == (Qt::ControlModifier | Qt::AltModifier)
        && (key == Qt::Key_T || key == Qt::Key_L || key == Qt::Key_D || key == Qt::Key_Delete);
}

TEST_F(MenuCommands, NoShortcutIsAKeyTheDesktopTakesFirst)
{
    signIn();
    // Tries the function on two keys it must refuse. If it always returned false, the loop below
    // would pass without checking anything.
    ASSERT_TRUE(desktopTakes(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Down)) << "the table itself";
    ASSERT_TRUE(desktopTakes(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Up));
    for (const MireloCommands::Menu &menu : commands().menus()) {
        for (QAction *action : menu.actions) {
            for (const QKeySequence &keys : action->shortcuts()) {
                // A key sequence can consist of several strokes pressed one after another, so each
                // stroke is tested.
                for (int i = 0; i < keys.count(); ++i)
                    EXPECT_FALSE(desktopTakes(keys[i])) << action->text().toStdString() << " on "
                                                        << keys.toString().toStdString();
            }
        }
    }
}

TEST_F(MenuCommands, TheMenuBarShowsTheMenusAndOneShortcutsWindow)
{
    signIn();
    storeJson(ReviewStore::recentKey, R"([{"id":"r3","title":"Three","workspaceID":"w1"}])");
    QMainWindow window;
    installCommandMenus(window, commands());
    QStringList titles;
    for (QAction *menu : window.menuBar()->actions())
        titles.append(menu->text());
    // The ampersands mark the access keys. The order matters beyond looks, because another test
    // takes the Review menu by its index.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&View"), QStringLiteral("&Navigate"),
                                   QStringLiteral("&Review"), QStringLiteral("&Help")}));
    QMenu *recent = item(QStringLiteral("Open Recent"))->menu();
    ASSERT_NE(recent, nullptr);
    // The submenu is already filled although it has never been opened.
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("Three"));

    // The second trigger must reuse the window from the first, which is found as a child of the
    // main window.
    item(QStringLiteral("Keyboard Shortcuts"))->trigger();
    item(QStringLiteral("Keyboard Shortcuts"))->trigger();
    EXPECT_EQ(window.findChildren<KeyboardShortcutsView *>().size(), 1);
}

TEST_F(MenuCommands, CtrlQQuitsWhileASheetHoldsTheKeyboard)
{
    signIn();
    QMainWindow window;
    installCommandMenus(window, commands());
    window.setCentralWidget(new QLineEdit);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    // Qt delivers shortcuts only to the active window, so without this wait the key press could
    // come too early and do nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));
    QSignalSpy quits(&commands(), &MireloCommands::quitRequested);
    QTest::keyClick(window.centralWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1) << "from the main window";

    // Declared after its parent window, so it is destroyed first. The other way round the window
    // would try to delete a child that lives on the stack.
    QDialog sheet(&window);
    // A window-modal sheet blocks its parent, and the menu bar sits in that parent. Quitting
    // therefore has to work by a route that the block does not cut off.
    sheet.setWindowModality(Qt::WindowModal);
    auto *field = new QLineEdit(&sheet);
    (new QVBoxLayout(&sheet))->addWidget(field);
    sheet.open();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, int(eventLimit.count())));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Q);
    EXPECT_EQ(field->text(), QStringLiteral("q"));
    EXPECT_EQ(quits.count(), 1) << "a plain q is typed";
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    // The count goes up by exactly one, so the quit request is not sent twice when both windows
    // are open. The field still holds only the earlier q.
    EXPECT_EQ(quits.count(), 2) << "from the sheet";
    EXPECT_EQ(field->text(), QStringLiteral("q"));
}

TEST_F(MenuCommands, MenusUseTheInterfaceFontAndSetTheirHeadingsApartFromTheEdge)
{
    signIn();
    QMainWindow window;
    installCommandMenus(window, commands());
    const QFont interface = MireloFont::regular13();
    EXPECT_EQ(window.menuBar()->font().family(), interface.family());
    QMenu *view = nullptr;
    for (QAction *entry : window.menuBar()->actions()) {
        SCOPED_TRACE(entry->text().toStdString());
        ASSERT_NE(entry->menu(), nullptr);
        EXPECT_EQ(entry->menu()->font().family(), interface.family());
        EXPECT_EQ(entry->menu()->font().pixelSize(), interface.pixelSize());
        if (entry->text() == QStringLiteral("&View"))
            view = entry->menu();
    }
    ASSERT_NE(view, nullptr);
    // The submenu is checked on its own, since the loop reaches only the menus directly on the
    // bar.
    ASSERT_EQ(item(QStringLiteral("Open Recent"))->menu()->font().family(), interface.family());

    // The first item of the View menu is its "Scope" heading: the text keeps clear of the top edge.
    QAction *scope = view->actions().first();
    ASSERT_EQ(scope->text(), QStringLiteral("Scope"));
    // The menu has to be laid out before its picture and the heading's rectangle mean anything.
    view->popup(QPoint(0, 0));
    const QImage picture = view->grab().toImage();
    const QRect heading = view->actionGeometry(scope);
    // The background is sampled at the right end of the heading, at half height, where its short
    // text does not reach.
    const QColor background = picture.pixelColor(heading.right() - 2, heading.center().y());
    int firstInked = -1;
    // Scans downwards from row 1 and stops at the first row with ink. Only the strip from 2 to 60
    // pixels from the left is read, where the text begins. If nothing is found, the result stays
    // -1.
    for (int y = 1; y < heading.bottom() && firstInked < 0; ++y) {
        for (int x = heading.left() + 2; x < heading.left() + 60; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Lightness runs from 0 to 255, so a difference above 60 picks out the strokes of the
            // letters and passes over faint shading.
            if (std::abs(pixel.lightness() - background.lightness()) > 60) {
                firstInked = y;
                break;
            }
        }
    }
    ASSERT_GT(firstInked, 0) << "the heading shows";
    // Row 8 or lower passes. A result of 3, for example, would mean that the heading sticks to the
    // top edge of the menu.
    EXPECT_GE(firstInked, 8) << "the heading's text starts " << firstInked << " pixels below the menu's edge";
    view->hide();
}

} // namespace
