// What the add-repositories page and its cards say: the provider buttons in every connection state,
// the outcome of an addition for each mix of new and known repositories, and the import's progress.
#include "repositories/AddRepositoriesTexts.h"

#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// The two states are set independently, so a row can pair a connection that needs action with an
// account that is already linked. The id is the same for each connection, and no expectation below
// mentions it.
v1::Connection connectionIn(v1::Provider provider, v1::ConnectionState state, v1::LinkState link)
{
    v1::Connection connection;
    connection.set_provider(provider);
    connection.set_id("c1");
    connection.set_state(state);
    connection.set_link_state(link);
    return connection;
}

// Each name becomes the last part of a path under the home directory, and that last part is what
// the titles are expected to show: "web" gives "web added". Nothing is created on disk here, the
// folders are paths alone.
QList<LocalFolder> foldersNamed(std::initializer_list<const char *> names)
{
    QList<LocalFolder> folders;
    for (const char *name : names)
        folders.append(LocalFolder::fromPath(QDir::homePath() + QStringLiteral("/src/") + QString::fromUtf8(name)));
    return folders;
}

// The folder is fixed to "~/src", which the expected descriptions quote. A true isRepository means
// the chosen folder is itself the repository, and its description then leaves out the sentence
// that counts what was found.
FolderAddition additionOf(bool isRepository, std::initializer_list<const char *> added,
                          std::initializer_list<const char *> existing)
{
    FolderAddition addition;
    addition.folder = QStringLiteral("~/src");
    addition.isRepository = isRepository;
    addition.added = foldersNamed(added);
    addition.existing = foldersNamed(existing);
    return addition;
}

// AdditionTexts::description() takes the pinned folders as a set of paths, so their order and any
// duplicates do not matter.
QSet<QString> pathsOf(const QList<LocalFolder> &folders)
{
    QSet<QString> paths;
    for (const LocalFolder &folder : folders)
        paths.insert(folder.path());
    return paths;
}

// Every folder of the addition pinned, as a workspace with room for them all pins them.
QSet<QString> allPinned(const FolderAddition &addition)
{
    // Known folders count as well as new ones. With both lists in the set, the description closes
    // with the plain sidebar sentence and does not mention the repositories page.
    return pathsOf(addition.added + addition.existing);
}

} // namespace

