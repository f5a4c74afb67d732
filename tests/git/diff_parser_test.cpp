/*
 * Checks the diff parser on hand-written text and on diffs that git writes from a real repository.
 * It pins down the file headers, the numbers and ids of lines, and the rule that a line's text is
 * a range of the kept diff. Whole diffs go through ParsedFileDiff::parse, while DiffStreamParser
 * reads a buffer that grows; several tests compare the two, which must give equal files and equal
 * kept text. With the stream, bytes are appended, readArrived is called, finished files are taken,
 * and finish comes once the last bytes are in.
 */
#include "git/DiffParser.h"

#include "support/GitRepoBuilder.h"

#include "support/QtPrinters.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace {

// What the header tests compare of a ParsedFileDiff, with the hunks reduced to their count. A path
// without a value means that the file has no such side.
struct FileSummary {
    std::optional<QByteArray> oldPath;
    std::optional<QByteArray> newPath;
    bool isBinary = false;
    bool isNew = false;
    bool isDeleted = false;
    int hunks = 0;
};

struct TextCase {
    const char *name;
    const char *diff;
    QList<FileSummary> want;
};

void expectFiles(const QList<ParsedFileDiff> &files, const QList<FileSummary> &want)
{
    // A difference in size returns from here before the loop can index past the shorter list. It
    // does not end the calling test, which goes on to its next case.
    ASSERT_EQ(files.size(), want.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].oldPath, want[i].oldPath);
        EXPECT_EQ(files[i].newPath, want[i].newPath);
        EXPECT_EQ(files[i].isBinary, want[i].isBinary);
        EXPECT_EQ(files[i].isNew, want[i].isNew);
        EXPECT_EQ(files[i].isDeleted, want[i].isDeleted);
        EXPECT_EQ(files[i].hunks.size(), want[i].hunks);
    }
}

QByteArray s(const char *text)
{
    return QByteArray(text);
}

} // namespace

