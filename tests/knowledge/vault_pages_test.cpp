/*
 * Checks how the text of a vault note becomes a page: front matter is split off into properties,
 * wiki links are resolved against an index of the vault's files, and tags are gathered. Most tests
 * pass text straight to the reader's static functions with one small fixed index; the last reads
 * real files, where the path must also belong to a listed note. Very deep, long and cancelled
 * input is covered as well, since notes can be of any size.
 */
#include "knowledge/VaultReader.h"

#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Holds one file of each kind that links treat differently: a note in a folder, an image, a PDF,
// and the note that is being rendered.
const VaultFileIndex files(QStringList{
    QStringLiteral("Projects/Plan.md"), QStringLiteral("diagram.png"), QStringLiteral("paper.pdf"),
    QStringLiteral("Index.md"),
});

// The text is rendered as Index.md, so a link with only a heading, such as [[#Top]], leads to that
// note.
QString rendered(const QString &text)
{
    return VaultReader::render(text, QStringLiteral("Index.md"), files)->markdown;
}

QStringList tagsOf(const QString &text)
{
    return VaultReader::render(text, QStringLiteral("Index.md"), files)->tags;
}

} // namespace

TEST(VaultPages, FrontMatterIsTakenApartIntoPropertiesAndLeavesTheBody)
{
    // Covers the odd lines at once: a byte order mark before the dashes, a comment, and an
    // indented line with no entry to belong to, the last two being dropped. "time: 10:30" is split
    // at its first colon only, the indented list lines join the tags entry, and "..." closes the
    // block as "---" would.
    const auto front = VaultReader::frontMatter(QStringLiteral(
        "\uFEFF---\n# a comment\nindented before any entry\ntitle: Plan\ntime: 10:30\ntags:\n  - alpha\n  - beta\n...\nBody\n"));
    EXPECT_EQ(front.properties,
              (QList<VaultProperty>{{QStringLiteral("title"), QStringLiteral("Plan")},
                                    {QStringLiteral("time"), QStringLiteral("10:30")},
                                    {QStringLiteral("tags"), QStringLiteral("- alpha\n- beta")}}));
    EXPECT_EQ(front.body, QStringLiteral("Body\n"));

    // Once front matter is found, the line ends of the body become plain newlines.
    const auto crlf = VaultReader::frontMatter(QStringLiteral("---\r\ntitle: A\r\n---\r\nOne\r\nTwo"));
    EXPECT_EQ(crlf.body, QStringLiteral("One\nTwo"));
    // Not front matter: the text stays exactly as written.
    for (const QString &text : {QStringLiteral("--- \ntitle: A\n---\n"), QStringLiteral("---\ntitle: A\nno end\r\n")}) {
        // The first text has a space after its opening dashes, and the second is not closed. Its
        // \r\n must survive, which shows that line ends are left alone when there is nothing to
        // take off.
        const auto none = VaultReader::frontMatter(text);
        EXPECT_EQ(none.body, text);
        EXPECT_TRUE(none.properties.isEmpty());
    }
}

