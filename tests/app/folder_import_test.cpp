/*
 * Runs folder imports against real Git repositories in a scratch tree and checks what the folder
 * store and selection store hold afterwards. Importing a path inside a repository adds that
 * repository; otherwise the import searches below the path, shows its progress through
 * runningImport() and its signal, and ends in an outcome, an error message or neither. Handlers on
 * that signal let tests step in during a running import, to cancel it, start another or switch
 * workspace.
 */
#include "AppStoreFixture.h"

#include "core/PathText.h"
#include "core/Paths.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

namespace {

// A folder tree with real repositories in it, built with git in a temporary folder.
class FolderImport_ : public AppStoreFixture
{
protected:
    FolderImport_() { signIn("w1"); }

    // A repository made by `git init` at `relative` below the tree, with one commit.
    QString repositoryAt(const QString &relative)
    {
        const QString path = tree.filePath(relative);
        GitRepoBuilder::initWithCommit(path);
        return path;
    }
    void folderAt(const QString &relative) { QDir().mkpath(tree.filePath(relative)); }
    // Resolved, because the store holds resolved paths and the scratch folder may be reached
    // through a link. canonicalPath() returns an empty string for a path that does not exist, so
    // make the folder first.
    LocalFolder folderOf(const QString &path) const { return LocalFolder::fromPath(QDir(path).canonicalPath()); }

    void import(const QString &relative, bool forReview = false, CancellationToken cancel = {})
    {
        runTask(store().folderStore().importFolder(QUrl::fromLocalFile(tree.filePath(relative)), forReview, std::move(cancel)),
                std::chrono::seconds(60));
    }

    ScratchDir tree;
};

TEST_F(FolderImport_, ASubfolderOfARepositoryAddsItsTopLevel)
{
    const QString repository = repositoryAt("app");
    folderAt("app/src/deep");
    import("app/src/deep");

    EXPECT_EQ(store().folderStore().folders(), QList<LocalFolder>{folderOf(repository)});
    ASSERT_TRUE(store().folderStore().folderAddition());
    EXPECT_TRUE(store().folderStore().folderAddition()->isRepository);
    // The outcome names the folder that was chosen, shortened for display, while its added list
    // names the repository found above it.
    EXPECT_EQ(store().folderStore().folderAddition()->folder, Paths::abbreviatedPath(tree.filePath("app/src/deep")));
    EXPECT_EQ(store().folderStore().folderAddition()->added, QList<LocalFolder>{folderOf(repository)});
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::AddRepositories{}});

    import("app");
    EXPECT_TRUE(store().folderStore().folderAddition()->added.isEmpty());
    EXPECT_EQ(store().folderStore().folderAddition()->existing, QList<LocalFolder>{folderOf(repository)});

    // For a review, the folder's own page opens and no outcome is made.
    store().selectionStore().setSelection(std::nullopt);
    import("app", true);
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::Folder{folderOf(repository).url}});
    // Going to no page above dropped the earlier outcome, so one found here could only come from
    // the review import.
    EXPECT_FALSE(store().folderStore().folderAddition());
}

TEST_F(FolderImport_, TheSearchFindsRepositoriesThreeLevelsDownAndPassesOverWhatItShouldNot)
{
    const QString one = repositoryAt("a-one");
    const QString three = repositoryAt("b/c/d-three");
    const QString two = repositoryAt("b/c2");
    // Four levels below the tree, one more than the search goes; b/c/d-three is just at the limit.
    repositoryAt("deep/x/y/z-four");
    repositoryAt(".hidden/repo");
    repositoryAt("node_modules/package");
    const QString outer = repositoryAt("outer");
    // Lies inside a repository that is itself found, and the search does not look further down
    // there.
    repositoryAt("outer/inner");
    // Beside the tree, not in it: the only way here from the tree is the link made next, which the
    // search does not follow. Removing the tree would leave this folder behind, hence the removal
    // at the end.
    const QString elsewhere = repositoryAt("../elsewhere-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(QFile::link(elsewhere, tree.filePath("linked")));
    // A linked worktree has a file named .git where an ordinary repository has a directory; the
    // search leaves it out.
    GitRepoBuilder worktreeOwner;
    worktreeOwner.write("f", "1\n").commit("First");
    worktreeOwner.worktreeAdd(tree.filePath("worktree"), "side");

    QSignalSpy importChanges(&store().folderStore(), &FolderStore::runningImportChanged);
    import("", true);

    // Depth first, siblings in name order: b/c/d-three comes before b/c2.
    const QList<LocalFolder> want{folderOf(one), folderOf(three), folderOf(two), folderOf(outer)};
    EXPECT_EQ(store().folderStore().folders(), want);
    ASSERT_TRUE(store().folderStore().folderAddition());
    EXPECT_FALSE(store().folderStore().folderAddition()->isRepository);
    EXPECT_EQ(store().folderStore().folderAddition()->added, want);
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::AddRepositories{}}) << "a search ignores forReview";
    EXPECT_FALSE(store().folderStore().runningImport());
    EXPECT_GT(importChanges.count(), 4) << "rows went through their steps on the way";
    QDir(elsewhere).removeRecursively();
}