TEST(DiffParser, ReadsFileHeadersOfHandWrittenDiffs)
{
    // Hunks that no "diff --git" line comes before give no file. The two /dev/null cases are not
    // mirror images: a deleted file has no new path, but a new file is expected to keep its name
    // as the old path too, with isNew telling the two apart.
    const TextCase cases[] = {
        {"empty", "", {}},
        {"headers without diff --git", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", {}},
        {"plain change",
         "diff --git a/src/a.c b/src/a.c\nindex 1..2 100644\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-a\n+b\n",
         {{s("src/a.c"), s("src/a.c"), false, false, false, 1}}},
        {"new file", "diff --git a/x b/x\nnew file mode 100644\n--- /dev/null\n+++ b/x\n@@ -0,0 +1 @@\n+a\n",
         {{s("x"), s("x"), false, true, false, 1}}},
        {"deleted file", "diff --git a/x b/x\ndeleted file mode 100644\n--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
         {{s("x"), std::nullopt, false, false, true, 1}}},
        {"pure rename",
         "diff --git a/old/name b/new/name\nsimilarity index 100%\nrename from old/name\nrename to new/name\n",
         {{s("old/name"), s("new/name"), false, false, false, 0}}},
        {"binary", "diff --git a/img.png b/img.png\nindex 1..2 100644\nBinary files a/img.png and b/img.png differ\n",
         {{s("img.png"), s("img.png"), true, false, false, 0}}},
        {"binary patch", "diff --git a/b.bin b/b.bin\nGIT binary patch\nliteral 3\nKcmZ?wbLIgK00RI4\n\nliteral 0\n",
         {{s("b.bin"), s("b.bin"), true, false, false, 0}}},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectFiles(ParsedFileDiff::parse(c.diff), c.want);
    }
}

// git quotes a name holding a quote, a backslash or a control character, and
// with core.quotePath on also every byte past ASCII, as octal.
TEST(DiffParser, UndoesGitsQuotingOfNames)
{
    // An octal escape stands for one byte, not one character: \303\251 becomes the bytes c3 a9,
    // which are é in UTF-8, and \377 becomes ff, which is not UTF-8 at all. Names are therefore
    // compared as bytes. In the last case the opening quote has no partner, so the old name keeps
    // both the quote and the a/ after it.
    const TextCase cases[] = {
        {"both quoted",
         "diff --git \"a/t\\tab\" \"b/t\\tab\"\n--- \"a/t\\tab\"\n+++ \"b/t\\tab\"\n@@ -1 +1 @@\n-a\n+b\n",
         {{s("t\tab"), s("t\tab"), false, false, false, 1}}},
        {"every escape",
         "diff --git \"a/\\a\\b\\f\\n\\r\\v\\\"\\\\\\303\\251\\377\" \"b/x\"\nnew file mode 100644\n",
         {{QByteArray("\a\b\f\n\r\v\"\\\xc3\xa9\xff"), s("x"), false, true, false, 0}}},
        {"only the new name quoted",
         "diff --git a/plain b/q\"uote\n",
         {{s("plain"), s("q\"uote"), false, false, false, 0}}},
        {"quoted new name after a bare one",
         "diff --git a/plain name \"b/new\\nline\"\nrename from plain name\nrename to \"new\\nline\"\n",
         {{s("plain name"), s("new\nline"), false, false, false, 0}}},
        {"copy headers",
         "diff --git a/src \"b/co\\\\py\"\ncopy from src\ncopy to \"co\\\\py\"\n",
         {{s("src"), s("co\\py"), false, false, false, 0}}},
        {"a quote that never closes stays as written",
         "diff --git a/x b/x\n--- \"a/x\n+++ b/x\n",
         {{s("\"a/x"), s("x"), false, false, false, 0}}},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectFiles(ParsedFileDiff::parse(c.diff), c.want);
    }
}

TEST(DiffParser, PassesOverTheHunksOfFilesItIsToldToSkip)
{
    const QByteArray diff = "diff --git a/big b/big\n--- a/big\n+++ b/big\n@@ -1 +1,2 @@\n-a\n+b\n+c\n"
                            "diff --git a/small b/small\n--- a/small\n+++ b/small\n@@ -1 +1 @@\n-x\n+y\n";
    QByteArray kept;
    // The set holds bare paths, without a/ or b/. The headers of a skipped file stay in the kept
    // text and the file stays in the list, so positions in the list still match the diff.
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff, {"big"}, &kept);
    EXPECT_EQ(kept, "diff --git a/big b/big\n--- a/big\n+++ b/big\n"
                    "diff --git a/small b/small\n--- a/small\n+++ b/small\n@@ -1 +1 @@\n-x\n+y\n");
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].path(), "big");
    EXPECT_TRUE(files[0].hunks.isEmpty());
    // The skipped lines keep their ids, so the ids of later files do not depend on what was skipped.
    ASSERT_EQ(files[1].hunks.size(), 1);
    // The lines -a, +b and +c of the skipped file use up ids 1 to 3.
    EXPECT_EQ(files[1].hunks[0].lines[0].id, 4);
    EXPECT_EQ(files[1].hunks[0].lines[0].text, QStringLiteral("x"));
}

