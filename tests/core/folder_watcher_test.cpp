/*
 * Runs the watcher against real folders on disk and compares what it reports with what was done to
 * them. The fixture lays out a small tree, starts a watcher on it and listens to its signal; a
 * test then changes the tree and waits for a notice or for the list of watched folders to settle.
 * The last test leaves out the watcher and its signal: it hands a hand-made inotify event straight
 * to the tree of watches.
 */
#include "core/FolderWatcher.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <sys/inotify.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class FolderWatcherTest : public ::testing::Test
{
protected:
    // The tree is made before any watcher exists, so the first walk has to find all of it. One
    // .git lies at the top and one inside lib, which must itself stay watched.
    FolderWatcherTest()
    {
        for (const char *folder : {"src/deep/er", "docs", ".git/objects/ab", "lib/.git"})
            root.mkpath(QString::fromLatin1(folder));
        write("src/deep/er/main.ts", "one\n");
    }

    void startWatching()
    {
        watcher = FolderWatcher::create(QFile::encodeName(folder.path()), 20ms);
        ASSERT_TRUE(watcher);
        // The spy is attached before readiness is awaited, so that no notice given from then on is
        // missed.
        spy = std::make_unique<QSignalSpy>(watcher.get(), &FolderWatcher::changed);
        runTask(watcher->ready());
    }

    void write(const QString &path, const QByteArray &contents) const
    {
        // The file is flushed and closed when it goes out of scope, so the contents are written by
        // the time the caller starts waiting for a notice.
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // Waits for the next notice; the ones before it are forgotten.
    bool changedAfter(const std::function<void()> &action)
    {
        // Clearing has to come first: done after the action, it could throw away the very notice
        // that is awaited.
        spy->clear();
        action();
        return caught(*spy);
    }

    QList<QByteArray> watched() const
    {
        // Paths are relative to the watched folder, which is itself the empty path. Sorting makes
        // the result comparable with a written list, whatever order the folders were found in.
        QList<QByteArray> folders = watcher->watchedFolders();
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    // The order of these members matters: root is built from folder, and destruction runs
    // backwards, so the spy goes before the watcher and the watcher before the folder it watches.
    ScratchDir folder;
    QDir root{folder.path()};
    std::unique_ptr<FolderWatcher> watcher;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

TEST(FolderWatcherPaths, GitFoldersAndWhatIsInThemAreSkipped)
{
    struct Case {
        const char *path;
        bool insideGit;
    };
    // Whole path components are compared, not prefixes or suffixes: ".gitignore" and "a.git"
    // contain the letters but no component equal to ".git".
    const Case cases[] = {
        {".git", true},       {".git/index.lock", true}, {"lib/.git", true},    {"lib/.git/HEAD", true},
        {".gitignore", false}, {"src/.github", false},   {"a.git/x", false},    {"src/main.ts", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderWatcher::isInsideGit(c.path), c.insideGit) << c.path;
}

TEST_F(FolderWatcherTest, WatchesEveryFolderButGitOnes)
{
    startWatching();
    const QList<QByteArray> want{"", "docs", "lib", "src", "src/deep", "src/deep/er"};
    EXPECT_EQ(watched(), want);
}

TEST_F(FolderWatcherTest, AWatcherOfShownItemsSkipsEveryHiddenFolderAndSaysWhenItReachesItsLimit)
{
    root.mkpath(QStringLiteral("docs/.trash/old"));
    startWatching();
    EXPECT_TRUE(watched().contains("docs/.trash/old")) << "only .git is skipped by default";

    // Assigning destroys the earlier watcher, and with it the connection of the spy made in
    // startWatching(); a test that needs notices from the new watcher has to make a new spy.
    watcher = FolderWatcher::create(QFile::encodeName(folder.path()), 20ms, FolderSkipping::hiddenItems);
    ASSERT_TRUE(watcher);
    runTask(watcher->ready());
    // Against the default skipping, docs/.trash is gone together with docs/.trash/old, though
    // "old" is not a hidden name itself.
    const QList<QByteArray> shown{"", "docs", "lib", "src", "src/deep", "src/deep/er"};
    EXPECT_EQ(watched(), shown);
    EXPECT_TRUE(watcher->watchesEverything());

    // Six folders qualify, so a limit of 5 falls just one short. The watcher still starts, fills
    // the limit exactly and admits that it does not cover everything.
    for (const qsizetype limit : {qsizetype(1), qsizetype(5)}) {
        watcher = FolderWatcher::create(QFile::encodeName(folder.path()), 20ms, FolderSkipping::hiddenItems, limit);
        ASSERT_TRUE(watcher);
        runTask(watcher->ready());
        EXPECT_EQ(watched().size(), limit);
        EXPECT_FALSE(watcher->watchesEverything()) << limit;
    }

    // A new folder can take it past its limit too.
    watcher = FolderWatcher::create(QFile::encodeName(folder.path()), 20ms, FolderSkipping::hiddenItems, shown.size());
    ASSERT_TRUE(watcher);
    spy = std::make_unique<QSignalSpy>(watcher.get(), &FolderWatcher::changed);
    runTask(watcher->ready());
    // The limit equals the six folders, so reaching it is not yet exceeding it; docs/more is the
    // seventh and has no room.
    EXPECT_TRUE(watcher->watchesEverything());
    EXPECT_TRUE(changedAfter([&] { root.mkpath(QStringLiteral("docs/more")); }));
    EXPECT_TRUE(eventually([&] { return !watcher->watchesEverything(); }));
}

TEST_F(FolderWatcherTest, ReportsEditsCreationsAndRemovalsAtAnyDepth)
{
    startWatching();
    EXPECT_TRUE(changedAfter([&] { write("src/deep/er/main.ts", "two\n"); })) << "an edit";
    EXPECT_TRUE(changedAfter([&] { write("docs/new.md", "# new\n"); })) << "a new file";
    EXPECT_TRUE(changedAfter([&] { root.remove(QStringLiteral("src/deep/er/main.ts")); })) << "a removal";
    EXPECT_TRUE(changedAfter([&] { root.rename(QStringLiteral("docs/new.md"), QStringLiteral("docs/old.md")); }))
        << "a rename";
}

TEST_F(FolderWatcherTest, WatchesNewFoldersWithWhatTheyAlreadyHold)
{
    startWatching();
    EXPECT_TRUE(changedAfter([&] { root.mkpath(QStringLiteral("fresh/inner/most")); }));
    // The inner folders may be made after the notice of the outer one.
    EXPECT_TRUE(eventually([&] { return watched().contains("fresh/inner/most"); }));
    // Writing waits until the innermost folder is listed, since a file made before its folder is
    // watched would raise no event of its own.
    EXPECT_TRUE(changedAfter([&] { write("fresh/inner/most/file.ts", "x\n"); }));
}

TEST_F(FolderWatcherTest, FollowsMovedFoldersAndLetsRemovedOnesGo)
{
    ScratchDir outside;
    startWatching();
    // One move or removal can reach the watcher in several reads, and the notice may come after the
    // first: the watched folders are awaited rather than read at the notice.
    const auto watches = [this](const QList<QByteArray> &expected) {
        return eventually([&] { return watched() == expected; });
    };
    // The text after << is built only when an expectation fails, so it shows the folders as they
    // are at that moment, not those of the last poll.
    const auto shown = [this] { return QString::fromLatin1(watched().join(", ")).toStdString(); };

    EXPECT_TRUE(changedAfter([&] { root.rename(QStringLiteral("src"), QStringLiteral("source")); }));
    EXPECT_TRUE(watches({"", "docs", "lib", "source", "source/deep", "source/deep/er"})) << shown();
    EXPECT_TRUE(changedAfter([&] { write("source/deep/er/main.ts", "moved\n"); }));

    // The destination is not watched, so inotify tells only that the folder left, with no matching
    // arrival as in the rename above. Its watches have to be dropped on that half alone.
    EXPECT_TRUE(changedAfter([&] { QDir().rename(root.filePath(QStringLiteral("source")), outside.filePath("away")); }));
    EXPECT_TRUE(watches({"", "docs", "lib"})) << "a folder moved out is no longer watched: " << shown();

    // Here only the arrival is told. The subfolders raise no events of their own, so they have to
    // be found by walking the folder that came in.
    EXPECT_TRUE(changedAfter([&] { QDir().rename(outside.filePath("away"), root.filePath(QStringLiteral("back"))); }));
    EXPECT_TRUE(watches({"", "back", "back/deep", "back/deep/er", "docs", "lib"}))
        << "a folder moved in is watched with its subfolders: " << shown();

    EXPECT_TRUE(changedAfter([&] { QDir(root.filePath(QStringLiteral("back"))).removeRecursively(); }));
    EXPECT_TRUE(watches({"", "docs", "lib"})) << shown();
}

// The kernel drops events when its queue is full and says so once; whatever happened
// meanwhile is found by watching the tree again.
TEST(WatchedTree, LostEventsAreAnsweredByWatchingTheTreeAgain)
{
    ScratchDir folder;
    QDir root(folder.path());
    root.mkpath(QStringLiteral("early"));
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    WatchedTree tree(inotify, QFile::encodeName(folder.path()));
    const std::atomic<bool> going{false};
    tree.watchAll(going);
    const auto sorted = [&tree] {
        QList<QByteArray> folders = tree.folders();
        std::sort(folders.begin(), folders.end());
        return folders;
    };
    EXPECT_EQ(sorted(), (QList<QByteArray>{"", "early"}));

    // Changes whose events are never read stand for the ones the kernel dropped.
    root.mkpath(QStringLiteral("late/inner"));
    root.rmdir(QStringLiteral("early"));
    // An overflow event belongs to no watch, hence the descriptor -1, and its name length is zero,
    // so the bare struct is a complete event.
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    EXPECT_TRUE(tree.apply(reinterpret_cast<const char *>(&overflow), sizeof overflow, going));
    // The events for these changes are still unread in the descriptor, so the new list can only
    // come from a fresh walk, which must both find late/inner and forget early.
    EXPECT_EQ(sorted(), (QList<QByteArray>{"", "late", "late/inner"}));
    ::close(inotify);
}
