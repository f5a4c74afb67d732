/*
 * Runs VaultReader against real folders, links and pipes on disk, and checks what it finds, lists,
 * reads, searches and refuses. Tests that need a disk build a tree with VaultFixture, point a
 * reader at it and compare the answer or the kind of error. Paths in listings and search results
 * are relative to the reader's root, and read() takes them back in that same form. Target
 * resolution is the exception: it works on a plain list of file names and needs no disk.
 */
#include "knowledge/VaultReader.h"

#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds folders of notes in a scratch folder.
class VaultFixture
{
public:
    // EXPECT and not ASSERT: a fatal assertion returns from the function it stands in, which a
    // constructor does not allow.
    VaultFixture() { EXPECT_TRUE(m_dir.isValid()); }

    // Joins without cleaning, so ".." stays in the path as written; the listing test uses that for
    // a link that points out of the vault. An empty argument gives the root with no slash at its
    // end.
    QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A failure here ends only this
    // helper, and the test that called it goes on. The file is closed when `out` goes out of
    // scope, so the bytes are on disk before a reader looks.
    void write(const QString &relative, const QByteArray &bytes = "# Note\n") const
    {
        const QString file = path(relative);
        // QFile creates the file but not its folders, so a nested path such as "one/two/Plan.md"
        // would fail to open without this.
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    void folder(const QString &relative) const { QDir().mkpath(path(relative)); }

    // The target comes first, as in symlink(), and is an absolute path in these tests; only the
    // place of the link is relative to the fixture.
    void link(const QString &target, const QString &relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

private:
    ScratchDir m_dir;
};

// Works on the text of the paths alone, so `root` must be spelled as the reader spells its URLs.
// The caller passes the canonical path: a scratch folder reached through a link would otherwise
// give names full of "../".
QStringList urlsOf(const QList<KnowledgeVault> &vaults, const QString &root)
{
    QStringList paths;
    for (const KnowledgeVault &vault : vaults)
        paths.append(QDir(root).relativeFilePath(vault.url.toLocalFile()));
    return paths;
}

// Keeps the order of the notes, so that comparing the result checks the sorting as well as the
// content.
QStringList pathsOf(const QList<VaultNote> &notes)
{
    QStringList paths;
    for (const VaultNote &note : notes)
        paths.append(note.path);
    return paths;
}

} // namespace

TEST(VaultReader, DiscoveryFindsVaultsUpToThreeLevelsDownAndNeverThroughLinksHiddenFoldersOrNodeModules)
{
    VaultFixture fs;
    fs.folder(QStringLiteral("a/.obsidian"));
    fs.folder(QStringLiteral("a/inner/.obsidian")); // inside a vault: not searched
    // x is one level down, y two and z three, so this is the deepest vault that is still found.
    // The one below it lies inside a vault and is too deep as well.
    fs.folder(QStringLiteral("x/y/z/.obsidian"));
    fs.folder(QStringLiteral("x/y/z/deep/.obsidian"));
    fs.folder(QStringLiteral("four/b/c/d/.obsidian")); // four levels down
    fs.folder(QStringLiteral("node_modules/pkg/.obsidian"));
    fs.folder(QStringLiteral(".hidden/v/.obsidian"));
    fs.folder(QStringLiteral("elsewhere/.obsidian"));
    // The link sits only two levels down, so depth does not keep it out. Its target appears in the
    // result once, under its own name "elsewhere".
    fs.link(fs.path(QStringLiteral("elsewhere")), QStringLiteral("linked/vault"));

    const auto vaults = VaultReader(fs.path()).discoverVaults();
    ASSERT_TRUE(vaults) << vaults.error().message().toStdString();
    EXPECT_EQ(urlsOf(*vaults, QFileInfo(fs.path()).canonicalFilePath()),
              (QStringList{QStringLiteral("a"), QStringLiteral("elsewhere"), QStringLiteral("x/y/z")}));
    EXPECT_TRUE(vaults->first().isObsidian);
}

TEST(VaultReader, DiscoveryOfAFolderWithoutVaultsReturnsItWhenItHoldsANoteAndFailsOtherwise)
{
    VaultFixture notes;
    // The note lies four folders down, past the limit for vaults: the look for a note goes deeper
    // than the look for vaults.
    notes.write(QStringLiteral("one/two/three/four/Plan.md"));
    const auto found = VaultReader(notes.path()).discoverVaults();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_FALSE(found->first().isObsidian);

    VaultFixture empty;
    empty.write(QStringLiteral("readme.txt"), "text");
    EXPECT_EQ(VaultReader(empty.path()).discoverVaults().error().message(),
              QStringLiteral("This folder holds no Obsidian vault or Markdown files. Choose a vault, or a folder that "
                             "holds vaults up to three levels down."));
    // A folder that does not exist is told apart from one that holds nothing to read.
    EXPECT_EQ(VaultReader(empty.path(QStringLiteral("gone"))).discoverVaults().error().kind, VaultError::Kind::missing);
}

TEST(VaultReader, ListingSortsAsAFileManagerAndSkipsHiddenItemsAndLinksButNotNodeModules)
{
    // The order of digits must not depend on the locale's name.
    qputenv("LANG", "C.UTF-8");
    VaultFixture fs;
    fs.write(QStringLiteral("Note 10.md"));
    fs.write(QStringLiteral("Note 2.md"));
    // The ending counts in any case, so this is a note. It also sorts first: letter case is
    // ignored, and "b" comes before "n".
    fs.write(QStringLiteral("b.MD"));
    fs.write(QStringLiteral("image.png"), "png");
    fs.write(QStringLiteral(".trash/old.md"));
    fs.write(QStringLiteral(".hidden.md"));
    fs.write(QStringLiteral("node_modules/pkg/readme.md"));
    // Following this link would list the same note twice.
    fs.link(fs.path(QStringLiteral("Note 2.md")), QStringLiteral("alias.md"));
    // Following this one would leave the vault and come back into it from above, without end.
    fs.link(fs.path(QStringLiteral("..")), QStringLiteral("up"));
    // The name looks like a note's, so only the type of the file can keep it out. Opening a pipe
    // to read normally blocks until someone writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fs.path(QStringLiteral("pipe.md"))).constData(), 0600), 0);

    const auto listing = VaultReader(fs.path()).notes();
    ASSERT_TRUE(listing) << listing.error().message().toStdString();
    // "node_modules" comes before "Note" because "d" precedes "t". 2 comes before 10 because runs
    // of digits compare as numbers; by characters, "1" would put 10 first.
    EXPECT_EQ(pathsOf(listing->notes), (QStringList{QStringLiteral("b.MD"), QStringLiteral("node_modules/pkg/readme.md"),
                                                    QStringLiteral("Note 2.md"), QStringLiteral("Note 10.md")}));
    EXPECT_TRUE(listing->files.contains(QStringLiteral("image.png")));
    EXPECT_TRUE(listing->notes.first().modifiedAt.has_value());
}

TEST(VaultReader, ReadRefusesEveryPathThatLeavesTheVaultOrIsNoRegularFile)
{
    VaultFixture fs;
    fs.write(QStringLiteral("a/b.md"), "body");
    fs.write(QStringLiteral(".hidden.md"));
    fs.link(fs.path(QStringLiteral("a")), QStringLiteral("linkdir"));
    fs.link(fs.path(QStringLiteral("a/b.md")), QStringLiteral("link.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fs.path(QStringLiteral("pipe.md"))).constData(), 0600), 0);
    const VaultReader reader(fs.path());

    EXPECT_EQ(reader.read(QStringLiteral("a/b.md")).value(), QByteArray("body"));
    // A doubled slash is accepted as one, while the "." step in the list below is refused.
    EXPECT_EQ(reader.read(QStringLiteral("a//b.md")).value(), QByteArray("body"));
    // A zero character would end the path early in a C call and open "a/b.md" after all.
    // "linkdir/b.md" has its link in the middle, so looking at the last part alone would not catch
    // it.
    const QStringList refused{
        QStringLiteral("../x.md"),    QStringLiteral("/x.md"),       QStringLiteral("a/./b.md"),
        QStringLiteral(".hidden.md"), QStringLiteral(""),            QStringLiteral("a/b.md") + QChar(0),
        QStringLiteral("link.md"),    QStringLiteral("linkdir/b.md"), QStringLiteral("a"),
        QStringLiteral("pipe.md"),    QStringLiteral("missing.md"),
    };
    for (const QString &path : refused) {
        const auto read = reader.read(path);
        ASSERT_FALSE(read) << path.toStdString();
        EXPECT_EQ(read.error().kind, VaultError::Kind::notFound) << path.toStdString();
    }
    EXPECT_EQ(VaultReader(fs.path(QStringLiteral("gone"))).read(QStringLiteral("a.md")).error().kind,
              VaultError::Kind::missing);
}

TEST(VaultReader, ReadTakesEightMebibytesAndRefusesOneByteMore)
{
    VaultFixture fs;
    // The limit is inclusive: a file of exactly sizeLimit bytes is returned whole, and the next
    // byte turns it into an error.
    fs.write(QStringLiteral("limit.md"), QByteArray(VaultReader::sizeLimit, 'a'));
    fs.write(QStringLiteral("over.md"), QByteArray(VaultReader::sizeLimit + 1, 'a'));
    const VaultReader reader(fs.path());
    EXPECT_EQ(reader.read(QStringLiteral("limit.md")).value().size(), VaultReader::sizeLimit);
    EXPECT_EQ(reader.read(QStringLiteral("over.md")).error().message(),
              QStringLiteral("This file is too large for the reader. Open it in Obsidian."));
}

TEST(VaultReader, ACancelledReaderStopsBeforeTouchingTheDisk)
{
    VaultFixture fs;
    fs.write(QStringLiteral("a.md"));
    // The reader gets only the address of the token. Declared first, the token is destroyed last
    // and outlives the reader.
    CancellationToken token;
    token.cancel();
    const VaultReader reader(fs.path(), &token);
    EXPECT_EQ(reader.read(QStringLiteral("a.md")).error().kind, VaultError::Kind::cancelled);
    EXPECT_EQ(reader.notes().error().kind, VaultError::Kind::cancelled);
}

TEST(VaultReader, SearchMatchesNamesAndLinesInListingOrderUpToFifty)
{
    VaultFixture fs;
    fs.write(QStringLiteral("Projects/Plan.md"), "nothing here\n");
    // Two lines match, but a note gives one result, with the first matching line stripped of the
    // spaces around it.
    fs.write(QStringLiteral("Ideas.md"), "first\n   A plan for later   \nplan again\n");
    // A lone 0xE9 is not valid UTF-8. The text contains "plan", yet the note is not among the
    // three results.
    fs.write(QStringLiteral("Latin1.md"), "plan \xe9t\xe9\n");
    // The line has 5 + 400 = 405 characters, more than a snippet holds, so it comes back cut to
    // snippetLength.
    fs.write(QStringLiteral("Long.md"), "plan " + QByteArray(400, 'x'));
    const VaultReader reader(fs.path());

    EXPECT_TRUE(reader.search(QStringLiteral("  \n ")).value().isEmpty());
    // The spaces around the query are dropped and its case is ignored, so this searches for
    // "plan".
    const auto results = reader.search(QStringLiteral(" PLAN "));
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 3);
    EXPECT_EQ(results->at(0), (VaultSearchResult{results->at(0).note, QStringLiteral("A plan for later")}));
    EXPECT_EQ(results->at(1).snippet.size(), VaultReader::snippetLength);
    EXPECT_EQ(results->at(2).note.path, QStringLiteral("Projects/Plan.md"));
    EXPECT_TRUE(results->at(2).snippet.isEmpty());

    // The snippet is the whole line of the first hit, whatever ends the lines; a query over two lines
    // is in no line and finds names only.
    VaultFixture ends;
    ends.write(QStringLiteral("Windows.md"), "one plain\r\ntwo Plan three\r\nplan four");
    // The name itself holds a line break. The text holds the query too, but across two lines, so
    // the empty snippet below shows that the name made the match.
    ends.write(QStringLiteral("Plan\nB.md"), "plan\nB\n");
    const auto found = VaultReader(ends.path()).search(QStringLiteral("plan three"));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->at(0).snippet, QStringLiteral("two Plan three"));
    const auto spanning = VaultReader(ends.path()).search(QStringLiteral("plan\nB"));
    ASSERT_TRUE(spanning);
    ASSERT_EQ(spanning->size(), 1);
    EXPECT_EQ(spanning->at(0).note.path, QStringLiteral("Plan\nB.md"));
    EXPECT_TRUE(spanning->at(0).snippet.isEmpty());

    VaultFixture many;
    // One note more than the fifty in the test's name, so the limit and not the number of notes
    // ends the search.
    for (int i = 0; i < 51; ++i)
        many.write(QStringLiteral("n%1.md").arg(i), "match\n");
    EXPECT_EQ(VaultReader(many.path()).search(QStringLiteral("match")).value().size(), VaultReader::searchLimit);
}

TEST(VaultReader, TargetsResolveToOneFileOrNone)
{
    struct Case {
        const char *target;
        const char *note;
        QStringList files;
        std::optional<QString> want;
    };
    const QStringList plans{QStringLiteral("A/Plan.md"), QStringLiteral("B/Plan.md")};
    const QStringList onePlan{QStringLiteral("A/Plan.md"), QStringLiteral("B/Index.md")};
    // A bare name may match in any folder but must match once, so two Plan.md give none. "./" and
    // "../" start at the note's folder, with no search elsewhere: "../x" from A/Index.md gives
    // x.md, while "../../x" leaves the vault. An empty target is the note itself. A match from the
    // root beats one deeper down, so "PLAN" takes plan.md over b/Plan.md. "b/plan" matches the end
    // of A/B/Plan.md; a file named Plan with no ending competes with it, but Plan.txt does not.
    const Case cases[] = {
        {"Plan", "Index.md", plans, std::nullopt},
        {"Plan", "Index.md", onePlan, QStringLiteral("A/Plan.md")},
        {"plan", "Index.md", onePlan, QStringLiteral("A/Plan.md")},
        {"./Plan", "B/Index.md", onePlan, std::nullopt},
        {"./Plan", "A/Index.md", onePlan, QStringLiteral("A/Plan.md")},
        {"../../x", "A/Index.md", {QStringLiteral("x.md")}, std::nullopt},
        {"../x", "A/Index.md", {QStringLiteral("x.md")}, QStringLiteral("x.md")},
        {"", "B/Index.md", onePlan, QStringLiteral("B/Index.md")},
        {"A/Plan.md", "Index.md", onePlan, QStringLiteral("A/Plan.md")},
        {"/Plan", "Index.md", onePlan, std::nullopt},
        {".hidden/Plan", "Index.md", onePlan, std::nullopt},
        {"PLAN", "Index.md", {QStringLiteral("a/plan.md"), QStringLiteral("b/Plan.md")}, std::nullopt},
        {"PLAN", "Index.md", {QStringLiteral("plan.md"), QStringLiteral("b/Plan.md")}, QStringLiteral("plan.md")},
        {"Plan", "Index.md", {QStringLiteral("plan.md"), QStringLiteral("PLAN.md")}, std::nullopt},
        {"b/plan", "Index.md", {QStringLiteral("A/B/Plan.md"), QStringLiteral("B/Plan.txt")}, QStringLiteral("A/B/Plan.md")},
        {"b/plan", "Index.md", {QStringLiteral("A/B/Plan.md"), QStringLiteral("C/B/Plan")}, std::nullopt},
    };
    // EXPECT inside the loop lets the later cases run after one has failed.
    for (const Case &c : cases) {
        EXPECT_EQ(VaultReader::resolveTarget(QString::fromUtf8(c.target), QString::fromUtf8(c.note), VaultFileIndex(c.files)), c.want)
            << c.target << " in " << c.note;
    }
}

TEST(VaultReader, ImagesAreReadByTheirExtensionInAnyCase)
{
    VaultFixture fs;
    // Three letters are no picture, yet they come back unchanged: the ending decides, not the
    // content.
    fs.write(QStringLiteral("Shot.PNG"), "png");
    fs.write(QStringLiteral("paper.pdf"), "pdf");
    const VaultReader reader(fs.path());
    EXPECT_EQ(reader.imageData(QStringLiteral("Shot.PNG")).value(), QByteArray("png"));
    EXPECT_EQ(reader.imageData(QStringLiteral("paper.pdf")).error().kind, VaultError::Kind::notFound);
}

// Names are bytes: two names that are not UTF-8 stay two notes, and each opens as listed.
TEST(VaultReader, NamesThatAreNotUtf8AreListedApartAndRead)
{
    VaultFixture fs;
    // The files are made with system calls on raw bytes, since a name with a lone 0xE9 cannot be
    // written as ordinary QString text.
    const QByteArray folder = QFile::encodeName(fs.path());
    for (const QByteArray &name : {QByteArray("caf\xe9.md"), QByteArray("caf\xe8.md"), QByteArray("caf\xc3\xa9.md")}) {
        const QByteArray file = folder + '/' + name;
        // O_EXCL makes this fail if the file system treats two of the names as one, instead of
        // quietly opening the first file again.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // Each file holds its own name, so what is read later tells which file was opened.
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    const VaultReader reader(fs.path());
    const auto listing = reader.notes();
    ASSERT_TRUE(listing);
    // Replacing bad bytes with one common sign would give the first two names the same text.
    ASSERT_EQ(listing->notes.size(), 3);
    QSet<QByteArray> read;
    for (const VaultNote &note : listing->notes) {
        const auto bytes = reader.read(note.path);
        ASSERT_TRUE(bytes) << bytes.error().message().toStdString();
        EXPECT_EQ(VaultReader::bytesOf(note.path), *bytes);
        read.insert(*bytes);
    }
    EXPECT_EQ(read.size(), 3);
    EXPECT_TRUE(read.contains(QByteArray("caf\xc3\xa9.md")));
    // A valid name decodes to its usual text, so only bytes that are not UTF-8 need a special
    // form.
    EXPECT_EQ(VaultReader::nameOf("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));

    // Every byte string comes back as it went.
    for (const QByteArray &bytes : {QByteArray("\xff\xfe"), QByteArray("\xed\xa0\x80"), QByteArray("a\xf0\x9f\x98\x80z"),
                                   QByteArray("\xc0\xaf"), QByteArray("\xf4\x90\x80\x80"), QByteArray("\xe2\x82")})
        EXPECT_EQ(VaultReader::bytesOf(VaultReader::nameOf(bytes)), bytes) << bytes.toHex().constData();
}

// A vault whose folder was replaced by a link to it lists and reads through the same folder.
TEST(VaultReader, AFolderThatBecameALinkIsReadWhereItIsListed)
{
    VaultFixture fs;
    fs.write(QStringLiteral("real/Plan.md"), "plan");
    fs.link(fs.path(QStringLiteral("real")), QStringLiteral("vault"));
    // The root itself is a link here, and it is followed; the last check holds that links further
    // down are not.
    const VaultReader reader(fs.path(QStringLiteral("vault")));
    const auto listing = reader.notes();
    ASSERT_TRUE(listing);
    ASSERT_EQ(pathsOf(listing->notes), QStringList{QStringLiteral("Plan.md")});
    EXPECT_EQ(reader.read(QStringLiteral("Plan.md")), QByteArray("plan"));
    EXPECT_TRUE(reader.page(QStringLiteral("Plan.md")));

    // A link below the root is still not followed.
    fs.link(fs.path(QStringLiteral("real")), QStringLiteral("real/inner"));
    EXPECT_EQ(reader.read(QStringLiteral("inner/Plan.md")).error().kind, VaultError::Kind::notFound);
}