// A read of the headers alone, which must wait for the files' sizes before anything is built, still
// lets go of a file's hunks once its new text passes the size it is given, rather than holding the
// whole file; the read of the whole diff afterwards gives what it would have given had it been told
// to pass over that file from the start, its line ids included.
TEST(DiffParser, PassesOverALargeFileWhileReadingTheHeaders)
{
    QByteArray diff = "diff --git a/before b/before\n--- a/before\n+++ b/before\n@@ -1 +1 @@\n-a\n+b\n"
                      "diff --git a/large b/large\nnew file mode 100644\n--- /dev/null\n+++ b/large\n@@ -0,0 +1,3000 @@\n";
    // Each line takes 101 bytes with its prefix and line feed, so the hunk adds 303,000 bytes,
    // about six times the limit.
    for (int i = 0; i < 3000; ++i)
        diff += '+' + QByteArray(99, 'x') + '\n';
    diff += "diff --git a/after b/after\n--- a/after\n+++ b/after\n@@ -1,2 +1,2 @@\n c\n-d\n+e\n";
    constexpr qint64 limit = 50'000;
    constexpr qsizetype piece = 4096;

    // Both parsers work on this one buffer, one after the other: the first lets go of hunks while
    // the text arrives, and the second starts from what is left once the first has finished.
    DiffText::Buffer buffer;
    DiffStreamParser headers(buffer, {}, nullptr, HeaderRead{10, limit, 10});
    qsizetype mostHeld = 0;
    for (qsizetype at = 0; at < diff.size(); at += piece) {
        buffer.bytes() += diff.sliced(at, std::min(piece, diff.size() - at));
        ASSERT_TRUE(headers.readArrived());
        mostHeld = std::max(mostHeld, buffer.bytes().size());
    }
    ASSERT_TRUE(headers.finish());
    // The allowed 50,000 + 2 * 4,096 = 58,192 bytes are far below the size of the large file, so
    // holding its whole hunk would fail here. The size is taken after each read, when the parser
    // has had its chance to let text go.
    EXPECT_LE(mostHeld, limit + 2 * piece);
    const QList<ParsedFileDiff> headerFiles = headers.takeFiles();
    ASSERT_EQ(headerFiles.size(), 3);
    const QHash<qsizetype, PassedOverHunks> passed = headers.passedOver();
    // The key is the file's position in the diff: large is the second of three files, so 1.
    ASSERT_EQ(passed.keys(), QList<qsizetype>{1});
    EXPECT_EQ(passed[1].additions, 3000);
    EXPECT_EQ(passed[1].lines, 3000);
    EXPECT_GT(passed[1].newTextBytes, limit + 1);

    DiffStreamParser whole(buffer, {"large"});
    // The large file's lines are gone from the buffer, so this parser cannot count them itself and
    // must be told before it finishes. The file before takes ids 1 and 2 and the 3,000 lines take
    // 3 to 3002, so the file after starts at 3003, as it does in the parse of the whole diff.
    whole.countPassedOver(passed);
    ASSERT_TRUE(whole.finish());
    QByteArray kept;
    const QList<ParsedFileDiff> told = ParsedFileDiff::parse(diff, {"large"}, &kept);
    EXPECT_EQ(whole.takeFiles(), told);
    EXPECT_EQ(buffer.bytes(), kept);
}

namespace {

// Every line's text is a range of the diff it came from, never a copy: a review of a large change
// holds the diff once.
void expectLinesWithin(const QList<ParsedFileDiff> &files, const QByteArray &text)
{
    // Addresses are compared, not contents, so the text passed in must share its memory with the
    // buffer that the lines point into. An equal copy elsewhere will not do.
    for (const ParsedFileDiff &file : files) {
        for (const ParsedHunk &hunk : file.hunks) {
            for (const DiffLine &line : hunk.lines) {
                const QByteArrayView bytes = line.text.bytes();
                // At least 1, not 0: the prefix lies just before the range and is read below as
                // the byte at index -1.
                ASSERT_GE(bytes.data() - text.constData(), 1);
                ASSERT_LE(bytes.data() + bytes.size(), text.constData() + text.size());
                // The range starts just past the line's own prefix.
                const char prefix = bytes.data()[-1];
                EXPECT_EQ(prefix, line.kind == DiffLineKind::added     ? '+'
                                  : line.kind == DiffLineKind::removed ? '-'
                                                                       : ' ');
            }
        }
    }
}

QList<QByteArray> lineBytes(const QList<ParsedFileDiff> &files)
{
    // The bytes are copied and not decoded, so a line that is not valid UTF-8 can be compared
    // exactly, and the result does not depend on the memory of the diff.
    QList<QByteArray> texts;
    for (const ParsedFileDiff &file : files) {
        for (const ParsedHunk &hunk : file.hunks) {
            for (const DiffLine &line : hunk.lines)
                texts.append(line.text.bytes().toByteArray());
        }
    }
    return texts;
}

} // namespace

