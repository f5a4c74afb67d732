/*
 * Checks what the application store writes to its settings and what a new store makes of them:
 * folders and pins per workspace, recent reviews, and the reviews to open at launch. Some tests
 * put stored JSON in place before the store first exists; others change state, compare the stored
 * text and relaunch. Damaged and older forms are covered as well, including the one-time move of
 * folder lists that had no workspace.
 */
#include "AppStoreFixture.h"

#include "review/ReviewSession.h"

namespace {

class AppStorePersistence : public AppStoreFixture
{
};

TEST_F(AppStorePersistence, StartsEmptyWithNothingStored)
{
    signIn();
    EXPECT_TRUE(store().reviewStore().sessions().isEmpty());
    EXPECT_TRUE(store().reviewStore().recent().isEmpty());
    EXPECT_TRUE(store().reviewStore().openAtLaunch().isEmpty());
    EXPECT_TRUE(store().folderStore().folders().isEmpty());
    EXPECT_TRUE(store().folderStore().pins().isEmpty());
    EXPECT_FALSE(store().selectionStore().selection().has_value());
}

// Each entry of a stored map and each element of a stored list is read on its own: a damaged one is skipped
// and never costs the user the others.
TEST_F(AppStorePersistence, DamagedStoredEntriesAreSkippedOneByOne)
{
    // In w1 the number 7 is dropped and the two paths stay. The value of w2 isn't a list, so that
    // workspace gets no entry at all.
    storeJson(FolderStore::foldersKey, R"({"w1": ["/a", "/b", 7], "w2": "/c", "w3": ["/d"]})");
    storeJson(FolderStore::pinsKey, R"({"w1": ["/a", "/a", "/b"], "w2": {"x": 1}})");
    // An entry needs an id and a title. A missing or null workspace is accepted as none, but the
    // number in r5 costs the whole entry, so r1, r3 and r4 remain.
    storeJson(ReviewStore::recentKey, R"([{"id": "r1", "title": "One", "workspaceID": "w1"}, {"id": "r2"},
                                      {"id": "r3", "title": "Three"}, {"id": "r4", "title": "Four", "workspaceID": null},
                                      {"id": "r5", "title": "Five", "workspaceID": 5}, "junk"])");
    storeJson(ReviewStore::openKey, R"([{"title": "No id"}, {"id": "o1", "title": "Open", "extra": true}])");

    // Nobody is signed in during this test, so it reads the maps over all workspaces instead of
    // the current workspace's list.
    const auto &folders = store().folderStore().workspaceFolders();
    EXPECT_EQ(folders.value("w1"), (QList<LocalFolder>{LocalFolder::fromPath("/a"), LocalFolder::fromPath("/b")}));
    EXPECT_FALSE(folders.contains("w2"));
    EXPECT_EQ(folders.value("w3"), QList<LocalFolder>{LocalFolder::fromPath("/d")});
    // The repeated "/a" collapses because pins are held as a set.
    EXPECT_EQ(store().folderStore().workspacePins().value("w1"), (QSet<QString>{"/a", "/b"}));
    EXPECT_FALSE(store().folderStore().workspacePins().contains("w2"));

    EXPECT_EQ(store().reviewStore().recent(), (QList<RecentReview>{{"r1", "One", QString("w1")},
                                                     {"r3", "Three", std::nullopt},
                                                     {"r4", "Four", std::nullopt}}));
    EXPECT_EQ(store().reviewStore().openAtLaunch(), (QList<RecentReview>{{"o1", "Open", std::nullopt}}));
}

TEST_F(AppStorePersistence, StoredValuesOfAnotherFormReadAsEmpty)
{
    // Three wrong forms are tried: text that isn't JSON, a list where a map belongs, and a single
    // object where a list belongs.
    defaults.setValue(QString::fromLatin1(FolderStore::foldersKey), QStringLiteral("not json {"));
    storeJson(FolderStore::pinsKey, R"(["/a"])");
    storeJson(ReviewStore::recentKey, R"({"id": "r1", "title": "One"})");
    signIn();
    EXPECT_TRUE(store().folderStore().workspaceFolders().isEmpty());
    EXPECT_TRUE(store().folderStore().workspacePins().isEmpty());
    EXPECT_TRUE(store().reviewStore().recent().isEmpty());
}

