// The Actions scope: the fixed commands, the sidebar areas, the other workspaces, the themes, the
// appearances and "Sign Out", with what each does when chosen.
#include "SearchSourcesFixture.h"

#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "shell/LayoutSettings.h"
#include "support/Eventually.h"
#include "support/FakeWebApi.h"
#include "support/ReviewBuilder.h"
#include "ui/ColorTheme.h"
#include "ui/Symbols.h"
#include "ui/ThemeChoice.h"

#include <QSignalSpy>

namespace {

// Keeps the order of the results, so comparing against a list checks the sequence as well as the
// content.
QStringList titlesOf(const std::vector<SearchResult> &results)
{
    QStringList titles;
    for (const SearchResult &result : results)
        titles.append(result.title);
    return titles;
}

} // namespace

// Adds a theme choice and a view of the layout settings to the search fixture. The sources are
// given neither; the tests run a row's open() and then read the effect back through these two
// objects or through defaults.
class ActionResults : public SearchSourcesFixture
{
protected:
    ActionResults() { ThemeChoice::install(&themes); }
    // The installed pointer is cleared while themes is still alive, since members are destroyed
    // after this body.
    ~ActionResults() override { ThemeChoice::install(nullptr); }

    // Titles of the rows marked as in force, one theme and one appearance in these tests. The list
    // is built anew on each call, so it reflects changes made by an earlier open().
    QStringList current() const
    {
        QStringList titles;
        for (const SearchResult &result : results(SearchScope::actions)) {
            if (result.hint == "Current")
                titles.append(result.title);
        }
        return titles;
    }

    ThemeChoice themes{&defaults};
    LayoutSettings layout{defaults};
};

TEST_F(ActionResults, TheListHoldsTheCommandsAreasThemesAndAppearancesAndEndsWithSignOut)
{
    const std::vector<SearchResult> found = results(SearchScope::actions);
    QStringList expected{"New Review from Folder…", "Open Pull Request…", "Add Local Folder…", "Open Example Review",
                         "Hide the Panel", "All Reviews", "Work Connections", "Automations", "Add Repositories",
                         "Repositories Settings", "Add Agent", "Agent Settings", "Add a Knowledge Base",
                         "Knowledge Base Settings", "Members", "Repository Access", "Connections",
                         "Keyboard Shortcuts", "Show In progress", "Show Work", "Show Repositories", "Show Agents",
                         "Show Knowledge base", "Show Reviews"};
    // Theme rows are taken from the kit's own list, so a new theme needs no edit here, whereas a
    // new command does.
    for (const ColorTheme *theme : ColorTheme::all())
        expected.append("Theme: " + theme->name);
    expected += {"Appearance: Follow the system", "Appearance: Light", "Appearance: Dark", "Sign Out"};
    EXPECT_EQ(titlesOf(found), expected) << "no settings window, no \"Settings…\"";
    for (const SearchResult &result : found) {
        // The id is built from the title, which is how the other tests address a row. Renaming a
        // command therefore changes its id as well; workspace rows use the workspace id instead.
        EXPECT_EQ(result.id, "action:" + result.title);
        EXPECT_EQ(result.detail, "");
        EXPECT_EQ(result.chip, std::nullopt);
    }
    // These positions follow the list above: 4 is "Hide the Panel" and 22 is "Show Knowledge
    // base". Inserting a command earlier shifts them.
    EXPECT_EQ(found[0].hint, "Ctrl+N");
    EXPECT_EQ(found[1].hint, "Ctrl+Shift+N");
    EXPECT_EQ(found[3].hint, "Ctrl+Alt+E");
    EXPECT_EQ(found[4].hint, "Meta+Ctrl+S");
    EXPECT_EQ(found[4].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"sidebar.left"}});
    EXPECT_EQ(found[22].keywords, "area tool window Knowledge");
    EXPECT_EQ(found[22].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"book"}});

    int settings = 0;
    // The fixture's own sources pass an empty callback for the settings window and so get no such
    // row. Here a callback is supplied, and the row turns up at 17, the place "Keyboard Shortcuts"
    // has in the list without it.
    SearchSources withSettings{
        SearchStores{navigation, app, account, store, agents, tabs, work, pins, defaults, [&settings] { ++settings; }}};
    const std::vector<SearchResult> offered = withSettings.results(SearchScope::actions);
    ASSERT_EQ(offered[17].title, "Settings…");
    EXPECT_EQ(offered[17].hint, "Ctrl+,");
    EXPECT_EQ(offered[17].keywords, "preferences");
    offered[17].open();
    EXPECT_EQ(settings, 1);
}

