// The rules of the repositories page that need no widget: the filter, the select-all box, pruning,
// the worktree indicator and the Jira connections of the signed-in workspace.
#include "account/Account.h"
#include "HomeFolder.h"
#include "repositories/RepositoryList.h"

#include <QDir>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// The slash is stripped first because QUrl::fileName() is empty for a path that ends in one.
QStringList namesOf(const QList<LocalFolder> &folders)
{
    QStringList names;
    for (const LocalFolder &folder : folders)
        names.append(folder.url.adjusted(QUrl::StripTrailingSlash).fileName());
    return names;
}

// An unusable connection stays linked and differs in its state alone, so the tests that pass false
// show the effect of the state.
v1::Connection workConnection(v1::Provider provider, const char *id, bool usable = true)
{
    v1::Connection connection;
    connection.set_provider(provider);
    connection.set_id(id);
    connection.set_state(usable ? v1::CONNECTION_STATE_CONNECTED : v1::CONNECTION_STATE_UNSPECIFIED);
    connection.set_link_state(v1::LINK_STATE_LINKED);
    return connection;
}

} // namespace

TEST(RepositoryFilter, MatchesTheNameOrTheHoldingFolderButNeverBoth)
{
    const QList<LocalFolder> folders{homeFolder(QStringLiteral("src/web-app")), homeFolder(QStringLiteral("src/Api-Server")),
                                     LocalFolder::fromPath(QStringLiteral("/opt/tools/cli")),
                                     homeFolder(QStringLiteral("src/deep/nested/lib"))};
    struct Case
    {
        const char *name;
        QString filter;
        QStringList want;
    };
    // In the order of the input: filtering leaves folders out but never sorts them.
    const QStringList all{QStringLiteral("web-app"), QStringLiteral("Api-Server"), QStringLiteral("cli"), QStringLiteral("lib")};
    // The filter is compared with the name and with the parent text separately. "src/web" occurs
    // in "~/src/web-app", but neither in "web-app" nor in "~/src", so it finds nothing. "~/src"
    // also finds "lib", whose parent text is "~/src/deep/nested".
    const Case cases[] = {
        {"empty", QString(), all},
        {"spaces and tabs only", QStringLiteral(" \t "), all},
        {"part of a name", QStringLiteral("web"), {QStringLiteral("web-app")}},
        {"case does not matter", QStringLiteral("api"), {QStringLiteral("Api-Server")}},
        {"trimmed of spaces", QStringLiteral("  web  "), {QStringLiteral("web-app")}},
        {"a line break is not trimmed", QStringLiteral("\nweb"), {}},
        {"the home folder as a tilde, at any depth", QStringLiteral("~/src"),
         {QStringLiteral("web-app"), QStringLiteral("Api-Server"), QStringLiteral("lib")}},
        {"a holding folder outside home", QStringLiteral("/opt/tools"), {QStringLiteral("cli")}},
        {"parent and name together match nothing", QStringLiteral("src/web"), {}},
        {"nothing matches", QStringLiteral("zzz"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesOf(shownFolders(folders, c.filter)), c.want);
    }
}

TEST(RepositorySelectAll, ActsOnTheShownFoldersOnly)
{
    const LocalFolder a = LocalFolder::fromPath(QStringLiteral("/r/a"));
    const LocalFolder b = LocalFolder::fromPath(QStringLiteral("/r/b"));
    const LocalFolder hidden = LocalFolder::fromPath(QStringLiteral("/r/hidden"));
    const QList<LocalFolder> shown{a, b};

    // With no folder shown the answer is no, even though "all of none" would hold in logic, so an
    // empty page does not tick the box.
    EXPECT_FALSE(allShownSelected({}, {}));
    EXPECT_FALSE(allShownSelected({}, {a.url}));
    EXPECT_FALSE(allShownSelected(shown, {}));
    // Two are selected and two are shown, yet "b" is not among the selected: membership decides,
    // not equal counts.
    EXPECT_FALSE(allShownSelected(shown, {a.url, hidden.url}));
    EXPECT_TRUE(allShownSelected(shown, {a.url, b.url}));

    // Ticking adds the shown folders to the selection it is given, so the hidden one survives.
    // Unticking below takes away the shown ones and again leaves the hidden one.
    const QSet<QUrl> ticked = selectingShown({hidden.url}, shown, true);
    EXPECT_EQ(ticked, (QSet<QUrl>{a.url, b.url, hidden.url}));
    EXPECT_TRUE(allShownSelected(shown, ticked));
    EXPECT_EQ(selectingShown(ticked, shown, false), QSet<QUrl>{hidden.url});
}

TEST(RepositorySelection, IsPrunedToTheFoldersThatRemain)
{
    const LocalFolder a = LocalFolder::fromPath(QStringLiteral("/r/a"));
    const LocalFolder b = LocalFolder::fromPath(QStringLiteral("/r/b"));
    const LocalFolder gone = LocalFolder::fromPath(QStringLiteral("/r/gone"));
    // The result is what the selection and the remaining folders share. "b" remains but was not
    // selected, so it is not added.
    EXPECT_EQ(keptIn({a.url, gone.url}, {a, b}), QSet<QUrl>{a.url});
    EXPECT_EQ(keptIn({gone.url}, {a, b}), QSet<QUrl>{});
    EXPECT_EQ(keptIn({a.url, b.url}, {}), QSet<QUrl>{});
}

TEST(WorktreeIndicatorOfARow, FollowsTheThreeStatesOfTheList)
{
    LinkedWorktree one;
    one.path = "/r/a-one";
    one.branch = QStringLiteral("one");
    struct Case
    {
        const char *name;
        // Two levels: whether the row's worktrees have been read, and the list, which can be
        // absent even after reading. {} means not read yet, {true, nullopt} read without a list,
        // and a list with no entries a repository without linked worktrees.
        RowWorktrees worktrees;
        // Decides between the spinner and nothing while the worktrees are unread: no reading is to
        // be expected for a folder that is not there.
        bool exists;
        WorktreeIndicator want;
    };
    const Case cases[] = {
        {"not read, folder there", {}, true, WorktreeIndicator::reading},
        {"not read, folder missing", {}, false, WorktreeIndicator::nothing},
        {"no list", {true, std::nullopt}, true, WorktreeIndicator::nothing},
        {"empty list", {true, QList<LinkedWorktree>{}}, true, WorktreeIndicator::noWorktrees},
        {"a list", {true, QList<LinkedWorktree>{one}}, true, WorktreeIndicator::disclosure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(worktreeIndicator(c.worktrees, c.exists), c.want);
    }
    EXPECT_EQ(worktreeCountText(1), QStringLiteral("1 worktree"));
    EXPECT_EQ(worktreeCountText(2), QStringLiteral("2 worktrees"));
    EXPECT_EQ(repositoryCountText(1), QStringLiteral("1 repository"));
    // Zero is worded in the plural; the singular is for exactly one.
    EXPECT_EQ(repositoryCountText(0), QStringLiteral("0 repositories"));
}

TEST(RepositoryJiraConnections, BelongOnlyToTheSignedInWorkspace)
{
    // One connection of another provider, one usable Jira connection and one unusable one, to show
    // which property the selection goes by.
    const std::vector<v1::Connection> work{workConnection(v1::PROVIDER_LINEAR, "linear-1"),
                                           workConnection(v1::PROVIDER_JIRA, "jira-1"),
                                           workConnection(v1::PROVIDER_JIRA, "jira-2", false)};
    const Account inW1{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("w1"), QStringLiteral("Acme")};
    const Account noWorkspace{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt, std::nullopt};

    // An empty optional means that there is no answer for this account: nobody is signed in, one
    // of the two workspace ids is missing, or they differ.
    EXPECT_FALSE(jiraConnections(nullptr, QStringLiteral("w1"), work));
    EXPECT_FALSE(jiraConnections(&noWorkspace, QStringLiteral("w1"), work));
    EXPECT_FALSE(jiraConnections(&inW1, std::nullopt, work));
    EXPECT_FALSE(jiraConnections(&inW1, QStringLiteral("w2"), work));
    // Both workspace ids match here, so the result is a real answer, an empty list, and must not
    // be confused with the empty optional above.
    const auto none = jiraConnections(&inW1, QStringLiteral("w1"), {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const auto jira = jiraConnections(&inW1, QStringLiteral("w1"), work);
    ASSERT_TRUE(jira);
    // The selection goes by provider, not by state: "jira-2" stays in although it is unusable, and
    // the order is kept.
    ASSERT_EQ(jira->size(), 2u);
    EXPECT_EQ((*jira)[0].id(), "jira-1");
    EXPECT_EQ((*jira)[1].id(), "jira-2");

    // The lookup starts again when a row unfolds or a connection becomes usable, not otherwise.
    const QSet<QUrl> expanded{QUrl(QStringLiteral("file:///r/b")), QUrl(QStringLiteral("file:///r/a"))};
    // A QSet has no fixed order, so the identity has to sort the paths; otherwise the same
    // expanded rows could look like a change.
    const QStringList identity = ticketLookupIdentity(expanded, jira);
    // The empty string parts the folders from the connections. After it, each connection
    // contributes its id and whether it is usable.
    EXPECT_EQ(identity, (QStringList{QStringLiteral("/r/a"), QStringLiteral("/r/b"), QString(),
                                     QStringLiteral("jira-1 true"), QStringLiteral("jira-2 false")}));
    auto usable = *jira;
    // The ids stay the same and the last entry turns from "jira-2 false" into "jira-2 true", which
    // is enough to make the identity differ.
    usable[1].set_state(v1::CONNECTION_STATE_CONNECTED);
    EXPECT_NE(ticketLookupIdentity(expanded, usable), identity);
    // Going from no answer to an empty list gives the same identity, so that step alone does not
    // restart the lookup.
    EXPECT_EQ(ticketLookupIdentity({}, std::nullopt), ticketLookupIdentity({}, std::vector<v1::Connection>{}));
}
