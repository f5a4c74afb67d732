/*
 * Builds a flat list of rows, each pairing display text with a closure that runs when the row is
 * opened. `actionResults` calls the helpers in the order the rows appear, and most rows are made
 * by `action`, which derives the id from the title. The closures hold QPointers to the stores and
 * test them when run, because a row can outlive the object it acts on. Layout, theme and
 * appearance commands work by writing to `UserDefaults`; switching workspace and signing out are
 * coroutines that outlive the click that starts them.
 */
#include "search/ActionResults.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "core/UserDefaults.h"
#include "search/ResultTexts.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "shell/ServerReviews.h"
#include "ui/KeyText.h"
#include "ui/ThemeChoice.h"

#include <QJsonObject>

namespace {

using I = SidebarItem;

// The appearance key is also read back below to mark the current row; the theme key is only
// written here.
constexpr auto themeKey = "theme";
constexpr auto appearanceKey = "appearance";

// The title doubles as the identity, so titles must be unique among these rows: "Add Agent" gets
// the id "action:Add Agent".
SearchResult action(QString title, const char *symbol, QString hint, QString keywords, std::function<void()> open)
{
    // Initialisers in braces run in the order written, so the id copies the title before `.title`
    // moves it away. Reading it after the move would build the id from a moved-from string.
    return {
        .id = QStringLiteral("action:") + title,
        .mark = {SearchResult::Mark::Symbol{QString::fromLatin1(symbol)}},
        .title = std::move(title),
        .detail = {},
        .chip = std::nullopt,
        .hint = std::move(hint),
        .keywords = std::move(keywords),
        .open = std::move(open),
    };
}

// A row that only selects a sidebar page. It has no key hint, and its keywords stay empty unless
// the page should be found by words outside its title, such as "jira linear".
SearchResult pageAction(const SearchStores &stores, const char *title, const char *symbol, I item,
                        const char *keywords = "")
{
    return action(QString::fromUtf8(title), symbol, {}, QString::fromUtf8(keywords),
                  selecting(stores.navigation, std::move(item)));
}

// The closure keeps a guarded pointer to the app store and no reference to `stores`, which
// therefore need not outlive the building of the list.
std::function<void()> onApp(const SearchStores &stores, std::function<void(AppStore &)> command)
{
    return [app = QPointer<AppStore>(&stores.app), command = std::move(command)] {
        if (app)
            command(*app);
    };
}

// Takes the settings from the stored values at each run, so a change starts from the current
// layout and not from the one at build time.
std::function<void()> withLayout(const SearchStores &stores, std::function<void(LayoutSettings &)> change)
{
    return [defaults = QPointer<UserDefaults>(&stores.defaults), change = std::move(change)] {
        if (!defaults)
            return;
        // The window's own layout settings follow the stored values.
        LayoutSettings layout(*defaults);
        // `layout` dies at the end of this call, so a change lasts only through what its setters
        // store.
        change(layout);
    };
}

void addCatalogue(std::vector<SearchResult> &results, const SearchStores &stores)
{
    // "Add Local Folder…" below runs the same chooser; the flag, true here and false there, is all
    // that separates the two commands.
    results.push_back(action(QStringLiteral("New Review from Folder…"), "plus.square", keyText(QKeySequence::New), {},
                             onApp(stores, [](AppStore &app) { app.folderStore().chooseFolders(true); })));
    results.push_back(action(QStringLiteral("Open Pull Request…"), "arrow.triangle.pull", keyText(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N), {},
                             [navigation = QPointer<AppNavigation>(&stores.navigation)] {
                                 if (navigation)
                                     navigation->setPullRequestChoice(PullRequestChoice{});
                             }));
    results.push_back(action(QStringLiteral("Add Local Folder…"), "folder.badge.plus", keyText(QKeySequence::Open), {},
                             onApp(stores, [](AppStore &app) { app.folderStore().chooseFolders(false); })));
    results.push_back(action(QStringLiteral("Open Example Review"), "doc.text.magnifyingglass", keyText(Qt::ControlModifier | Qt::AltModifier | Qt::Key_E),
                             {}, onApp(stores, [](AppStore &app) { app.reviewStore().openExample(); })));
    // Read once for the title, while the command toggles the value it finds when run. If the panel
    // gets hidden after the list is built, the row "Hide the Panel" shows it again.
    const bool panelShown = LayoutSettings(stores.defaults).panelShown();
    // The id changes along with the title; the keywords are the same in both states, so either
    // wording is found by "sidebar".
    results.push_back(action(panelShown ? QStringLiteral("Hide the Panel") : QStringLiteral("Show the Panel"),
                             "sidebar.left", keyText(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_S), QStringLiteral("sidebar tool window"),
                             withLayout(stores, [](LayoutSettings &layout) {
                                 layout.setPanelShown(!layout.panelShown());
                             })));
    results.push_back(pageAction(stores, "All Reviews", "list.bullet", I{I::AllReviews{}}));
    results.push_back(pageAction(stores, "Work Connections", "link", I{I::WorkConnections{}}, "jira linear"));
    results.push_back(pageAction(stores, "Automations", "bolt.badge.clock", I{I::Automations{}}));
    results.push_back(pageAction(stores, "Add Repositories", "plus", I{I::AddRepositories{}}));
    results.push_back(pageAction(stores, "Repositories Settings", "folder", I{I::Repositories{}}));
    results.push_back(pageAction(stores, "Add Agent", "plus", I{I::AddAgent{}}));
    results.push_back(pageAction(stores, "Agent Settings", "terminal", I{I::AgentSettings{}}));
    results.push_back(pageAction(stores, "Add a Knowledge Base", "plus", I{I::AddKnowledge{}}));
    results.push_back(pageAction(stores, "Knowledge Base Settings", "book", I{I::Knowledge{}}));
    results.push_back(pageAction(stores, "Members", "person.2", I{I::Members{}}));
    results.push_back(pageAction(stores, "Repository Access", "lock", I{I::Access{}}));
    results.push_back(pageAction(stores, "Connections", "link", I{I::Connections{}}, "github gitlab bitbucket"));
    // Without a settings callback the row is left out, as it would have nothing to run.
    if (stores.openSettings)
        results.push_back(action(QStringLiteral("Settings…"), "gearshape", keyText(settingsKeys),
                                 QStringLiteral("preferences"), stores.openSettings));
    results.push_back(action(QStringLiteral("Keyboard Shortcuts"), "keyboard", {}, {},
                             [navigation = QPointer<AppNavigation>(&stores.navigation)] {
                                 if (navigation)
                                     emit navigation->keyboardShortcutsRequested();
                             }));
}

// The word that finds an area's row besides its title.
QString areaKeyword(SidebarArea area)
{
    // There is no default case, so the compiler can warn when an area is added without a word
    // here.
    switch (area) {
    case SidebarArea::now: return QStringLiteral("Now");
    case SidebarArea::work: return QStringLiteral("Work");
    case SidebarArea::repositories: return QStringLiteral("Repos");
    case SidebarArea::agents: return QStringLiteral("Agents");
    case SidebarArea::knowledge: return QStringLiteral("Knowledge");
    case SidebarArea::reviews: return QStringLiteral("Reviews");
    }
    return {};
}

// Choosing an area also shows the panel, since a new area in a hidden panel would change nothing
// on screen.
SearchResult areaResult(const SearchStores &stores, SidebarArea area)
{
    SearchResult result = action(QStringLiteral("Show ") + title(area), "", {},
                                 QStringLiteral("area tool window ") + areaKeyword(area),
                                 withLayout(stores, [area](LayoutSettings &layout) {
                                     layout.setArea(area);
                                     layout.setPanelShown(true);
                                 }));
    // Replaces the empty symbol given to `action` above.
    result.mark = {SearchResult::Mark::Symbol{symbolName(area)}};
    return result;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references would dangle after the first suspension.
QCoro::Task<> switchWorkspace(QPointer<AccountStore> account, QPointer<AppNavigation> navigation, Workspace workspace)
{
    if (!account)
        co_return;
    auto switching = account->workspaces().switchWorkspace(std::move(workspace));
    // The navigation may be destroyed during the wait, so it is tested only afterwards. A failure
    // with no navigation left is dropped silently, and success needs no message.
    const std::expected<void, ServerError> switched = co_await std::move(switching);
    if (!switched && navigation)
        navigation->setErrorMessage(switched.error().message);
}

// Built without `action` because the id must come from the workspace: two workspaces both named
// "Team" would otherwise share one id. The mark also needs the name and id instead of a symbol.
SearchResult workspaceResult(const SearchStores &stores, const Workspace &workspace)
{
    return {
        .id = QStringLiteral("action:workspace:") + workspace.id,
        .mark = {SearchResult::Mark::Workspace{workspace.name, workspace.id}},
        .title = QStringLiteral("Switch to ") + workspace.name,
        .detail = {},
        .chip = std::nullopt,
        .hint = QStringLiteral("Workspace"),
        .keywords = {},
        .open = [account = QPointer<AccountStore>(&stores.account),
                 navigation = QPointer<AppNavigation>(&stores.navigation), workspace] {
            // The returned task is dropped. A QCoro task starts at once and keeps running without
            // its handle.
            switchWorkspace(account, navigation, workspace);
        },
    };
}

// Adds nothing while no account is present. With workspaces A, B and C and the account in B, the
// rows are A and C.
void addWorkspaces(std::vector<SearchResult> &results, const SearchStores &stores)
{
    const Account *account = stores.account.account();
    if (!account)
        return;
    for (const Workspace &workspace : stores.account.workspaces().list()) {
        if (workspace.id != account->workspaceID)
            results.push_back(workspaceResult(stores, workspace));
    }
}

// `key` is kept as a bare pointer, so it must outlive the row, as a string literal does; `value`
// is owned by the closure.
std::function<void()> storing(const SearchStores &stores, const char *key, QString value)
{
    return [defaults = QPointer<UserDefaults>(&stores.defaults), key, value = std::move(value)] {
        if (defaults)
            defaults->setValue(QString::fromLatin1(key), value);
    };
}

SearchResult themeResult(const SearchStores &stores, const ColorTheme &theme)
{
    // The mark follows the theme in use, not the stored id. Opening the row only stores the new
    // id.
    const bool current = theme.id == ThemeChoice::shared().theme().id;
    return action(QStringLiteral("Theme: ") + theme.name, "paintpalette",
                  current ? QStringLiteral("Current") : QString(), QStringLiteral("colors appearance"),
                  storing(stores, themeKey, theme.id));
}

void addAppearances(std::vector<SearchResult> &results, const SearchStores &stores)
{
    struct Appearance
    {
        const char *value;
        const char *name;
        const char *symbol;
    };
    // `value` is what gets stored and compared, so changing one would leave earlier choices
    // unmatched; `name` is only shown.
    static constexpr Appearance appearances[] = {
        {"system", "Follow the system", "circle.lefthalf.filled"},
        {"light", "Light", "sun.max"},
        {"dark", "Dark", "moon"},
    };
    // With nothing stored, "system" marks "Follow the system" as current. A stored value outside
    // the table marks no row.
    const QString stored = stores.defaults.stringValue(QString::fromLatin1(appearanceKey), QStringLiteral("system"));
    for (const Appearance &appearance : appearances) {
        const QString value = QString::fromLatin1(appearance.value);
        results.push_back(action(QStringLiteral("Appearance: ") + QString::fromLatin1(appearance.name),
                                 appearance.symbol, stored == value ? QStringLiteral("Current") : QString(),
                                 QStringLiteral("dark light mode"), storing(stores, appearanceKey, value)));
    }
}

QCoro::Task<> signOut(QPointer<AccountStore> account, QPointer<AppStore> app)
{
    if (!account)
        co_return;
    // The server forgets the session when it can; this computer forgets it in any case.
    auto telling = account->webRequest(QStringLiteral("sign-out"), QStringLiteral("api/auth"), {}, QJsonObject{});
    // The outcome is not looked at, so a failed request still leads to the local sign-out, which
    // waits until the request has ended.
    co_await std::move(telling);
    // The account store may have been destroyed during the wait, so the check above no longer
    // holds.
    if (!account)
        co_return;
    account->signOut();
    // A missing app store skips only the closing of the server's reviews; the account is signed
    // out by then.
    if (app)
        closeServerReviews(*app);
}

} // namespace

std::vector<SearchResult> actionResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    addCatalogue(results, stores);
    for (SidebarArea area : allSidebarAreas)
        results.push_back(areaResult(stores, area));
    addWorkspaces(results, stores);
    for (const ColorTheme *theme : ColorTheme::all())
        results.push_back(themeResult(stores, *theme));
    addAppearances(results, stores);
    // Both pointers are copied into the coroutine, so the row may vanish while the sign-out is
    // still running.
    results.push_back(action(QStringLiteral("Sign Out"), "rectangle.portrait.and.arrow.right", {}, {},
                             [account = QPointer<AccountStore>(&stores.account), app = QPointer<AppStore>(&stores.app)] {
                                 signOut(account, app);
                             }));
    return results;
}