TEST(VaultPages, WikiLinksBecomeKnowledgeLinksUnlessEscapedInCodeOrUnresolved)
{
    struct Case {
        const char *text;
        const char *want;
    };
    // A link that cannot be resolved keeps its brackets, and so does paper.pdf, which is in the
    // index but is neither a note nor an image. One backslash escapes the link; two are an escaped
    // backslash, and the link after them works. A wiki link inside a Markdown link's text stays as
    // it is, since links do not nest. Marks in an alias are escaped, so that a_b*c shows as typed.
    const Case cases[] = {
        {"See [[Plan]].", "See [Plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>)."},
        {"[[Plan|the plan]]", "[the plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>)"},
        {"[[Plan#Goals]]", "[Plan#Goals](<mirelo://knowledge/page?id=note:Projects/Plan.md#Goals>)"},
        {"[[#Top]]", "[#Top](<mirelo://knowledge/page?id=note:Index.md#Top>)"},
        {"![[diagram.png]]", "![diagram.png](<mirelo://knowledge/asset?id=diagram.png>)"},
        {"![[Plan]]", "[Plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>)"},
        {"[[paper.pdf]]", "[[paper.pdf]]"},
        {"[[Nowhere]]", "[[Nowhere]]"},
        {"\\[[Plan]]", "\\[[Plan]]"},
        {"\\\\[[Plan]]", "\\\\[Plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>)"},
        {"`[[Plan]]`", "`[[Plan]]`"},
        {"```\n[[Plan]]\n```", "```\n[[Plan]]\n```"},
        {"[see [[Plan]]](https://example.com)", "[see [[Plan]]](https://example.com)"},
        {"[[Plan|a_b [c]]]", "[[Plan|a_b [c]]]"},
        {"[[Plan|a_b*c]]", "[a\\_b\\*c](<mirelo://knowledge/page?id=note:Projects/Plan.md>)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rendered(QString::fromUtf8(c.text)), QString::fromUtf8(c.want)) << c.text;
}

TEST(VaultPages, WikiLinksAreFoundUnderNestingOfAnyDepth)
{
    // A hundred thousand nested quotes: code that called itself once for each level could run out
    // of stack here.
    const QString quoted = QString(100'000, QLatin1Char('>')) + QStringLiteral(" [[Plan]] #deep");
    const VaultRendering rendering = VaultReader::render(quoted, QStringLiteral("Index.md"), files).value();
    EXPECT_TRUE(rendering.markdown.endsWith(QStringLiteral("> [Plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>) #deep")));
    EXPECT_EQ(rendering.tags, QStringList{QStringLiteral("deep")});

    CancellationToken cancelled;
    cancelled.cancel();
    // A cancelled rendering gives no result at all, rather than the text with its links half done.
    EXPECT_FALSE(VaultReader::render(QStringLiteral("[[Plan]]"), QStringLiteral("Index.md"), files, &cancelled));
}

// Past what a page lays out (the blocks of a very long note, the inline runs of a very long
// paragraph) the note shows as written, and so do its wiki links.
TEST(VaultPages, WikiLinksPastWhatAPageLaysOutStayAsWritten)
{
    const QString link = QStringLiteral("[Plan](<mirelo://knowledge/page?id=note:Projects/Plan.md>)");
    // The two limits are reached in separate ways: fifty thousand short paragraphs, and ten
    // thousand emphasised words within one paragraph.
    const QString blocks = QStringLiteral("p\n\n").repeated(50'000);
    const QString runs = QStringLiteral("*a* ").repeated(10'000);
    for (const QString &between : {blocks, runs}) {
        // The same link stands before and after the filler, so one rendering shows both that links
        // work up to the limit and that they are left alone beyond it.
        const QString markdown = rendered(QStringLiteral("[[Plan]] ") + between + QStringLiteral("[[Plan]]\n"));
        EXPECT_TRUE(markdown.startsWith(link));
        EXPECT_TRUE(markdown.endsWith(QStringLiteral("[[Plan]]\n")));
    }
}

// Past what a page lays out, the note is shown as written, tags and all: a tag written in a note is
// one of its tags whatever the note's size.
TEST(VaultPages, TagsPastWhatAPageLaysOutAreGathered)
{
    const QString blocks = QStringLiteral("p\n\n").repeated(50'000);
    const QString runs = QStringLiteral("*a* ").repeated(10'000);
    for (const QString &between : {blocks, runs}) {
        // The rules for what counts as a tag hold past the limit too: #late is gathered, while the
        // heading in [[#Top]] and the escaped #escaped are not.
        EXPECT_EQ(tagsOf(QStringLiteral("#early ") + between + QStringLiteral("#late [[Plan]] [[#Top]] \\#escaped\n")),
                  (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    }
}

TEST(VaultPages, TagsComeFromTheFrontMatterFirstThenFromPlainText)
{
    // Only two tags remain. #Alpha repeats #alpha in another case and the first spelling stays;
    // #2024 is all digits; a#b has its mark inside a word. The bracket before #beta does no harm,
    // but escaped text, code, link text and wiki links give no tags.
    EXPECT_EQ(tagsOf(QStringLiteral("#alpha #Alpha #2024 a#b (#beta) \\#gamma `#code` [#link](x) [[#Top]]")),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The key counts in any case and in quotes, while "tag" is a different key. The comment after
    // three is cut off, and #one adds nothing, as the front matter already gave it.
    EXPECT_EQ(tagsOf(QStringLiteral("---\nTags: [\"one\", two]\n\"tags\": three # a comment\ntag: nope\n---\n#four #one")),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}));

    struct Case {
        const char *value;
        QStringList want;
    };
    // A bare # starts a comment, so #alpha alone gives nothing and "alpha #beta" gives only alpha;
    // within brackets or quotes it is part of the tag and is taken off. In the last row, 2024 has
    // no letter and "bad tag" has a space, so both are left out.
    const Case cases[] = {
        {"#alpha", {}},
        {"[#alpha]", {QStringLiteral("alpha")}},
        {"\"#alpha\"", {QStringLiteral("alpha")}},
        {"alpha #beta", {QStringLiteral("alpha")}},
        {"- alpha\n- beta", {QStringLiteral("alpha"), QStringLiteral("beta")}},
        {"a, 2024, caf\xc3\xa9, x/y, bad tag", {QStringLiteral("a"), QStringLiteral("café"), QStringLiteral("x/y")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultReader::tagList(QString::fromUtf8(c.value)), c.want) << c.value;
}

TEST(VaultPages, APageIsReadFromAListedNoteOnly)
{
    ScratchDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The space and the plus signs in the name are there for the address check below.
    write(QStringLiteral("Projects/C++ Plan.md"), "---\ntitle: Plan\n---\nSee [[Notes]] #work\n");
    write(QStringLiteral("Notes.md"), "notes");
    // The single byte e9 is not valid UTF-8, so this listed note is found but cannot be read as
    // text.
    write(QStringLiteral("latin1.md"), "caf\xe9");
    write(QStringLiteral(".trash/old.md"), "old");
    write(QStringLiteral("readme.txt"), "text");
    const VaultReader reader(dir.path());

    const auto page = reader.page(QStringLiteral("Projects/C++ Plan.md"));
    ASSERT_TRUE(page) << page.error().message().toStdString();
    EXPECT_EQ(page->markdown, QStringLiteral("See [Notes](<mirelo://knowledge/page?id=note:Notes.md>) #work\n"));
    EXPECT_EQ(page->tags, QStringList{QStringLiteral("work")});
    EXPECT_EQ(page->properties.size(), 1);
    // Slashes stay as they are, while the space becomes %20 and each plus %2B, as a bare plus in a
    // query may be read as a space.
    EXPECT_EQ(page->originalURL.toString(QUrl::FullyEncoded),
              QStringLiteral("obsidian://open?path=") + QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/"))
                  + QStringLiteral("/Projects/C%2B%2B%20Plan.md"));

    EXPECT_EQ(reader.page(QStringLiteral("latin1.md")).error().message(),
              QStringLiteral("Mirelo cannot read this Markdown file."));
    // Both files are on disk, but one lies in a hidden folder and the other is not Markdown, so
    // neither is listed. They get the same answer as a note that does not exist.
    for (const QString &path : {QStringLiteral(".trash/old.md"), QStringLiteral("readme.txt")})
        EXPECT_EQ(reader.page(path).error().message(),
                  QStringLiteral("This note or attachment no longer exists in the vault."));
}