TEST_F(AppStorePersistence, FoldersAndPinsOfEveryWorkspaceSurviveARelaunch)
{
    signIn("w1");
    // The space and the percent sign would be stored as %20 and %25 if the URL's encoded form were
    // written.
    store().folderStore().addFolders({LocalFolder::fromPath("/src/b"), LocalFolder::fromPath("/src/a b%")}, "w1");
    // Adding a folder also pins it, so this toggle takes the pin away. That is why "/src/a b%"
    // alone is stored as pinned for w1, and why w2 ends with an empty list.
    store().folderStore().togglePin(folderURL("/src/b"));
    signIn("w2");
    store().folderStore().addFolders({LocalFolder::fromPath("/other")}, "w2");
    store().folderStore().togglePin(folderURL("/other"));

    // Paths are stored decoded, pins sorted by code point, and a workspace with no pins keeps its entry.
    EXPECT_EQ(storedJson(FolderStore::foldersKey), R"({"w1":["/src/b","/src/a b%"],"w2":["/other"]})");
    EXPECT_EQ(storedJson(FolderStore::pinsKey), R"({"w1":["/src/a b%"],"w2":[]})");

    // The account is still signed in to w2, so the new store shows that workspace first.
    AppStore &next = relaunch();
    EXPECT_EQ(next.folderStore().folders(), QList<LocalFolder>{LocalFolder::fromPath("/other")});
    EXPECT_TRUE(next.folderStore().pins().isEmpty());
    // Switching the account is enough to show the other workspace's folders; the store isn't
    // started again.
    signIn("w1");
    EXPECT_EQ(next.folderStore().folders(), (QList<LocalFolder>{LocalFolder::fromPath("/src/b"), LocalFolder::fromPath("/src/a b%")}));
    EXPECT_EQ(next.folderStore().pins(), QSet<QString>{"/src/a b%"});
}

TEST_F(AppStorePersistence, PinsAreStoredInCodePointOrder)
{
    signIn();
    // The expected order is B (42), a (61), b (62), ä (e4). A sort by the user's language would
    // put the capital next to the small letter and ä next to a, and so change with the locale.
    for (const char *path : {"/b", "/a", "/B", "/ä"})
        store().folderStore().togglePin(folderURL(QString::fromUtf8(path)));
    EXPECT_EQ(storedJson(FolderStore::pinsKey), QString::fromUtf8(R"({"w1":["/B","/a","/b","/ä"]})").toUtf8());
    // The second round removes the four pins again, and w1 stays in the map with an empty list.
    for (const char *path : {"/b", "/a", "/B", "/ä"})
        store().folderStore().togglePin(folderURL(QString::fromUtf8(path)));
    EXPECT_EQ(storedJson(FolderStore::pinsKey), R"({"w1":[]})");
}

TEST_F(AppStorePersistence, PinningWhileSignedOutChangesAndWritesNothing)
{
    store().folderStore().togglePin(folderURL("/a"));
    EXPECT_TRUE(store().folderStore().workspacePins().isEmpty());
    // The key isn't even created. A stored empty map would be a change too, as other tests here
    // treat a present key differently from a missing one.
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(FolderStore::pinsKey)));
}

// Empty legacyFolders, like empty legacyPins, means that the key isn't written. An empty list has
// to be given as "[]".
struct MigrationCase {
    const char *name;
    QByteArray legacyFolders;
    QByteArray legacyPins; // empty: not stored
    QStringList wantFolders;
    QSet<QString> wantPins;
};

// A missing or damaged pin list pins the first folders, at most five: of "/1" to "/7", "/6" and
// "/7" stay unpinned. A stored "[]" is a real choice and pins nothing. A stored list is kept even
// where it names "/9", which isn't among the folders, and its repeated "/2" counts once.
const MigrationCase migrationCases[] = {
    {"seven folders, no pin list: the first five are pinned",
     R"(["/1","/2","/3","/4","/5","/6","/7"])", {},
     {"/1", "/2", "/3", "/4", "/5", "/6", "/7"}, {"/1", "/2", "/3", "/4", "/5"}},
    {"an empty pin list pins nothing", R"(["/1","/2"])", "[]", {"/1", "/2"}, {}},
    {"a stored pin list is taken as it is", R"(["/1","/2"])", R"(["/2","/9","/2"])", {"/1", "/2"}, {"/2", "/9"}},
    {"a damaged pin list falls back to the first folders", R"(["/1"])", R"({"x":1})", {"/1"}, {"/1"}},
    {"a fresh installation writes empty lists", {}, {}, {}, {}},
};