TEST(DiffParser, KeepsTheBytesOfEveryLineWithinTheDiff)
{
    // The wanted texts leave out the prefix and the line feed but keep a carriage return before
    // it. The marker for a missing newline gives no line, while a line holding nothing but its
    // prefix gives an empty one.
    const struct {
        const char *name;
        QByteArray diff;
        QList<QByteArray> want;
    } cases[] = {
        {"the last line without a line feed", "diff --git a/x b/x\n@@ -1 +1 @@\n-a\n+b", {"a", "b"}},
        {"carriage returns", "diff --git a/x b/x\n@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n", {"a\r", "b\r", "c\r"}},
        {"no newline at the end of either side",
         "diff --git a/x b/x\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n",
         {"a", "b"}},
        {"empty lines", "diff --git a/x b/x\n@@ -1,2 +1,2 @@\n \n-\n+x\n", {"", "", "x"}},
        {"bytes that are not UTF-8", "diff --git a/x b/x\n@@ -1 +1 @@\n-\xff\xfe\n+\xc3\xa9\n", {"\xff\xfe", "\xc3\xa9"}},
        {"a path that is not UTF-8",
         "diff --git a/caf\xe9 b/caf\xe9\n--- a/caf\xe9\n+++ b/caf\xe9\n@@ -1 +1 @@\n-a\n+b\n", {"a", "b"}},
        {"binary, mode-only and renamed files between changed ones",
         "diff --git a/a b/a\n@@ -1 +1 @@\n-1\n+2\n"
         "diff --git a/img b/img\nBinary files a/img and b/img differ\n"
         "diff --git a/run b/run\nold mode 100644\nnew mode 100755\n"
         "diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n"
         "--- a/old\n+++ b/new\n@@ -1,2 +1,2 @@\n same\n-3\n+4\n",
         {"1", "2", "same", "3", "4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ParsedFileDiff> files = ParsedFileDiff::parse(c.diff);
        EXPECT_EQ(lineBytes(files), c.want);
        expectLinesWithin(files, c.diff);
    }
    // Index 4 is the case with bytes that are not UTF-8, so a case added before it would change
    // what is read here. Neither ff nor fe can occur in UTF-8, so each decodes to one replacement
    // character, while c3 a9 decodes to é.
    const QList<ParsedFileDiff> notUtf8 = ParsedFileDiff::parse(cases[4].diff);
    EXPECT_EQ(notUtf8[0].hunks[0].lines[0].text.toString(), QString(2, QChar::ReplacementCharacter));
    EXPECT_EQ(notUtf8[0].hunks[0].lines[1].text.toString(), QStringLiteral("é"));
}

// Passing hunks over moves every later line in the kept text; each must still find its own bytes there.
TEST(DiffParser, PlacesTheLinesInTheTextItKeeps)
{
    // Files to pass over lie between files to build, so the shift grows along the way. The two
    // hunks of big take 42 bytes, so c and d sit 42 bytes earlier in the kept text than in the
    // diff. The hunk of bigger takes 20 more, which puts e and f 62 bytes earlier.
    const QByteArray diff = "diff --git a/one b/one\n@@ -1 +1 @@\n-a\n+b\n"
                      "diff --git a/big b/big\n@@ -1 +1,2 @@\n-x\n+y\n+z\n@@ -9 +10 @@\n-x\n+y\n"
                      "diff --git a/two b/two\n@@ -1 +1 @@\n-c\n+d\n"
                      "diff --git a/bigger b/bigger\n@@ -1 +1 @@\n-xx\n+yy\n"
                      "diff --git a/three b/three\n@@ -1 +1 @@\n-e\n+f";
    QByteArray kept;
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff, {"big", "bigger"}, &kept);
    EXPECT_EQ(lineBytes(files), (QList<QByteArray>{"a", "b", "c", "d", "e", "f"}));
    expectLinesWithin(files, kept);

    // With nothing passed over, the kept text is the diff itself.
    const QByteArray plain = "diff --git a/one b/one\n@@ -1 +1 @@\n-a\n+b\n";
    const QList<ParsedFileDiff> unchanged = ParsedFileDiff::parse(plain, {"big"}, &kept);
    // The pointers are compared, so a copy with the same bytes would fail: kept has to share the
    // memory of plain.
    EXPECT_EQ(kept.constData(), plain.constData());
    expectLinesWithin(unchanged, plain);
}

// A header between hunks can rename a file that is passed over, so that its next hunk is built: the
// text passed over must end before that hunk, or its lines would be placed by a count of bytes
// that includes their own and point before the kept text.
TEST(DiffParser, KeepsAHunkBuiltAfterOnesPassedOver)
{
    const QByteArray diff = "diff --git a/big b/big\n--- a/big\n+++ b/big\n@@ -1 +1 @@\n-a\n+b\n"
                            "rename to small\n"
                            "@@ -5 +5 @@\n-a line longer than all the text kept before it\n+c\n"
                            "diff --git a/next b/next\n@@ -1 +1 @@\n-d\n+e\n";
    QByteArray kept;
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff, {"big"}, &kept);
    // The rename line is missing here as well, since the text passed over runs from the first
    // skipped hunk to the next one that is built. Its effect remains: the file's path is now
    // small.
    EXPECT_EQ(kept, "diff --git a/big b/big\n--- a/big\n+++ b/big\n"
                    "@@ -5 +5 @@\n-a line longer than all the text kept before it\n+c\n"
                    "diff --git a/next b/next\n@@ -1 +1 @@\n-d\n+e\n");
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].path(), "small");
    ASSERT_EQ(files[0].hunks.size(), 1);
    // The skipped hunk's -a and +b took ids 1 and 2.
    EXPECT_EQ(files[0].hunks[0].lines[0].id, 3);
    EXPECT_EQ(lineBytes(files), (QList<QByteArray>{"a line longer than all the text kept before it", "c", "d", "e"}));
    expectLinesWithin(files, kept);
}