// A folder's name is bytes: one that is not UTF-8 is found, kept, stored and read back as those bytes,
// and shown with U+FFFD where they are.
TEST_F(FolderImport_, AFolderWhoseNameIsNotUtf8KeepsItsBytesFromTheSearchToTheNextLaunch)
{
    const QByteArray top = QFile::encodeName(QDir(tree.path()).canonicalPath());
    const QByteArray bytes = top + "/caf\xe9";
    GitRepoBuilder::initWithCommit(QFile::decodeName(top + "/staging"));
    // decodeName() would not carry the lone byte E9 faithfully to the builder, so the repository
    // is made under a plain name and then renamed with the raw bytes.
    ASSERT_EQ(::rename((top + "/staging").constData(), bytes.constData()), 0);
    // The same word with its last letter in UTF-8: two folders that read alike must stay two.
    repositoryAt(QString::fromUtf8("caf\xc3\xa9"));

    import("");
    const QList<LocalFolder> folders = store().folderStore().folders();
    QList<QByteArray> paths;
    for (const LocalFolder &folder : folders)
        paths.append(PathText::encoded(folder.path()));
    ASSERT_EQ(QSet<QByteArray>(paths.begin(), paths.end()), (QSet<QByteArray>{bytes, top + "/caf\xc3\xa9"}));
    const LocalFolder latin = folders[paths.indexOf(bytes)];
    EXPECT_EQ(PathText::shown(latin.path()), QString::fromUtf8(top + "/caf\xef\xbf\xbd"));
    EXPECT_EQ(store().folderStore().existingFolderPaths(), (QStringList{folders[0].path(), folders[1].path()}));

    // Both were pinned as they were added.
    const QString bytesRecord = QStringLiteral(R"({"bytes":"%1"})").arg(QString::fromLatin1(bytes.toBase64()));
    // A path that is not UTF-8 is stored as an object holding its bytes in base64, since JSON text
    // could not hold them.
    EXPECT_TRUE(storedJson(FolderStore::pinsKey).contains(bytesRecord.toUtf8())) << storedJson(FolderStore::pinsKey).toStdString();
    EXPECT_TRUE(storedJson(FolderStore::foldersKey).contains(bytesRecord.toUtf8()));

    AppStore &next = relaunch();
    signIn("w1");
    EXPECT_EQ(next.folderStore().folders(), folders);
    EXPECT_EQ(next.folderStore().pins(), (QSet<QString>{folders[0].path(), folders[1].path()}));
    next.folderStore().togglePin(latin.url);
    // With two folders, 1 minus the index of one is the index of the other: 1 - 0 = 1 and 1 - 1 =
    // 0.
    EXPECT_EQ(next.folderStore().sidebarFolders(), QList<LocalFolder>{folders[1 - folders.indexOf(latin)]});
}

TEST_F(FolderImport_, RowsShowEachRepositorysStepAndFoldersOfOneRepositoryCountOnce)
{
    repositoryAt("one");
    repositoryAt("two");
    QList<FolderImport> seen;
    QObject::connect(&store().folderStore(), &FolderStore::runningImportChanged, &store(), [&] {
        // Each state is copied as it passes, because runningImport() is empty again once the
        // import ends.
        if (store().folderStore().runningImport())
            seen.append(*store().folderStore().runningImport());
    });
    import("");

    ASSERT_FALSE(seen.isEmpty());
    const FolderImport last = seen.last();
    ASSERT_EQ(last.rows.size(), 2);
    EXPECT_EQ(last.rows[0].step, FolderImport::Step::added);
    EXPECT_EQ(last.rows[1].step, FolderImport::Step::added);
    EXPECT_EQ(last.finishedCount(), 2);
    EXPECT_EQ(last.addedCount(), 2);
    // openingFolder() is set while a repository is being opened: the last state has none, but an
    // earlier one must.
    EXPECT_FALSE(last.openingFolder());
    const bool sawOpening = std::ranges::any_of(seen, [](const FolderImport &import) {
        return import.openingFolder().has_value();
    });
    EXPECT_TRUE(sawOpening);

    import("");
    EXPECT_TRUE(store().folderStore().folderAddition()->added.isEmpty());
    EXPECT_EQ(store().folderStore().folderAddition()->existing.size(), 2);
}

