/*
 * Drives the selection store and the folder store of one app store together, because each reacts
 * to the other: changing the page drops the outcome of adding folders, and removing a folder can
 * drop the page. The workspace signed in to decides what folders() and pins() return, so the tests
 * sign in before they act. Clicks on agents are coroutines, held open by a starter that answers
 * when the test releases it.
 */
#include "AppStoreFixture.h"

namespace {

class AppStoreSelection : public AppStoreFixture
{
protected:
    FolderAddition someAddition() const
    {
        FolderAddition addition;
        addition.folder = QStringLiteral("~/src");
        addition.added = {LocalFolder::fromPath("/src/a")};
        addition.existing = {LocalFolder::fromPath("/src/b")};
        return addition;
    }
};

TEST_F(AppStoreSelection, ObserversHearOnlyRealChangesButTheOutcomeGoesWheneverItsPageIsLeft)
{
    signIn();
    QSignalSpy selectionChanged(&store().selectionStore(), &SelectionStore::selectionChanged);
    const SidebarItem members{SidebarItem::Members{}};
    const SidebarItem addRepositories{SidebarItem::AddRepositories{}};

    store().selectionStore().setSelection(members);
    EXPECT_EQ(selectionChanged.count(), 1);
    // Set while Members is on screen, so that selecting Members again has an outcome to clear
    // although no signal may follow.
    store().folderStore().setFolderAddition(someAddition());
    store().selectionStore().setSelection(members);
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_FALSE(store().folderStore().folderAddition()) << "writing the same page again still clears the outcome";

    store().selectionStore().setSelection(addRepositories);
    store().folderStore().setFolderAddition(someAddition());
    // An import ends on Add Repositories, so selecting that page again must keep its outcome.
    store().selectionStore().setSelection(addRepositories);
    EXPECT_TRUE(store().folderStore().folderAddition());
    store().selectionStore().setSelection(std::nullopt);
    EXPECT_EQ(selectionChanged.count(), 3);
    EXPECT_FALSE(store().folderStore().folderAddition());
}

TEST_F(AppStoreSelection, TheCurrentWorkspaceDecidesWhichFoldersPinsAndImportAreSeen)
{
    signIn("w1");
    store().folderStore().addFolders({LocalFolder::fromPath("/one")}, "w1");
    store().folderStore().addFolders({LocalFolder::fromPath("/two")}, "w2");

    signOut();
    EXPECT_TRUE(store().folderStore().folders().isEmpty());
    EXPECT_TRUE(store().folderStore().pins().isEmpty());
    // Signing out hides the folders but keeps them: both workspaces still have their entry.
    EXPECT_EQ(store().folderStore().workspaceFolders().size(), 2);

    signIn("w2");
    EXPECT_EQ(store().folderStore().folders(), QList<LocalFolder>{LocalFolder::fromPath("/two")});
    EXPECT_EQ(store().folderStore().pins(), QSet<QString>{"/two"});

    // The selection accepts the URL of a folder that w2 lacks; selectedFolder() finds no match
    // among the current workspace's folders and returns none.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Folder{folderURL("/one")}});
    EXPECT_FALSE(store().folderStore().selectedFolder()) << "a folder of another workspace is not the selected folder";
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Folder{folderURL("/two")}});
    EXPECT_EQ(store().folderStore().selectedFolder(), LocalFolder::fromPath("/two"));
}

TEST_F(AppStoreSelection, TheSidebarShowsPinnedFoldersAndTheOneOnScreen)
{
    signIn();
    const LocalFolder a = LocalFolder::fromPath("/a"), b = LocalFolder::fromPath("/b"), c = LocalFolder::fromPath("/c");
    store().folderStore().addFolders({a, b, c}, "w1");
    // All three were pinned when they were added, so this toggle unpins b.
    store().folderStore().togglePin(b.url);
    EXPECT_EQ(store().folderStore().sidebarFolders(), (QList<LocalFolder>{a, c}));

    store().selectionStore().setSelection(SidebarItem{SidebarItem::Folder{b.url}});
    // The folder on screen appears at its own place in the order, between a and c, and goes again
    // once another page is selected.
    EXPECT_EQ(store().folderStore().sidebarFolders(), (QList<LocalFolder>{a, b, c}));
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Members{}});
    EXPECT_EQ(store().folderStore().sidebarFolders(), (QList<LocalFolder>{a, c}));
}

TEST_F(AppStoreSelection, AddedFoldersArePinnedUntilTheWorkspaceHasFivePins)
{
    signIn();
    // togglePin() accepts paths that were not added as folders, and these pins count towards the
    // five.
    for (const char *path : {"/p1", "/p2", "/p3"})
        store().folderStore().togglePin(folderURL(path));
    const QList<LocalFolder> added = store().folderStore().addFolders({LocalFolder::fromPath("/n1"), LocalFolder::fromPath("/n2"),
                                                         LocalFolder::fromPath("/n3"), LocalFolder::fromPath("/n1")},
                                                        "w1");
    EXPECT_EQ(added.size(), 3);
    // Three pins leave room for two more: n1 and n2 are pinned, n3 is added without a pin. The
    // repeated n1 counts once, so four folders given make three returned.
    EXPECT_EQ(store().folderStore().pins(), (QSet<QString>{"/p1", "/p2", "/p3", "/n1", "/n2"}));
    EXPECT_TRUE(store().folderStore().addFolders({LocalFolder::fromPath("/n2")}, "w1").isEmpty());
}