// A diff of a large change takes seconds to parse; a cancelled review must not wait for the end.
TEST(DiffParser, StopsWhenCancelled)
{
    QByteArray diff;
    for (int i = 0; i < 5000; ++i)
        diff += "diff --git a/f" + QByteArray::number(i) + " b/f" + QByteArray::number(i) + "\n@@ -1 +1 @@\n-a\n+b\n";
    // A token that nobody cancels must not change the result, so this parse is compared with one
    // that has no token.
    const CancellationToken live;
    DiffStreamParser whole(DiffText::Buffer(diff), {}, &live);
    ASSERT_TRUE(whole.finish());
    EXPECT_EQ(whole.takeFiles(), ParsedFileDiff::parse(diff));

    const CancellationToken cancelled;
    cancelled.cancel();
    DiffStreamParser stopped(DiffText::Buffer(diff), {}, &cancelled);
    // The token is cancelled before anything is read. False tells the caller that the parse was
    // cut short, and finish must report it too instead of reading the rest.
    EXPECT_FALSE(stopped.readArrived());
    EXPECT_FALSE(stopped.finish());
}

TEST(DiffParser, NumbersLinesAcrossHunksAndFiles)
{
    // The first header claims 7 old and 9 new lines but three follow, so numbers come from the
    // lines present and not from the counts. Inside a hunk, "---- removed dashes" is a removed
    // line whose text starts with dashes, not a file header. The empty line after +added has no
    // prefix and takes no id, so the next hunk starts at id 4.
    const QByteArray diff =
        "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -12,7 +14,9 @@ name\n ctx\n---- removed dashes\n+added\n\n"
        "\\ No newline at end of file\n@@ -3 +3 @@\n-x\n+y\n"
        "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ @@\n+z\n";
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff);
    ASSERT_EQ(files.size(), 2);
    ASSERT_EQ(files[0].hunks.size(), 2);

    const ParsedHunk &first = files[0].hunks[0];
    EXPECT_EQ(first.header, QStringLiteral("@@ -12,7 +14,9 @@ name"));
    const QList<DiffLine> wantFirst{
        {1, DiffLineKind::context, 12, 14, QStringLiteral("ctx")},
        {2, DiffLineKind::removed, 13, std::nullopt, QStringLiteral("--- removed dashes")},
        {3, DiffLineKind::added, std::nullopt, 15, QStringLiteral("added")},
    };
    EXPECT_EQ(first.lines, wantFirst);

    // Line numbers start again from this hunk's own header, at 3 on both sides, while the ids run
    // on.
    const QList<DiffLine> wantSecond{
        {4, DiffLineKind::removed, 3, std::nullopt, QStringLiteral("x")},
        {5, DiffLineKind::added, std::nullopt, 3, QStringLiteral("y")},
    };
    EXPECT_EQ(files[0].hunks[1].lines, wantSecond);

    const QList<DiffLine> wantThird{{6, DiffLineKind::added, std::nullopt, 0, QStringLiteral("z")}};
    EXPECT_EQ(files[1].hunks[0].lines, wantThird);
}