TEST_F(ActionResults, EveryMarkIsASymbolTheKitDraws)
{
    std::vector<SearchResult> all;
    // The scopes are listed by hand, so a new one is covered once it is added here.
    for (SearchScope scope : {SearchScope::tickets, SearchScope::reviews, SearchScope::files,
                              SearchScope::repositories, SearchScope::agents, SearchScope::knowledge,
                              SearchScope::actions})
        std::ranges::move(results(scope), std::back_inserter(all));
    for (const SearchResult &result : all) {
        // Marks of another kind, such as a workspace's, hold no symbol name and are passed over.
        if (const auto *symbol = std::get_if<SearchResult::Mark::Symbol>(&result.mark.value)) {
            EXPECT_TRUE(hasSymbol(symbol->name)) << result.title.toStdString() << ": " << symbol->name.toStdString();
        }
    }
}

TEST_F(ActionResults, PageCommandsShowTheirPage)
{
    using I = SidebarItem;
    const struct
    {
        const char *title;
        SidebarItem shows;
    } cases[] = {
        {"All Reviews", {I::AllReviews{}}},           {"Work Connections", {I::WorkConnections{}}},
        {"Automations", {I::Automations{}}},          {"Add Repositories", {I::AddRepositories{}}},
        {"Repositories Settings", {I::Repositories{}}}, {"Add Agent", {I::AddAgent{}}},
        {"Agent Settings", {I::AgentSettings{}}},     {"Add a Knowledge Base", {I::AddKnowledge{}}},
        {"Knowledge Base Settings", {I::Knowledge{}}}, {"Members", {I::Members{}}},
        {"Repository Access", {I::Access{}}},         {"Connections", {I::Connections{}}},
        {"Open Example Review", {I::Review{exampleReviewID()}}},
    };
    for (const auto &[title, shows] : cases) {
        // Cleared before each command, so that one which does nothing cannot pass on the selection
        // left by the row before it.
        navigation.setSelection(std::nullopt);
        open(SearchScope::actions, QStringLiteral("action:") + QString::fromUtf8(title));
        EXPECT_EQ(navigation.selection(), shows) << title;
    }
}

TEST_F(ActionResults, CommandsThatAskTheWindowRaiseTheirSheetOrWindow)
{
    // Both folder commands emit the same signal, and its first argument tells them apart: true
    // when the folder is wanted for a review, false when it is just added.
    QSignalSpy chooser(&app.folderStore(), &FolderStore::folderChoiceRequested);
    open(SearchScope::actions, "action:New Review from Folder…");
    open(SearchScope::actions, "action:Add Local Folder…");
    // Stops the test here if a signal is missing, because the next lines index both entries.
    ASSERT_EQ(chooser.size(), 2);
    EXPECT_TRUE(chooser[0][0].toBool()) << "for a review";
    EXPECT_FALSE(chooser[1][0].toBool());

    open(SearchScope::actions, "action:Open Pull Request…");
    // The command asks for the sheet with nothing filled in: neither a repository nor a pull
    // request is preselected.
    ASSERT_TRUE(navigation.pullRequestChoice());
    EXPECT_FALSE(navigation.pullRequestChoice()->repository);
    EXPECT_FALSE(navigation.pullRequestChoice()->pullRequest);

    QSignalSpy shortcuts(&navigation, &AppNavigation::keyboardShortcutsRequested);
    open(SearchScope::actions, "action:Keyboard Shortcuts");
    EXPECT_EQ(shortcuts.size(), 1);
}

TEST_F(ActionResults, LayoutThemeAndAppearanceRowsNameWhatIsInForceAndChangeIt)
{
    // The state before anything is chosen, which the last check of this test compares against
    // after one theme and one appearance were picked.
    EXPECT_EQ(current(), (QStringList{"Theme: Islands", "Appearance: Follow the system"}));

    open(SearchScope::actions, "action:Hide the Panel");
    EXPECT_FALSE(layout.panelShown());
    // The row's title, and with it the id, now reads "Show the Panel" because the panel was just
    // hidden. The result is copied since the reference points into a list that the next lookup
    // replaces.
    const SearchResult toggle = result(SearchScope::actions, "action:Show the Panel");
    // Changes the panel after the row was fetched. A row that had stored "show" as its action
    // would leave the panel shown; reading the value when it runs hides it.
    layout.setPanelShown(true);
    toggle.open();
    EXPECT_FALSE(layout.panelShown()) << "the toggle inverts the value of the moment it runs";

    // The panel is hidden at this point, so the check below proves that choosing an area brings it
    // back.
    open(SearchScope::actions, "action:Show Agents");
    EXPECT_EQ(layout.area(), SidebarArea::agents);
    EXPECT_TRUE(layout.panelShown()) << "showing an area shows the panel";

    // The last theme in the list has to differ from "Islands", the one in force so far, for the
    // change to prove anything.
    const ColorTheme *other = ColorTheme::all().back();
    open(SearchScope::actions, "action:Theme: " + other->name);
    EXPECT_EQ(themes.theme().id, other->id);
    open(SearchScope::actions, "action:Appearance: Dark");
    EXPECT_EQ(defaults.stringValue("appearance"), "dark");
    EXPECT_EQ(current(), (QStringList{"Theme: " + other->name, "Appearance: Dark"}));
}