TEST_F(AppStoreSelection, RemovingFoldersTakesTheirPinsOutcomeAndPageAlong)
{
    signIn("w1");
    const LocalFolder a = LocalFolder::fromPath("/a"), b = LocalFolder::fromPath("/b");
    store().folderStore().addFolders({a, b}, "w1");
    store().folderStore().addFolders({a}, "w2");

    store().selectionStore().setSelection(SidebarItem{SidebarItem::AddRepositories{}});
    FolderAddition outcome;
    outcome.existing = {b};
    store().folderStore().setFolderAddition(outcome);
    store().folderStore().removeFolders({a});
    EXPECT_TRUE(store().folderStore().folderAddition()) << "an unrelated folder leaves the outcome";
    EXPECT_EQ(store().folderStore().folders(), QList<LocalFolder>{b});
    EXPECT_EQ(store().folderStore().pins(), QSet<QString>{"/b"});
    EXPECT_EQ(store().folderStore().workspacePins().value("w2"), QSet<QString>{"/a"});

    store().selectionStore().setSelection(SidebarItem{SidebarItem::Folder{b.url}});
    // Set after the page is selected, since leaving Add Repositories would have cleared it.
    store().folderStore().setFolderAddition(outcome);
    store().folderStore().removeFolders({b});
    EXPECT_FALSE(store().selectionStore().selection());
    // A workspace that loses its last folder stays stored with an empty list, and w2 keeps its own
    // /a.
    EXPECT_EQ(storedJson(FolderStore::foldersKey), R"({"w1":[],"w2":["/a"]})");
    EXPECT_EQ(storedJson(FolderStore::pinsKey), R"({"w1":[],"w2":["/a"]})");

    signOut();
    defaults.remove(QString::fromLatin1(FolderStore::foldersKey));
    // Signed out, there is no workspace to remove from. The key was deleted beforehand, so a write
    // of even an unchanged value would bring it back and show here.
    store().folderStore().removeFolders({a});
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(FolderStore::foldersKey)));
}

TEST_F(AppStoreSelection, WorkSettingsReturnToThePageTheyWereOpenedFrom)
{
    signIn();
    const SidebarItem members{SidebarItem::Members{}};
    store().selectionStore().setSelection(members);
    store().selectionStore().showWorkSettings("A");
    store().selectionStore().showWorkSettings("B");
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::WorkSettings{"B"}});
    // Asking for the settings already on screen closes them. B's were opened from A's, so A's come
    // back; only one page is remembered, so the way back to Members is lost.
    store().selectionStore().showWorkSettings("B");
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::WorkSettings{"A"}});
    store().selectionStore().showWorkSettings("A");
    EXPECT_FALSE(store().selectionStore().selection()) << "leaving B's settings cleared what A's came from";

    store().selectionStore().setSelection(members);
    store().selectionStore().showWorkSettings("A");
    store().selectionStore().closeWorkSettings();
    EXPECT_EQ(store().selectionStore().selection(), members) << "Done goes back to the page the settings were opened from";
    EXPECT_FALSE(store().selectionStore().beforeWorkSettings());
    // Selected directly instead of through showWorkSettings(), so no page to return to is
    // recorded.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::WorkSettings{"A"}});
    store().selectionStore().closeWorkSettings();
    EXPECT_FALSE(store().selectionStore().selection()) << "and to no page when they were opened from none";
}

// Answers each click when the test says so, asking the store's test first as the agents store does.
class HeldAgentStarter : public QObject, public AgentStarter
{
    Q_OBJECT

public:
    // stillCurrent is taken by value: the coroutine keeps its own copy across the wait, after the
    // caller's argument is gone.
    QCoro::Task<std::optional<SidebarItem>> startInDefaultFolder(AgentKind kind,
                                                                 std::function<bool()> stillCurrent) override
    {
        // Calls wait here for the same signal, so one release() answers all that are waiting; a
        // release() before the call would be missed.
        co_await qCoro(this, &HeldAgentStarter::answer);
        if (!stillCurrent())
            co_return std::nullopt;
        co_return SidebarItem{SidebarItem::InstalledAgent{kind}};
    }
    void release() { emit answer(); }

signals:
    void answer();
};

TEST_F(AppStoreSelection, OnlyTheLatestClickOnAnAgentThatIsStillCurrentChangesThePage)
{
    signIn();
    HeldAgentStarter agents;
    auto first = store().selectionStore().clickAgent(AgentKind::claude, &agents);
    auto second = store().selectionStore().clickAgent(AgentKind::codex, &agents);
    // Both clicks already wait for the signal, because a QCoro task runs at once up to its first
    // suspension. This one release answers both, and codex, clicked last, must win.
    agents.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::InstalledAgent{AgentKind::codex}});

    auto moved = store().selectionStore().clickAgent(AgentKind::gemini, &agents);
    // The page changes while the click is unanswered, so the late answer for gemini must not
    // replace it.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Members{}});
    agents.release();
    runTask(std::move(moved));
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::Members{}});
}

}

#include "app_store_selection_test.moc"