// The lines stay the hunk's text: read one at a time, all at once, or after one more was added, they
// are the same lines.
TEST(DiffParser, GivesAHunksLinesHoweverTheyAreRead)
{
    const QByteArray diff = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -4,2 +4,2 @@\n-old\n\\ No newline at end of file\n"
                            "+new\n\\ No newline at end of file\n";
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff);
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(files[0].hunks.size(), 1);
    const DiffLines &lines = files[0].hunks[0].lines;
    const QList<DiffLine> want{
        {1, DiffLineKind::removed, 4, std::nullopt, QStringLiteral("old")},
        {2, DiffLineKind::added, std::nullopt, 4, QStringLiteral("new")},
    };
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.toList(), want);
    EXPECT_EQ(lines.at(1), want[1]);
    EXPECT_EQ(lines.last(), want[1]);

    DiffLines grown = lines;
    // This line occurs nowhere in the diff, so it cannot be a range of the hunk's text. Appending
    // it to the copy must leave the two lines of the original alone.
    const DiffLine more{3, DiffLineKind::context, 5, 5, QStringLiteral("more")};
    grown.append(more);
    EXPECT_EQ(grown.toList(), want + QList<DiffLine>{more});
    EXPECT_EQ(lines.toList(), want);

    // Lines in a list of their own are values too: a copy that grows leaves the first as it was.
    DiffLines regrown = grown;
    // The same line goes in a second time with id 3, since append does not look for duplicates: 2
    // + 1 + 1 = 4 lines.
    regrown.append(more);
    EXPECT_EQ(regrown.size(), 4);
    EXPECT_EQ(grown.toList(), want + QList<DiffLine>{more});
}

TEST(DiffParser, ReadsStartLinesOfHunkHeaders)
{
    EXPECT_EQ(ParsedHunk::startLines("@@ -12,7 +14,9 @@ name"), std::pair(12, 14));
    EXPECT_EQ(ParsedHunk::startLines("@@ -3 +3 @@"), std::pair(3, 3));
    EXPECT_EQ(ParsedHunk::startLines("@@ -0,0 +1,3 @@"), std::pair(0, 1));
    EXPECT_EQ(ParsedHunk::startLines("@@ @@"), std::pair(0, 0));
    // Each side is read by itself, so one that cannot be read gives 0 without spoiling the other.
    // Here x gives 0, while "+,5", which has no digits before the comma, still gives 5.
    EXPECT_EQ(ParsedHunk::startLines("@@ -x,1 +,5 @@"), std::pair(0, 5));
    // Numbers no file reaches, and signs, cannot be read: counting on from them would overflow.
    EXPECT_EQ(ParsedHunk::startLines("@@ -2147483647 +100000000 @@"), std::pair(0, 100000000));
    EXPECT_EQ(ParsedHunk::startLines("@@ --5 +-3 @@"), std::pair(0, 0));
}

TEST(DiffParser, NumbersTheLinesOfAHunkThatClaimsTheLargestStart)
{
    const auto files = ParsedFileDiff::parse("diff --git a/x b/x\n@@ -2147483647 +2147483647 @@\n a\n-b\n+c\n");
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(files.first().hunks.size(), 1);
    const DiffLines &lines = files.first().hunks.first().lines;
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0).oldNumber, 0);
    EXPECT_EQ(lines.at(1).oldNumber, 1);
    EXPECT_EQ(lines.at(2).newNumber, 1);
}

TEST(DiffParser, MakesHunksFromPrefixedLines)
{
    // The counts in the header come from the prefixes: a and b make 2 old lines, and a, c and d
    // make 3 new ones. The last argument is the id before the first, so 1000 gives 1001 to 1004.
    const ParsedHunk hunk = ParsedHunk::make(1, 1, std::nullopt, {" a", "-b", "+c", "+d"}, 1000);
    EXPECT_EQ(hunk.header, QStringLiteral("@@ -1,2 +1,3 @@"));
    const QList<DiffLine> want{
        {1001, DiffLineKind::context, 1, 1, QStringLiteral("a")},
        {1002, DiffLineKind::removed, 2, std::nullopt, QStringLiteral("b")},
        {1003, DiffLineKind::added, std::nullopt, 2, QStringLiteral("c")},
        {1004, DiffLineKind::added, std::nullopt, 3, QStringLiteral("d")},
    };
    EXPECT_EQ(hunk.lines, want);

    // An empty string counts as a context line, so it adds one line to each side: 1 old, and 2 new
    // together with +x.
    EXPECT_EQ(ParsedHunk::make(18, 21, QStringLiteral("export function f()"), {"", "+x"}, 0).header,
              QStringLiteral("@@ -18,1 +21,2 @@ export function f()"));
}