// The state of the connection is decided first, and the link of the user's own account matters
// only once the connection is connected. Each row is checked twice: with no flow waiting for all
// its texts and flags, then with a flow waiting for the disabled button.
TEST(ProviderButtonLook, FollowsTheConnectionAndItsLink)
{
    struct Case
    {
        const char *name;
        v1::Provider provider;
        // Empty stands for a provider with no connection at all, which must read the same as one
        // that is unavailable.
        std::optional<v1::Connection> connection;
        const char *label;
        const char *help;
        bool enabled;
        bool linked;
        // Tells a button that connects the provider to the workspace from one that links the
        // user's account. It is compared just for enabled rows, so its value in a disabled row has
        // no effect.
        bool connects;
    };
    // The link defaults to not linked, so the rows that name a state alone also cover a user
    // without a linked account.
    const auto in = [](v1::ConnectionState state, v1::LinkState link = v1::LINK_STATE_NOT_LINKED) {
        return connectionIn(v1::PROVIDER_GITHUB, state, link);
    };
    // A state or provider outside the known values must fall back to the unavailable text, not to
    // an enabled button. The "action required" row is linked on purpose: the broken connection
    // wins, so the button is disabled and does not report the account as linked. A link to renew
    // reads like a missing link, because the user takes the same step for both.
    const Case cases[] = {
        {"no connection", v1::PROVIDER_GITHUB, std::nullopt, "Link GitHub…", "GitHub is unavailable on this Mirelo server.",
         false, false, false},
        {"unspecified", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_UNSPECIFIED), "Link GitHub…",
         "GitHub is unavailable on this Mirelo server.", false, false, false},
        {"unavailable", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_UNAVAILABLE), "Link GitHub…",
         "GitHub is unavailable on this Mirelo server.", false, false, false},
        {"unknown state", v1::PROVIDER_GITHUB, in(v1::ConnectionState(17)), "Link GitHub…",
         "GitHub is unavailable on this Mirelo server.", false, false, false},
        {"not connected", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_NOT_CONNECTED), "Link GitHub…",
         "Connect GitHub to this workspace.", true, false, true},
        {"linked", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED), "GitHub Linked",
         "Your GitHub account is linked.", false, true, false},
        {"not linked", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_CONNECTED), "Link GitHub…",
         "Link your own GitHub account.", true, false, false},
        {"link to renew", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED),
         "Link GitHub…", "Link your own GitHub account.", true, false, false},
        {"action required", v1::PROVIDER_GITHUB, in(v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED),
         "Link GitHub…", "GitHub needs to be connected again. See Connections.", false, false, false},
        {"unspecified provider", v1::PROVIDER_UNSPECIFIED, std::nullopt, "Link Provider…",
         "Provider is unavailable on this Mirelo server.", false, false, false},
        {"unknown provider", v1::Provider(42), std::nullopt, "Link Provider…",
         "Provider is unavailable on this Mirelo server.", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // False means that no flow is waiting for the browser, so the look depends on the provider
        // and its connection alone.
        const ProviderButtonLook look = providerButtonLook(c.provider, c.connection, false);
        EXPECT_EQ(look.label, QString::fromUtf8(c.label));
        EXPECT_EQ(look.help, QString::fromUtf8(c.help));
        EXPECT_EQ(look.enabled, c.enabled);
        EXPECT_EQ(look.linked, c.linked);
        // A disabled button cannot be pressed, so what it would do is left open.
        if (c.enabled) {
            EXPECT_EQ(look.connects, c.connects);
        }
        // A flow waiting for the browser holds every button, whatever its state.
        EXPECT_FALSE(providerButtonLook(c.provider, c.connection, true).enabled);
    }
}

// The title counts the new repositories, while the description counts everything found, so the two
// numbers differ as soon as the addition holds known ones.
TEST(AdditionTexts, CountTheNewAndTheKnownRepositories)
{
    struct Case
    {
        const char *name;
        FolderAddition addition;
        const char *eyebrow;
        const char *title;
        const char *description;
    };
    // Traced for "one new, two known": one new folder gives the title "a added", 1 + 2 gives
    // "found 3", and the split reads "added 1 new; the other 2 were". The closing is plural
    // because three were found, although one was added. The split sentence appears only when both
    // lists have entries. With nothing new, the title depends on the count: the name for one,
    // "Both" for two, "All 5" for five.
    const Case cases[] = {
        {"a repository, new", additionOf(true, {"web"}, {}), "ADDED TO MIRELO", "web added",
         "It is in the sidebar, under Repositories."},
        {"a repository, known", additionOf(true, {}, {"web"}), "ALREADY IN MIRELO", "web is already added",
         "You added this repository before, so nothing changed. It is in the sidebar, under Repositories."},
        {"a folder, all new", additionOf(false, {"a", "b", "c"}, {}), "ADDED TO MIRELO", "3 repositories added",
         "Mirelo found 3 Git repositories in ~/src. They are in the sidebar, under Repositories."},
        {"a folder, one new", additionOf(false, {"a"}, {}), "ADDED TO MIRELO", "a added",
         "Mirelo found 1 Git repository in ~/src. It is in the sidebar, under Repositories."},
        {"two new, one known", additionOf(false, {"a", "b"}, {"c"}), "ADDED TO MIRELO", "2 repositories added",
         "Mirelo found 3 Git repositories in ~/src. It added 2 new; the other 1 was already added. They are in the "
         "sidebar, under Repositories."},
        {"one new, two known", additionOf(false, {"a"}, {"b", "c"}), "ADDED TO MIRELO", "a added",
         "Mirelo found 3 Git repositories in ~/src. It added 1 new; the other 2 were already added. They are in the "
         "sidebar, under Repositories."},
        {"one found, known", additionOf(false, {}, {"a"}), "ALREADY IN MIRELO", "a is already added",
         "Mirelo found 1 Git repository in ~/src. You added it before, so nothing changed. It is in the sidebar, "
         "under Repositories."},
        {"two found, known", additionOf(false, {}, {"a", "b"}), "ALREADY IN MIRELO", "Both repositories are already added",
         "Mirelo found 2 Git repositories in ~/src. You added each of them before, so nothing changed. They are in "
         "the sidebar, under Repositories."},
        {"five found, known", additionOf(false, {}, {"a", "b", "c", "d", "e"}), "ALREADY IN MIRELO",
         "All 5 repositories are already added",
         "Mirelo found 5 Git repositories in ~/src. You added each of them before, so nothing changed. They are in "
         "the sidebar, under Repositories."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdditionTexts::eyebrow(c.addition), QString::fromUtf8(c.eyebrow));
        // The symbol follows the same rule as the eyebrow, whether anything is new, so it is
        // derived here instead of having a column in the table.
        EXPECT_EQ(AdditionTexts::badgeSymbol(c.addition),
                  c.addition.added.isEmpty() ? QStringLiteral("checkmark") : QStringLiteral("plus"));
        EXPECT_EQ(AdditionTexts::title(c.addition), QString::fromUtf8(c.title));
        // Pinning every folder keeps the closing sentence constant apart from singular and plural.
        // Partly pinned additions have their own test.
        EXPECT_EQ(AdditionTexts::description(c.addition, allPinned(c.addition)), QString::fromUtf8(c.description));
    }
}

