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
    QSignalSpy selectionChanged(&store(), &AppStore::selectionChanged);
    const SidebarItem members{SidebarItem::Members{}};
    const SidebarItem addRepositories{SidebarItem::AddRepositories{}};

    store().setSelection(members);
    EXPECT_EQ(selectionChanged.count(), 1);
    store().setFolderAddition(someAddition());
    store().setSelection(members);
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_FALSE(store().folderAddition()) << "writing the same page again still clears the outcome";

    store().setSelection(addRepositories);
    store().setFolderAddition(someAddition());
    store().setSelection(addRepositories);
    EXPECT_TRUE(store().folderAddition());
    store().setSelection(std::nullopt);
    EXPECT_EQ(selectionChanged.count(), 3);
    EXPECT_FALSE(store().folderAddition());
}

TEST_F(AppStoreSelection, TheCurrentWorkspaceDecidesWhichFoldersPinsAndImportAreSeen)
{
    signIn("w1");
    store().addFolders({LocalFolder::fromPath("/one")}, "w1");
    store().addFolders({LocalFolder::fromPath("/two")}, "w2");

    signOut();
    EXPECT_TRUE(store().folders().isEmpty());
    EXPECT_TRUE(store().pins().isEmpty());
    EXPECT_EQ(store().workspaceFolders().size(), 2);

    signIn("w2");
    EXPECT_EQ(store().folders(), QList<LocalFolder>{LocalFolder::fromPath("/two")});
    EXPECT_EQ(store().pins(), QSet<QString>{"/two"});

    store().setSelection(SidebarItem{SidebarItem::Folder{folderURL("/one")}});
    EXPECT_FALSE(store().selectedFolder()) << "a folder of another workspace is not the selected folder";
    store().setSelection(SidebarItem{SidebarItem::Folder{folderURL("/two")}});
    EXPECT_EQ(store().selectedFolder(), LocalFolder::fromPath("/two"));
}

TEST_F(AppStoreSelection, TheSidebarShowsPinnedFoldersAndTheOneOnScreen)
{
    signIn();
    const LocalFolder a = LocalFolder::fromPath("/a"), b = LocalFolder::fromPath("/b"), c = LocalFolder::fromPath("/c");
    store().addFolders({a, b, c}, "w1");
    store().togglePin(b.url);
    EXPECT_EQ(store().sidebarFolders(), (QList<LocalFolder>{a, c}));

    store().setSelection(SidebarItem{SidebarItem::Folder{b.url}});
    EXPECT_EQ(store().sidebarFolders(), (QList<LocalFolder>{a, b, c}));
    store().setSelection(SidebarItem{SidebarItem::Members{}});
    EXPECT_EQ(store().sidebarFolders(), (QList<LocalFolder>{a, c}));
}

TEST_F(AppStoreSelection, AddedFoldersArePinnedUntilTheWorkspaceHasFivePins)
{
    signIn();
    for (const char *path : {"/p1", "/p2", "/p3"})
        store().togglePin(folderURL(path));
    const QList<LocalFolder> added = store().addFolders({LocalFolder::fromPath("/n1"), LocalFolder::fromPath("/n2"),
                                                         LocalFolder::fromPath("/n3"), LocalFolder::fromPath("/n1")},
                                                        "w1");
    EXPECT_EQ(added.size(), 3);
    EXPECT_EQ(store().pins(), (QSet<QString>{"/p1", "/p2", "/p3", "/n1", "/n2"}));
    EXPECT_TRUE(store().addFolders({LocalFolder::fromPath("/n2")}, "w1").isEmpty());
}

TEST_F(AppStoreSelection, RemovingFoldersTakesTheirPinsOutcomeAndPageAlong)
{
    signIn("w1");
    const LocalFolder a = LocalFolder::fromPath("/a"), b = LocalFolder::fromPath("/b");
    store().addFolders({a, b}, "w1");
    store().addFolders({a}, "w2");

    store().setSelection(SidebarItem{SidebarItem::AddRepositories{}});
    FolderAddition outcome;
    outcome.existing = {b};
    store().setFolderAddition(outcome);
    store().removeFolders({a});
    EXPECT_TRUE(store().folderAddition()) << "an unrelated folder leaves the outcome";
    EXPECT_EQ(store().folders(), QList<LocalFolder>{b});
    EXPECT_EQ(store().pins(), QSet<QString>{"/b"});
    EXPECT_EQ(store().workspacePins().value("w2"), QSet<QString>{"/a"});

    store().setSelection(SidebarItem{SidebarItem::Folder{b.url}});
    store().setFolderAddition(outcome);
    store().removeFolders({b});
    EXPECT_FALSE(store().selection());
    EXPECT_EQ(storedJson(AppStore::foldersKey), R"({"w1":[],"w2":["/a"]})");
    EXPECT_EQ(storedJson(AppStore::pinsKey), R"({"w1":[],"w2":["/a"]})");

    signOut();
    defaults.remove(QString::fromLatin1(AppStore::foldersKey));
    store().removeFolders({a});
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(AppStore::foldersKey)));
}

TEST_F(AppStoreSelection, WorkSettingsReturnToThePageTheyWereOpenedFrom)
{
    signIn();
    const SidebarItem members{SidebarItem::Members{}};
    store().setSelection(members);
    store().showWorkSettings("A");
    store().showWorkSettings("B");
    EXPECT_EQ(store().selection(), SidebarItem{SidebarItem::WorkSettings{"B"}});
    store().showWorkSettings("B");
    EXPECT_EQ(store().selection(), SidebarItem{SidebarItem::WorkSettings{"A"}});
    store().showWorkSettings("A");
    EXPECT_FALSE(store().selection()) << "leaving B's settings cleared what A's came from";

    store().setSelection(members);
    store().showWorkSettings("A");
    store().closeWorkSettings();
    EXPECT_EQ(store().selection(), members) << "Done goes back to the page the settings were opened from";
    EXPECT_FALSE(store().beforeWorkSettings());
    store().setSelection(SidebarItem{SidebarItem::WorkSettings{"A"}});
    store().closeWorkSettings();
    EXPECT_FALSE(store().selection()) << "and to no page when they were opened from none";
}

// Answers each click when the test says so, asking the store's test first as the agents store does.
class HeldAgentStarter : public QObject, public AgentStarter
{
    Q_OBJECT

public:
    QCoro::Task<std::optional<SidebarItem>> startInDefaultFolder(AgentKind kind,
                                                                 std::function<bool()> stillCurrent) override
    {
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
    auto first = store().clickAgent(AgentKind::claude, &agents);
    auto second = store().clickAgent(AgentKind::codex, &agents);
    agents.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(store().selection(), SidebarItem{SidebarItem::InstalledAgent{AgentKind::codex}});

    auto moved = store().clickAgent(AgentKind::gemini, &agents);
    store().setSelection(SidebarItem{SidebarItem::Members{}});
    agents.release();
    runTask(std::move(moved));
    EXPECT_EQ(store().selection(), SidebarItem{SidebarItem::Members{}});
}

}

#include "app_store_selection_test.moc"