TEST_F(FolderImport_, AFolderWithoutRepositoriesSaysSoUnlessCancelled)
{
    folderAt("empty/sub");
    import("empty");
    EXPECT_EQ(store().selectionStore().errorMessage(),
              QString("“empty” holds no Git repository, three levels down. Choose a repository, or the folder that "
                      "holds your repositories."));
    EXPECT_FALSE(store().folderStore().runningImport());
    EXPECT_FALSE(store().folderStore().folderAddition());

    // Cleared so that the check after the cancelled import cannot see the old message.
    store().selectionStore().setErrorMessage(std::nullopt);
    repositoryAt("full/repo");
    CancellationToken cancelled;
    // Cancelled before the import starts: there is a repository to find, yet neither an outcome
    // nor an error message follows.
    cancelled.cancel();
    import("full", false, cancelled);
    EXPECT_FALSE(store().selectionStore().errorMessage());
    EXPECT_FALSE(store().folderStore().folderAddition()) << "cancelled before the first open: no outcome";
    EXPECT_TRUE(store().folderStore().folders().isEmpty());
}

TEST_F(FolderImport_, NothingHappensSignedOutOrWhileASearchRuns)
{
    repositoryAt("repo");
    signOut();
    import("");
    EXPECT_TRUE(store().folderStore().workspaceFolders().isEmpty());

    signIn("w1");
    QSignalSpy asked(&store().folderStore(), &FolderStore::folderChoiceRequested);
    bool triedDuringSearch = false;
    QObject::connect(&store().folderStore(), &FolderStore::runningImportChanged, &store(), [&] {
        // The signal also comes when the import has ended and runningImport() is empty. The flag
        // keeps the attempt to the first signal of the search.
        if (!store().folderStore().runningImport() || triedDuringSearch)
            return;
        triedDuringSearch = true;
        store().folderStore().chooseFolders(false);
        // Both calls run inside the search's own signal, so a search is surely under way; they
        // must neither ask for a folder nor import one.
        store().folderStore().importFolder(QUrl::fromLocalFile(tree.filePath("repo")), false);
    });
    import("");
    EXPECT_TRUE(triedDuringSearch);
    EXPECT_EQ(asked.count(), 0);
    EXPECT_EQ(store().folderStore().folderAddition()->added.size(), 1);
    // Importing the repository directly would have set isRepository, so false means that this
    // outcome is the search's.
    EXPECT_FALSE(store().folderStore().folderAddition()->isRepository) << "the dropped repository was not imported meanwhile";

    store().folderStore().chooseFolders(true);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toBool(), true);
}

TEST_F(FolderImport_, CancellingTheChoosersJobStopsBetweenRepositoriesAndReportsWhatWasDone)
{
    repositoryAt("one");
    repositoryAt("two");
    QSignalSpy outcome(&store().folderStore(), &FolderStore::folderAdditionChanged);
    QObject::connect(&store().folderStore(), &FolderStore::runningImportChanged, &store(), [this] {
        // Cancels once the first repository is added and before the second, through the job that
        // startImport() keeps in importTask().
        if (store().folderStore().runningImport() && store().folderStore().runningImport()->addedCount() == 1)
            store().folderStore().importTask()->cancel();
    });
    store().folderStore().startImport(QUrl::fromLocalFile(tree.path()), false);
    ASSERT_TRUE(store().folderStore().importTask());
    // The outcome is looked at before each wait, since it may be there already. A wait that times
    // out ends the loop, and the assertion below then fails.
    while (!store().folderStore().folderAddition() && outcome.wait(int(eventLimit.count()))) {
    }
    ASSERT_TRUE(store().folderStore().folderAddition());
    // What was added before the cancel stays and is reported, unlike a cancel before the first
    // repository, which leaves no outcome.
    EXPECT_EQ(store().folderStore().folderAddition()->added.size(), 1);
    EXPECT_EQ(store().folderStore().folders().size(), 1);
    EXPECT_FALSE(store().folderStore().runningImport());
}

TEST_F(FolderImport_, AWorkspaceSwitchEndsTheImportWithoutOutcome)
{
    repositoryAt("one");
    repositoryAt("two");
    QObject::connect(&store().folderStore(), &FolderStore::runningImportChanged, &store(), [this] {
        if (store().folderStore().runningImport() && store().folderStore().runningImport()->openingFolder())
            signIn("w2");
    });
    import("");
    EXPECT_FALSE(store().folderStore().runningImport());
    EXPECT_FALSE(store().folderStore().folderAddition());
    EXPECT_FALSE(store().selectionStore().errorMessage());
    // The import keeps to the workspace it started in: the repository in hand is finished for w1,
    // and the second is not added.
    EXPECT_EQ(store().folderStore().workspaceFolders().value("w1").size(), 1) << "the repository being opened still goes to w1";
}

}