// The sidebar pins only the first few folders of a workspace: the rest are only on the repositories page.
TEST(AdditionTexts, SendTheUserToTheSidebarOnlyForPinnedFolders)
{
    struct Case
    {
        const char *name;
        FolderAddition addition;
        QSet<QString> pinned;
        // Just the end of the description is compared, since the counts before it do not depend on
        // the pinned folders.
        const char *closing;
    };
    // Eight folders are more than the five pinned in the first row, so some of them are left for
    // the repositories page.
    const FolderAddition eight = additionOf(false, {"a", "b", "c", "d", "e", "f", "g", "h"}, {});
    const FolderAddition two = additionOf(false, {"a", "b"}, {});
    const FolderAddition one = additionOf(true, {"web"}, {});
    // The number in the closing is how many of the addition's folders are pinned: mid(0, 5) takes
    // a to e and gives "5 are", mid(1, 1) takes b alone and gives "1 is". The second row also
    // shows that the pinned folder need not be the first one. With no folder pinned the sidebar is
    // not mentioned, and with all pinned the repositories page is not.
    const Case cases[] = {
        {"five of eight pinned", eight, pathsOf(eight.added.mid(0, 5)),
         "All of them are on the Repositories page; 5 are in the sidebar, under Repositories."},
        {"one of two pinned", two, pathsOf(two.added.mid(1, 1)),
         "All of them are on the Repositories page; 1 is in the sidebar, under Repositories."},
        {"none pinned", eight, {}, "They are on the Repositories page."},
        {"the one not pinned", one, {}, "It is on the Repositories page."},
        {"all pinned", two, allPinned(two), "They are in the sidebar, under Repositories."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole description is printed on failure, because endsWith() by itself would report
        // no more than false.
        EXPECT_TRUE(AdditionTexts::description(c.addition, c.pinned).endsWith(QString::fromUtf8(c.closing)))
            << AdditionTexts::description(c.addition, c.pinned).toStdString();
    }
}

// Folder names come from the user's disk and may hold any characters, so they must reach the
// sentence untouched.
TEST(AdditionTexts, AFolderNameIsShownAsItIs)
{
    // A path that looks like a placeholder of the sentence stays what it is.
    FolderAddition addition = additionOf(false, {"%1"}, {"b"});
    // Chained QString::arg() calls also replace markers inside text that an earlier call inserted,
    // so a folder holding "%2" would swallow a later value. The tags check that the text is not
    // escaped or stripped either; a widget that shows it has to treat it as plain text.
    addition.folder = QStringLiteral("~/%2 <b>x</b>");
    EXPECT_EQ(AdditionTexts::title(addition), QStringLiteral("%1 added"));
    // One new and one known folder give "found 2", so the sentence with the most values to fill in
    // is the one tested.
    EXPECT_EQ(AdditionTexts::description(addition, allPinned(addition)),
              QStringLiteral("Mirelo found 2 Git repositories in ~/%2 <b>x</b>. It added 1 new; the other 1 was already "
                             "added. They are in the sidebar, under Repositories."));
}

// The texts are computed from the rows and their steps alone, so each stage of an import can be
// built directly without running a search.
TEST(ImportTexts, FollowTheSearchAndTheOpening)
{
    using Step = FolderImport::Step;
    // Makes one row for each step, in order. No steps leaves the rows empty, which is how an
    // import that is still searching looks.
    const auto importOf = [](std::initializer_list<Step> steps) {
        FolderImport progress{QStringLiteral("~/code"), QStringLiteral("ws-1"), {}};
        // The index gives each row its own path, /code/r0, /code/r1 and so on. These paths do not
        // appear in the texts, which quote "~/code".
        int index = 0;
        for (const Step step : steps)
            progress.rows.append({LocalFolder::fromPath(QStringLiteral("/code/r%1").arg(index++)), step});
        return progress;
    };
    struct Case
    {
        const char *name;
        FolderImport progress;
        const char *title;
        const char *description;
        const char *checked;
        const char *added;
    };
    // A row counts as checked once it is added, existing or skipped; waiting and opening rows do
    // not count yet. So added, opening, waiting gives "1 of 3 checked", and added, existing,
    // skipped gives "3 of 3 checked" with still "1 added". The title counts all rows whatever
    // their step, so it stays at "Adding 3 repositories" to the end.
    const Case cases[] = {
        {"searching", importOf({}), "Looking for repositories",
         "Mirelo is searching ~/code, three folders down. The list appears when the search ends.", "0 of 0 checked",
         "0 added"},
        {"one found", importOf({Step::waiting}), "Adding 1 repository",
         "Mirelo found 1 Git repository in ~/code. Each one must open with Git before it joins the sidebar under "
         "Repositories.",
         "0 of 1 checked", "0 added"},
        {"all waiting", importOf({Step::waiting, Step::waiting}), "Adding 2 repositories",
         "Mirelo found 2 Git repositories in ~/code. Each one must open with Git before it joins the sidebar under "
         "Repositories.",
         "0 of 2 checked", "0 added"},
        {"one opening", importOf({Step::added, Step::opening, Step::waiting}), "Adding 3 repositories",
         "Mirelo found 3 Git repositories in ~/code. Each one must open with Git before it joins the sidebar under "
         "Repositories.",
         "1 of 3 checked", "1 added"},
        {"all checked", importOf({Step::added, Step::existing, Step::skipped}), "Adding 3 repositories",
         "Mirelo found 3 Git repositories in ~/code. Each one must open with Git before it joins the sidebar under "
         "Repositories.",
         "3 of 3 checked", "1 added"},
    };
    // The four texts are checked on the same progress, so a row also shows that the counts in the
    // title, the description and the two lines agree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportTexts::title(c.progress), QString::fromUtf8(c.title));
        EXPECT_EQ(ImportTexts::description(c.progress), QString::fromUtf8(c.description));
        EXPECT_EQ(ImportTexts::checkedLine(c.progress), QString::fromUtf8(c.checked));
        EXPECT_EQ(ImportTexts::addedLine(c.progress), QString::fromUtf8(c.added));
    }
}