TEST_F(AppStorePersistence, OlderFolderListsMoveIntoTheFirstSignedInWorkspace)
{
    for (const MigrationCase &c : migrationCases) {
        SCOPED_TRACE(c.name);
        // The cases share one settings file, so what the previous case stored must go first;
        // otherwise its folders would still be there and the move would be skipped or mixed up.
        for (const char *key : {FolderStore::foldersKey, FolderStore::pinsKey, FolderStore::legacyFoldersKey, FolderStore::legacyPinsKey})
            defaults.remove(QString::fromLatin1(key));
        if (!c.legacyFolders.isEmpty())
            storeJson(FolderStore::legacyFoldersKey, c.legacyFolders);
        if (!c.legacyPins.isEmpty())
            storeJson(FolderStore::legacyPinsKey, c.legacyPins);
        // The previous round ended in w2. Signing in to w1 before the relaunch means the new store
        // starts with a workspace to move the lists into.
        signIn("w1");

        AppStore &launched = relaunch();
        QList<LocalFolder> want;
        for (const QString &path : c.wantFolders)
            want.append(LocalFolder::fromPath(path));
        EXPECT_EQ(launched.folderStore().folders(), want);
        EXPECT_EQ(launched.folderStore().pins(), c.wantPins);
        // Both keys must exist after the move, even for a fresh installation with nothing to move.
        EXPECT_TRUE(defaults.contains(QString::fromLatin1(FolderStore::foldersKey)));
        EXPECT_TRUE(defaults.contains(QString::fromLatin1(FolderStore::pinsKey)));

        // The move is done once: another workspace gets nothing.
        signIn("w2");
        launched.folderStore().migrateLegacyFolders();
        EXPECT_TRUE(launched.folderStore().folders().isEmpty());
        // No empty entry is made for w2 either; the older lists belong to w1 for good.
        EXPECT_FALSE(launched.folderStore().workspaceFolders().contains("w2"));
    }
}

TEST_F(AppStorePersistence, ASignedOutLaunchMovesTheOlderListsAtTheFirstSignIn)
{
    storeJson(FolderStore::legacyFoldersKey, R"(["/1","/2"])");
    AppStore &launched = store();
    EXPECT_TRUE(launched.folderStore().workspaceFolders().isEmpty());
    // Nothing may be written while signed out, since there is no workspace to own the folders yet
    // and the older lists are still waiting to be moved.
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(FolderStore::foldersKey)));

    signIn("w7");
    // The test makes the call itself after the sign-in, on the store that started signed out. With
    // two folders and no pin list, both get pinned.
    launched.folderStore().migrateLegacyFolders();
    EXPECT_EQ(launched.folderStore().folders(), (QList<LocalFolder>{LocalFolder::fromPath("/1"), LocalFolder::fromPath("/2")}));
    EXPECT_EQ(launched.folderStore().pins(), (QSet<QString>{"/1", "/2"}));
}

// Passing nullptr as remoteID makes a review that the server doesn't know. The workspace defaults
// to w1, and nullopt gives a review without one.
Review serverReview(const char *remoteID, const char *title, std::optional<QString> workspace = QString("w1"))
{
    Review review;
    // A fresh id keeps the reviews apart locally; the stored lists use remoteID instead, as "A"
    // and "C" show.
    review.id = QUuid::createUuid();
    review.title = QString::fromLatin1(title);
    if (remoteID)
        review.remoteID = QString::fromLatin1(remoteID);
    review.workspaceID = std::move(workspace);
    review.source = {ReviewSource::LocalElsewhere{}};
    return review;
}

TEST_F(AppStorePersistence, TheOpenListHoldsServerReviewsOldestFirst)
{
    signIn();
    store().reviewStore().open(serverReview("A", "Alpha"), false);
    store().reviewStore().open(serverReview(nullptr, "New local review"), false);
    store().reviewStore().open(serverReview("C", "Gamma", std::nullopt), false);
    // The local review between the two is left out, as it has no server id to open it by again.
    // Gamma has no workspace, so its member is missing instead of null.
    EXPECT_EQ(storedJson(ReviewStore::openKey),
              R"([{"id":"A","title":"Alpha","workspaceID":"w1"},{"id":"C","title":"Gamma"}])");

    // With the key gone, saving has to rebuild the list from the open sessions, and the result
    // must match what opening them wrote step by step.
    defaults.remove(QString::fromLatin1(ReviewStore::openKey));
    store().reviewStore().saveOpenReviews();
    EXPECT_EQ(storedJson(ReviewStore::openKey),
              R"([{"id":"A","title":"Alpha","workspaceID":"w1"},{"id":"C","title":"Gamma"}])");

    // Gamma's missing member reads back as no workspace, so the stored form loses nothing.
    EXPECT_EQ(relaunch().reviewStore().openAtLaunch(),
              (QList<RecentReview>{{"A", "Alpha", QString("w1")}, {"C", "Gamma", std::nullopt}}));
}

TEST_F(AppStorePersistence, ClosingTheLastReviewStoresAnEmptyOpenList)
{
    signIn();
    store().reviewStore().open(serverReview("A", "Alpha"), false);
    store().reviewStore().close(store().reviewStore().sessions().first());
    // The empty list has to replace the old one; if closing wrote nothing, Alpha would be listed
    // again at the next launch.
    EXPECT_EQ(storedJson(ReviewStore::openKey), "[]");
    EXPECT_TRUE(defaults.contains(QString::fromLatin1(ReviewStore::openKey)));
}

}
