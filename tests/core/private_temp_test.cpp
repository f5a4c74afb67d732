/*
 * Checks the private folder that scratch folders and pipes are made in: where it is, who may enter
 * it, and how things in it are created and removed. The choice of place follows XDG_RUNTIME_DIR,
 * then a per-user name under TMPDIR, then the cache folder, and the tests steer it through those
 * variables. They belong to the whole process, so a value changed in one test can reach the next.
 * Modes are read from the file system itself, not taken from the functions' answers.
 */
#include "core/PrivateTemp.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    // Zeroed first, so that a path that does not exist gives mode 0 and fails every check on its
    // type. lstat() describes a link itself, so a link to a folder does not pass for a folder.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(PrivateTemp, RootIsPrivateAndOurs)
{
    const auto root = privateTempRoot();
    ASSERT_TRUE(root.has_value()) << root.error().toStdString();
    EXPECT_TRUE(S_ISDIR(modeOf(*root)));
    // The mask leaves only the permission bits; st_mode also holds the file type.
    EXPECT_EQ(modeOf(*root) & 0777, 0700u);
    EXPECT_EQ(QFileInfo(*root).ownerId(), ::geteuid());
}

TEST(PrivateTemp, RefusesARootThatIsASymlinkOrOpenToOthers)
{
    ScratchDir elsewhere;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString root = QDir(runtime).filePath(QStringLiteral("mirelo"));
    // The link leads to a perfectly usable folder of the same user, so a refusal can only be due
    // to its being a link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root));
    EXPECT_FALSE(privateTempRoot().has_value());
    // This removes the link, not the folder it points to. The name has to be free, or mkdir()
    // below would fail.
    ASSERT_TRUE(QFile::remove(root));

    ASSERT_TRUE(QDir().mkdir(root));
    // These are Qt's flags, one hexadecimal digit each for owner, user, group and others, so the
    // folder ends up with mode 0777. It is refused although it belongs to the right user.
    QFile::setPermissions(root, QFileDevice::Permissions(0x7777));
    EXPECT_FALSE(privateTempRoot().has_value());
}

TEST(PrivateTemp, ScratchFoldersAreCreatedExclusively)
{
    const auto first = createScratchDir(QStringLiteral("mirelo-ticket-ABC"));
    ASSERT_TRUE(first.has_value()) << first.error().toStdString();
    EXPECT_EQ(modeOf(*first) & 0777, 0700u);
    // A name already taken is an error rather than a folder to share, so the caller knows that
    // nobody put anything in it beforehand.
    EXPECT_FALSE(createScratchDir(QStringLiteral("mirelo-ticket-ABC")).has_value());
    // A name is a single component: one that climbs out of the private folder is refused.
    EXPECT_FALSE(createScratchDir(QStringLiteral("../escape")).has_value());

    const auto unique = createUniqueScratchDir(QStringLiteral("mirelo-stream"));
    ASSERT_TRUE(unique.has_value());
    EXPECT_TRUE(QFileInfo(*unique).fileName().startsWith(QLatin1String("mirelo-stream-")));
    EXPECT_EQ(QFileInfo(*unique).fileName().size(), QStringLiteral("mirelo-stream-").size() + 36);
}

TEST(PrivateTemp, PipesAreCreatedInThePrivateFolder)
{
    const auto pipe = createPrivateFifo(QStringLiteral("mirelo-claude-abcd1234"));
    ASSERT_TRUE(pipe.has_value()) << pipe.error().toStdString();
    EXPECT_TRUE(S_ISFIFO(modeOf(*pipe)));
    EXPECT_EQ(modeOf(*pipe) & 0777, 0600u);
    EXPECT_TRUE(pipe->startsWith(*privateTempRoot()));
    // As with folders, an existing pipe is not reused; the second call fails while the first pipe
    // is still there.
    EXPECT_FALSE(createPrivateFifo(QStringLiteral("mirelo-claude-abcd1234")).has_value());
}