// The parser against what git itself writes.
class RealDiffs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("keep.ts", "one\ntwo\nthree\n");
        repo.write("gone.py", "bye\n");
        repo.write("old name.js", "a\nb\nc\nd\ne\nf\n");
        // The length is passed because the content starts with a null byte, where a plain C string
        // would end. That byte is also what makes git treat the file as binary.
        repo.write("image.bin", QByteArray("\x00\x01\x02\x03", 4));
        repo.write("tail.txt", "no newline");
        base = repo.commit("base");

        repo.write("keep.ts", "one\n2\nthree\n");
        repo.git({"rm", "-q", "gone.py"});
        repo.git({"mv", "old name.js", "new name.js"});
        // Five of the six lines stay as they were, so the two files are similar enough for git to
        // report a rename with one hunk rather than a deletion and a new file.
        repo.write("new name.js", "a\nb\nc\nd\ne\nF\n");
        repo.write("image.bin", QByteArray("\x00\x09\x02\x03", 4));
        repo.write("tail.txt", "no newline either");
        repo.write("été/ça.ts", "bonjour\n");
        repo.write("z\"uote\tand\\.ts", "quoted\n");
        head = repo.commit("head");
    }

    QList<ParsedFileDiff> diff()
    {
        // With quotepath off, git writes the bytes of été/ça.ts as they are but still quotes the
        // name that holds a quote, a tab and a backslash, so both forms are read. The -M option
        // turns on the search for renames.
        return ParsedFileDiff::parse(repo.git({"-c", "core.quotepath=off", "diff", "-M", base, head}).toUtf8());
    }

    GitRepoBuilder repo;
    QString base;
    QString head;
};

TEST_F(RealDiffs, ReadsRenamesBinariesNewAndDeletedFiles)
{
    // git lists files by the bytes of their path, and a rename stands under its new name. The
    // first byte of é is c3, which is above z, so été/ça.ts comes last. The next test relies on
    // this order for its indexes.
    expectFiles(diff(), {
                            {s("gone.py"), std::nullopt, false, false, true, 1},
                            {s("image.bin"), s("image.bin"), true, false, false, 0},
                            {s("keep.ts"), s("keep.ts"), false, false, false, 1},
                            {s("old name.js"), s("new name.js"), false, false, false, 1},
                            {s("tail.txt"), s("tail.txt"), false, false, false, 1},
                            {s("z\"uote\tand\\.ts"), s("z\"uote\tand\\.ts"), false, true, false, 1},
                            {s("été/ça.ts"), s("été/ça.ts"), false, true, false, 1},
                        });
}

TEST_F(RealDiffs, DropsTheMissingNewlineMarker)
{
    const QList<ParsedFileDiff> files = diff();
    const ParsedFileDiff &tail = files[4];
    ASSERT_EQ(tail.path(), "tail.txt");
    // The first id depends on the files before this one, so it is taken from the result. The
    // second must be exactly one higher, which shows that the marker between the two lines takes
    // no id.
    const QList<DiffLine> want{
        {tail.hunks[0].lines[0].id, DiffLineKind::removed, 1, std::nullopt, QStringLiteral("no newline")},
        {tail.hunks[0].lines[0].id + 1, DiffLineKind::added, std::nullopt, 1, QStringLiteral("no newline either")},
    };
    EXPECT_EQ(tail.hunks[0].lines, want);
    EXPECT_EQ(files[5].hunks[0].lines[0].newNumber, 1);
    EXPECT_EQ(files[0].path(), "gone.py");
}

