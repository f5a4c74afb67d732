// Keeping a vault's listing between page openings: walked once, dropped when something the vault
// shows changes, and walked at every opening when the vault cannot be watched whole.
#include "knowledge/VaultListings.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Tests start with three notes in a scratch vault and count how often it is walked, since that
// count is what tells a kept listing from a fresh one.
class VaultListingsTest : public ::testing::Test
{
protected:
    VaultListingsTest()
    {
        for (const char *note : {"Inbox/Idea.md", "Projects/Plan.md", "Projects/Alpha/Goals.md"})
            write(QString::fromLatin1(note));
    }

    // Walks are counted where the listings ask for them; the walk itself is the reader's.
    std::unique_ptr<VaultListings> listingsWatching(int folderLimit)
    {
        // The walker holds on to the fixture for its counter, so the listings must not outlive it.
        return std::make_unique<VaultListings>(
            [this](const QString &root, const CancellationToken *token) {
                ++walks;
                return VaultReader(root, token).notes();
            },
            folderLimit, 10ms);
    }

    // Writing to a note that exists replaces its text.
    void write(const QString &relative, const QByteArray &bytes = "# Note\n") const
    {
        QDir().mkpath(QFileInfo(folder.filePath(relative)).path());
        QFile file(folder.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The notes of the vault at `root` as the next opening finds them.
    QStringList opened(const QString &root)
    {
        const VaultResult<VaultListings::Kept> listing = runTask(listings->listing(root));
        // A failure becomes a one-item list, so it cannot be taken for an empty vault, and a
        // failed comparison prints the reason.
        if (!listing)
            return {QStringLiteral("failed: ") + listing.error().message()};
        QStringList paths;
        for (const VaultNote &note : (*listing)->listing.notes)
            paths.append(note.path);
        return paths;
    }
    QStringList opened() { return opened(folder.path()); }

    ScratchDir folder;
    // A QDir holds a path and no open folder, so it stays usable after the folder has been removed
    // and made again.
    QDir vault{folder.path()};
    std::atomic<int> walks = 0;
    // Declared last, so it is destroyed first, while the counter and the folder that its walker
    // uses still exist.
    std::unique_ptr<VaultListings> listings = listingsWatching(VaultListings::defaultFolderLimit);
};

// One way to change the vault, with all the notes that must be listed afterwards, in the listing's
// order by path.
struct VaultChange {
    const char *name;
    std::function<void(QDir &vault)> make;
    QStringList notes;
};

const VaultChange changes[] = {
    {"a note added", [](QDir &vault) { QFile(vault.filePath(QStringLiteral("Inbox/New.md"))).open(QIODevice::WriteOnly); },
     {"Inbox/Idea.md", "Inbox/New.md", "Projects/Alpha/Goals.md", "Projects/Plan.md"}},
    {"a note removed", [](QDir &vault) { vault.remove(QStringLiteral("Inbox/Idea.md")); },
     {"Projects/Alpha/Goals.md", "Projects/Plan.md"}},
    {"a note renamed", [](QDir &vault) { vault.rename(QStringLiteral("Projects/Plan.md"), QStringLiteral("Projects/Roadmap.md")); },
     {"Inbox/Idea.md", "Projects/Alpha/Goals.md", "Projects/Roadmap.md"}},
    {"a deep folder removed",
     [](QDir &vault) { QDir(vault.filePath(QStringLiteral("Projects/Alpha"))).removeRecursively(); },
     {"Inbox/Idea.md", "Projects/Plan.md"}},
    {"two folders swapped",
     [](QDir &vault) {
         // A third name is needed because neither folder can take a name that is still in use.
         // Afterwards the root holds the same two names as before, so comparing folder names alone
         // would miss the change.
         vault.rename(QStringLiteral("Projects"), QStringLiteral("Swap"));
         vault.rename(QStringLiteral("Inbox"), QStringLiteral("Projects"));
         vault.rename(QStringLiteral("Swap"), QStringLiteral("Inbox"));
     },
     {"Inbox/Alpha/Goals.md", "Inbox/Plan.md", "Projects/Idea.md"}},
    {"a folder of notes moved in from outside",
     [](QDir &vault) {
         // The .trash folder is not listed, so the note can be prepared there unseen. The rename
         // then brings in a folder with its note already inside, and no file is written in the new
         // place.
         QDir().mkpath(vault.filePath(QStringLiteral(".trash/Later")));
         QFile(vault.filePath(QStringLiteral(".trash/Later/Someday.md"))).open(QIODevice::WriteOnly);
         vault.rename(QStringLiteral(".trash/Later"), QStringLiteral("Later"));
     },
     {"Inbox/Idea.md", "Later/Someday.md", "Projects/Alpha/Goals.md", "Projects/Plan.md"}},
};

} // namespace

TEST_F(VaultListingsTest, AChangeIsSeenByTheNextOpeningAndTheOneAfterWalksNoMore)
{
    for (const VaultChange &change : changes) {
        SCOPED_TRACE(change.name);
        // A new object for each case, so no listing or watch is left from the one before. The
        // counter belongs to the fixture and is set back separately.
        listings = listingsWatching(VaultListings::defaultFolderLimit);
        walks = 0;
        const QStringList before = opened();
        EXPECT_EQ(before, (QStringList{"Inbox/Idea.md", "Projects/Alpha/Goals.md", "Projects/Plan.md"}));
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(opened(), before);
        // Three openings so far: the first walked, and the two after it used what was kept.
        EXPECT_EQ(walks, 1) << "a later opening walks again";

        change.make(vault);
        EXPECT_TRUE(eventually([&] { return opened() == change.notes; })) << opened().join(u' ').toStdString();
        // How many walks the waiting took depends on timing, so the count is taken once the change
        // has been seen, and only the openings after that are held to it.
        const int walked = walks;
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(opened(), change.notes);
        EXPECT_EQ(walks, walked) << "an opening after the change was seen walks again";

        // Put back for the next case.
        QDir(folder.path()).removeRecursively();
        // The removal took the root as well, so it is made again before the notes are written.
        QDir().mkpath(folder.path());
        for (const char *note : {"Inbox/Idea.md", "Projects/Plan.md", "Projects/Alpha/Goals.md"})
            write(QString::fromLatin1(note));
    }
}

TEST_F(VaultListingsTest, FoldersMadeAfterTheFirstWalkAreFollowedToo)
{
    EXPECT_EQ(opened().size(), 3);
    write(QStringLiteral("Later/Deep/First.md"));
    ASSERT_TRUE(eventually([&] { return opened().contains(QStringLiteral("Later/Deep/First.md")); }));
    // The first note could be found through the change at the root. This one lies in a folder that
    // did not exist at the first walk, so it is found only if the later walk began to watch that
    // folder too.
    write(QStringLiteral("Later/Deep/Second.md"));
    EXPECT_TRUE(eventually([&] { return opened().contains(QStringLiteral("Later/Deep/Second.md")); }));
}

TEST_F(VaultListingsTest, AVaultWithMoreFoldersThanItMayWatchIsWalkedAtEveryOpening)
{
    // The root, Inbox, Projects and Projects/Alpha: one more than the watcher may take.
    listings = listingsWatching(3);
    EXPECT_EQ(opened().size(), 3);
    EXPECT_EQ(opened().size(), 3);
    // Two openings and two walks: with four folders against a limit of three, no listing is kept.
    // Keeping one with some folders unwatched would hide changes made in those.
    EXPECT_EQ(walks, 2);
    // Nothing kept, so nothing to wait for.
    write(QStringLiteral("Inbox/New.md"));
    EXPECT_EQ(opened().size(), 4);
    EXPECT_EQ(walks, 3);
}

TEST_F(VaultListingsTest, ARootThatNamesAnotherFolderNowIsListedAtOnce)
{
    ScratchDir other;
    QFile(other.filePath(QStringLiteral("Elsewhere.md"))).open(QIODevice::WriteOnly);
    ScratchDir links;
    const QString link = links.filePath(QStringLiteral("vault"));
    ASSERT_TRUE(QFile::link(folder.path(), link));
    EXPECT_EQ(opened(link).size(), 3);

    // The link turned to another folder.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other.path(), link));
    // There is no waiting here: the opening itself must notice that the link leads elsewhere, as
    // nothing inside the first folder has changed.
    EXPECT_EQ(opened(link), QStringList{QStringLiteral("Elsewhere.md")});

    // The vault's folder moved away and another put where it was.
    EXPECT_EQ(opened().size(), 3);
    const QString away = folder.path() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(folder.path(), away));
    // The path is now the same text as before but names a different folder, so a listing kept by
    // path alone would give the three old notes.
    ASSERT_TRUE(QDir().rename(other.path(), folder.path()));
    EXPECT_EQ(opened(), QStringList{QStringLiteral("Elsewhere.md")});
    // The order matters: the other folder has to leave this path before the vault can return to
    // it. Each scratch folder is then back in its own place.
    ASSERT_TRUE(QDir().rename(folder.path(), other.path()));
    ASSERT_TRUE(QDir().rename(away, folder.path()));
    EXPECT_EQ(opened().size(), 3);

    // And a vault that is gone says so.
    ASSERT_TRUE(QDir(other.path()).removeRecursively());
    EXPECT_EQ(opened(link), QStringList{QStringLiteral("failed: ") + VaultError(VaultError::Kind::missing).message()});
}