TEST(PrivateTemp, RemovingATreeNeverFollowsLinks)
{
    ScratchDir precious;
    writeFile(QDir(precious.path()).filePath(QStringLiteral("keep.txt")), "keep");

    const auto scratch = createScratchDir(QStringLiteral("mirelo-ticket-tree"));
    ASSERT_TRUE(scratch.has_value());
    QDir dir(*scratch);
    dir.mkpath(QStringLiteral("a/b"));
    writeFile(dir.filePath(QStringLiteral("a/b/file.txt")), "x");
    // One link to a folder sits a level down and one to a file at the top, so both kinds are met
    // during the walk. Following either would destroy keep.txt, or the folder around it.
    ASSERT_TRUE(QFile::link(precious.path(), dir.filePath(QStringLiteral("a/link-to-folder"))));
    ASSERT_TRUE(QFile::link(QDir(precious.path()).filePath(QStringLiteral("keep.txt")), dir.filePath(QStringLiteral("link-to-file"))));

    EXPECT_TRUE(removeTreeNoFollow(*scratch));
    EXPECT_FALSE(QFileInfo::exists(*scratch));
    EXPECT_TRUE(QFileInfo::exists(QDir(precious.path()).filePath(QStringLiteral("keep.txt"))));

    // A link given as the tree itself is removed as a link.
    const QString link = QDir(*privateTempRoot()).filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(precious.path(), link));
    EXPECT_TRUE(removeTreeNoFollow(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(precious.path()).filePath(QStringLiteral("keep.txt"))));
}

// Without a runtime folder, a name taken in the shared temporary folder must not leave Mirelo without a
// private place (the single-instance channel lives there).
TEST(PrivateTemp, FallsBackToTheCacheFolderWhenTheSharedNameIsTaken)
{
    ScratchDir shared;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString taken = QDir(shared.path()).filePath(QStringLiteral("mirelo-%1").arg(::geteuid()));
    // A folder of our own, opened to everyone, stands for a name somebody else has taken. Its mode
    // is set by a separate chmod() because mkdir() is subject to the umask.
    ASSERT_TRUE(QDir().mkdir(taken));
    ::chmod(QFile::encodeName(taken).constData(), 0777);

    const auto root = privateTempRoot();
    const QString own = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath(QStringLiteral("mirelo/private"));
    ASSERT_TRUE(root.has_value()) << root.error().toStdString();
    EXPECT_EQ(*root, own);
    EXPECT_EQ(modeOf(own) & 0777, 0700u);

    // With that one unusable too, the sentence names both.
    ASSERT_TRUE(QDir(own).removeRecursively());
    ScratchDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    const auto none = privateTempRoot();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().contains(taken) && none.error().contains(own)) << none.error().toStdString();

    qputenv("TMPDIR", savedTmp);
}

// Qt makes a missing runtime folder the first time anything asks for it. The private folder chosen before
// that and the one chosen after must be the same, or two launches would each hold a single-instance socket.
TEST(PrivateTemp, ARuntimeFolderNotMadeYetGivesTheSameChoiceBeforeAndAfterQtMakesIt)
{
    struct Case
    {
        const char *runtime; // below a fresh folder
        bool madeHere;       // otherwise the shared temporary folder is used, every time
    };
    // Only the last component of the runtime folder may be missing. With "not-yet" the parent
    // exists and the folder is made; with "no-parent/not-yet" it is not, and the shared temporary
    // folder is used, as it is when the variable is empty.
    const Case cases[] = {{"not-yet", true}, {"no-parent/not-yet", false}, {"", false}};
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // A failed ASSERT returns from the test at once; the guard restores TMPDIR on that way out
    // too.
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", savedTmp); });
    ScratchDir outer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.runtime);
        // Each case gets its own folder, so that nothing made for one case can decide the next.
        ScratchDir home(QDir(outer.path()).filePath(QStringLiteral("case-XXXXXX")));
        qputenv("TMPDIR", QFile::encodeName(home.path()));
        const QString runtime = *c.runtime ? QDir(home.path()).filePath(QString::fromLatin1(c.runtime)) : QString();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString expected = c.madeHere ? QDir(runtime).filePath(QStringLiteral("mirelo"))
                                            : QDir(home.path()).filePath(QStringLiteral("mirelo-%1").arg(::geteuid()));

        const auto before = privateTempRoot();
        ASSERT_TRUE(before.has_value()) << before.error().toStdString();
        EXPECT_EQ(*before, expected);
        // Called only for its side effect on the file system; the returned path is not needed.
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const auto after = privateTempRoot();
        ASSERT_TRUE(after.has_value()) << after.error().toStdString();
        EXPECT_EQ(*after, expected);
        if (c.madeHere) {
            // Qt expects mode 0700 on a runtime folder, so one made here has to have it as well,
            // not just the mirelo folder inside.
            EXPECT_EQ(modeOf(runtime) & 0777, 0700u);
        }
    }
}