TEST_F(ActionResults, SignOutEndsTheSessionAndClosesOnlyTheServersReviews)
{
    Review local = makeReview({});
    Review remote = makeReview({});
    // A remote id is what makes this review the server's; the other one has none and must survive
    // the sign-out.
    remote.remoteID = QStringLiteral("server-1");
    app.reviewStore().open(local, false);
    app.reviewStore().open(remote, false);

    open(SearchScope::actions, "action:Sign Out");
    // Signing out finishes asynchronously, so the state is polled. The session count below is read
    // after the account has reached SignedOut.
    ASSERT_TRUE(eventually([this] { return std::holds_alternative<AccountStore::SignedOut>(account.state()); }))
        << "the server's refusal does not keep the account signed in";
    ASSERT_EQ(app.reviewStore().sessions().size(), 1);
    EXPECT_EQ(app.reviewStore().sessions().first()->id(), local.id);

    EXPECT_EQ(titlesOf(results(SearchScope::actions)).last(), "Sign Out") << "still offered when signed out";
}

TEST_F(ActionResults, OtherWorkspacesCanBeSwitchedToAndARefusalIsShown)
{
    FakeWebApi web(server);
    const QString ada = QStringLiteral("ada@example.com");
    web.addPerson({QStringLiteral("Ada"), ada});
    const QString acme = web.addWorkspace(QStringLiteral("Acme"), {ada});
    const QString globex = web.addWorkspace(QStringLiteral("Globex"), {ada});
    const QString initech = web.addWorkspace(QStringLiteral("Initech"), {ada});
    // The session goes into the keyring before any request, so that the loading and the switching
    // below act as this member.
    keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(ada).toUtf8());
    // Acme is the current workspace, which is why it has no row among the ones to switch to.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, acme, QStringLiteral("Acme")}});
    runTask(account.workspaces().loadWorkspaces());

    const std::vector<SearchResult> found = results(SearchScope::actions);
    std::vector<SearchResult> workspaces;
    std::ranges::copy_if(found, std::back_inserter(workspaces),
                         [](const SearchResult &result) { return result.hint == "Workspace"; });
    // The id carries the workspace's id and not its name, so two workspaces of the same name would
    // still have distinct rows.
    EXPECT_EQ(shown(workspaces), (std::vector<Shown>{{"action:workspace:" + globex, "Switch to Globex", "", std::nullopt, "Workspace"},
                                                     {"action:workspace:" + initech, "Switch to Initech", "", std::nullopt, "Workspace"}}));
    EXPECT_EQ(workspaces[0].mark, (SearchResult::Mark{SearchResult::Mark::Workspace{"Globex", globex}}));

    // Membership ends on the server after the list was loaded, so the row is still there and
    // choosing it gets refused.
    web.removeMember(initech, ada);
    workspaces[1].open();
    ASSERT_TRUE(eventually([this] { return navigation.errorMessage().has_value(); }));
    // A refused switch reports an error and leaves the account in the workspace it had.
    EXPECT_EQ(account.account()->workspaceID, acme);

    workspaces[0].open();
    // Tests that there is an account before reading its workspace, as the poll may run while the
    // switch is still under way.
    ASSERT_TRUE(eventually([&] { return account.account() && account.account()->workspaceID == globex; }));

    // The workspaces loaded earlier stay in use; just the current one is removed, so Acme, left
    // out before, must now appear exactly once.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, std::nullopt, std::nullopt}});
    EXPECT_EQ(std::ranges::count(titlesOf(results(SearchScope::actions)), QStringLiteral("Switch to Acme")), 1)
        << "without a current workspace every workspace has a row";
}