namespace {

struct ReadInPieces {
    QList<ParsedFileDiff> files;
    QByteArray text;
};

// Reads `diff` as it would arrive from git: the bytes up to each cut appended, then read.
ReadInPieces readInPieces(const QByteArray &diff, const QList<qsizetype> &cuts, const QSet<QByteArray> &withoutHunks,
                          qsizetype budget = std::numeric_limits<qsizetype>::max())
{
    // The cuts must ascend and stay within the diff, as each piece runs from the previous cut to
    // the next. Files are taken after every read and added up, so one handed out twice or lost
    // shows in the list. Lines that a small budget leaves unread are picked up by a later read or
    // by finish.
    DiffText::Buffer buffer;
    DiffStreamParser parser(buffer, withoutHunks);
    ReadInPieces read;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        buffer.bytes().append(diff.sliced(from, cut - from));
        from = cut;
        parser.readArrived(budget);
        read.files += parser.takeFiles();
    }
    buffer.bytes().append(diff.sliced(from));
    parser.finish();
    read.files += parser.takeFiles();
    // Shares the buffer's memory instead of copying the bytes, so the ranges of the lines lie
    // within this text even after the buffer is gone. expectLinesWithin needs that.
    read.text = buffer.bytes();
    return read;
}

} // namespace

// The same change with a mode change and a type change on top: keep.ts becomes a program, tail.txt
// a link.
class RealDiffsInPieces : public RealDiffs
{
protected:
    void SetUp() override
    {
        // The base fixture makes its two commits first. Moving head on to a third then gives one
        // diff that holds the earlier changes and the ones below.
        RealDiffs::SetUp();
        const QString program = repo.filePath(QStringLiteral("keep.ts"));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        // The file has to go first, because QFile::link does not replace one that exists.
        repo.remove(QStringLiteral("tail.txt"));
        ASSERT_TRUE(QFile::link(QStringLiteral("keep.ts"), repo.filePath(QStringLiteral("tail.txt"))));
        head = repo.commit("modes and types");
    }
};

// The review reads git's diff as git writes it, in pieces cut anywhere: each cut of a real diff into
// two pieces, and a byte at a time, must give the files and the kept text of the whole.
TEST_F(RealDiffsInPieces, ReadCutAnywhereAsTheWholeDiff)
{
    const QByteArray diff = repo.git({"diff", "-M", base, head}).toUtf8();
    // Makes sure that the diff holds what the cases are named for, since without the mode or type
    // change they would pass without testing it. 120000 is git's mode for a symbolic link.
    ASSERT_TRUE(diff.contains("\nnew mode 100755\n") && diff.contains("\nnew file mode 120000\n"));
    const struct {
        const char *name;
        QByteArray diff;
        QSet<QByteArray> withoutHunks;
    } cases[] = {
        {"renames, binaries, new and deleted files, no newline at end, modes, a type change", diff, {}},
        {"a binary patch", repo.git({"diff", "--binary", base, head}).toUtf8(), {}},
        {"too large files passed over", diff, {"keep.ts", "new name.js", "tail.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray kept;
        const QList<ParsedFileDiff> whole = ParsedFileDiff::parse(c.diff, c.withoutHunks, &kept);
        // The seven files of the base fixture become eight, because git writes a type change as a
        // deletion followed by a new file, which lists tail.txt twice.
        ASSERT_GE(whole.size(), 8);
        // Both ends are included: at 0 the first read finds an empty buffer, and at the full size
        // finish has nothing new to read.
        for (qsizetype cut = 0; cut <= c.diff.size(); ++cut) {
            SCOPED_TRACE(cut);
            const ReadInPieces read = readInPieces(c.diff, {cut}, c.withoutHunks);
            // Asserted rather than expected, so that a fault ends the test at the first bad cut
            // instead of being reported for thousands of them.
            ASSERT_EQ(read.files, whole);
            ASSERT_EQ(read.text, kept);
            expectLinesWithin(read.files, read.text);
        }
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < c.diff.size(); ++cut)
            everyByte.append(cut);
        const ReadInPieces byBytes = readInPieces(c.diff, everyByte, c.withoutHunks);
        EXPECT_EQ(byBytes.files, whole);
        EXPECT_EQ(byBytes.text, kept);
        // A budget leaves lines unread for later calls, which must pick them up where they are.
        const ReadInPieces sliced = readInPieces(c.diff, {c.diff.size() / 3, c.diff.size() / 2}, c.withoutHunks, 16);
        EXPECT_EQ(sliced.files, whole);
        EXPECT_EQ(sliced.text, kept);
    }
}
