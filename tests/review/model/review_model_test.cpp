/*
 * Checks the review's value types on their own, without a repository or a message. The tests cover
 * what is derived from stored fields, such as languages, labels, line ranges and counts, and how
 * values are copied, compared and searched. Two helpers build a block or a file with the few
 * fields a test needs, and the remaining ones keep their defaults. Tables of cases pair an input
 * with the result wanted, with the edge cases beside the plain ones.
 */
#include "review/model/ReviewModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The id and header are fixed, so two blocks made from the same lines are equal until a test
// changes one of them.
Block blockWith(QList<DiffLine> lines)
{
    Block block;
    block.id = QStringLiteral("a.ts#0");
    block.hunkHeader = QStringLiteral("@@ -1,2 +1,2 @@");
    block.lines = std::move(lines);
    return block;
}

// The language follows from the path, while the reason is taken as given. The two can therefore
// disagree, which the counting test makes use of.
FileChange fileOf(const QString &path, std::optional<NotAnalyzedReason> reason)
{
    FileChange file;
    file.path = path;
    file.language = languageForPath(path);
    file.notAnalyzedReason = std::move(reason);
    return file;
}

} // namespace

// Stands outside the unnamed namespace so that GoogleTest finds it through the type of its
// argument; failures then show the id's text.
void PrintTo(const BlockID &id, std::ostream *out)
{
    PrintTo(id.toString(), out);
}

TEST(ReviewModel, TakesTheLanguageFromTheExtension)
{
    // What follows the last dot of the file's name decides, in any case. "a.tar.gz" is judged by
    // gz, the dot in "dir.ts/file" belongs to the folder, and "ends." has nothing after its dot.
    const std::pair<const char *, Language> cases[] = {
        {"src/a.ts", Language::typescript}, {"A.TSX", Language::typescript}, {"x.cts", Language::typescript},
        {"lib/b.MJS", Language::javascript}, {"c.jsx", Language::javascript}, {"d.py", Language::python},
        {"q.sql", Language::sql},           {"DATA.JSON", Language::json},    {"Makefile", Language::other},
        {"ends.", Language::other},         {"dir.ts/file", Language::other}, {"a.tar.gz", Language::other},
    };
    for (const auto &[path, want] : cases)
        EXPECT_EQ(languageForPath(QString::fromUtf8(path)), want) << path;
    // Having a language of its own is not enough: JSON is recognised but not analysed.
    EXPECT_TRUE(isAnalyzed(Language::javascript));
    EXPECT_FALSE(isAnalyzed(Language::json));
}

TEST(ReviewModel, LabelsReasonsForNotAnalysing)
{
    using R = NotAnalyzedReason;
    // The label tells the limit and not the size, so even a size of 5 gives it. Equality does look
    // at the size, as the next check shows.
    EXPECT_EQ((R{R::TooLarge{5}}).label(), QStringLiteral("Larger than 1 MB — not analyzed"));
    EXPECT_NE((R{R::TooLarge{5}}), (R{R::TooLarge{1'000'001}}));
    EXPECT_EQ((R{R::UnsupportedLanguage{Language::sql}}).label(), QStringLiteral("SQL — not analyzed"));
    // This language has no name to put in front, so the label is the bare phrase.
    EXPECT_EQ((R{R::UnsupportedLanguage{Language::other}}).label(), QStringLiteral("Not analyzed"));
    EXPECT_EQ((R{R::OverLimit{R::OverLimit::blocks}}).label(), QStringLiteral("Over the 300-block limit"));
    EXPECT_EQ((R{R::Binary{}}).label(), QStringLiteral("Binary file"));
    EXPECT_EQ((R{R::AnalysisUnavailable{}}).label(), QStringLiteral("Not classified"));
}

TEST(ReviewModel, LabelsDisplayCategoriesAsThePagesAndTheAgentsShowThem)
{
    using D = DisplayCategory;
    const struct {
        DisplayCategory display;
        const char *label;
    } cases[] = {
        {D{D::Category{ChangeCategory::businessBehavior}}, "Business behavior"},
        {D{D::Category{ChangeCategory::otherBehavior}}, "Other behavior"},
        {D{D::Category{ChangeCategory::mechanicalOnly}}, "Mechanical"},
        {D{D::Category{ChangeCategory::mixed}}, "Mixed"},
        {D{D::Category{ChangeCategory::insufficientContext}}, "Insufficient context"},
        {D{D::Corrected{ChangeCategory::mechanicalOnly}}, "Mechanical \u00B7 corrected"},
        {D{D::Uncertain{}}, "Uncertain"},
        {D{D::NotClassified{}}, "Not classified"},
    };
    // The middle dot takes more than one byte in the narrow strings, so they are decoded as UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(displayCategoryLabel(c.display), QString::fromUtf8(c.label)) << c.label;
}

TEST(ReviewModel, DescribesABlocksPlaceAndText)
{
    const Block mixed = blockWith({{1, DiffLineKind::removed, 3, std::nullopt, QStringLiteral("a")},
                                   {2, DiffLineKind::added, std::nullopt, 3, QStringLiteral("b")},
                                   {3, DiffLineKind::context, 4, 5, QStringLiteral("c")}});
    EXPECT_EQ(mixed.lineRange(), QStringLiteral("lines 3\u20135"));
    EXPECT_EQ(mixed.unifiedText(), QStringLiteral("@@ -1,2 +1,2 @@\n-a\n+b\n c"));

    // With removed lines alone there is no new number, so the range falls back to the old side and
    // says so. Without lines it is empty.
    const Block removals = blockWith({{1, DiffLineKind::removed, 7, std::nullopt, QStringLiteral("x")}});
    EXPECT_EQ(removals.lineRange(), QStringLiteral("old line 7"));
    EXPECT_EQ(blockWith({}).lineRange(), QString());
}

// A block's analysis parts live apart from it; a copy must still be a value of its own.
TEST(ReviewModel, CopiesABlocksAnalysisPartsAsValues)
{
    Block original = blockWith({});
    original.judgment = Judgment{ChangeCategory::mixed, 0.7, Confidence::medium, 0.4, false, {}, {}};
    original.details = BlockDetails{QStringLiteral("relevance"), QStringLiteral("kind"), QStringLiteral("outcomes"), {}};
    // The copy must get its own judgment and details. If the two blocks shared them, the changes
    // to the copy below would show in the original.
    Block copy = original;
    EXPECT_EQ(copy, original);
    copy.judgment->category = ChangeCategory::mechanicalOnly;
    copy.details.reset();
    EXPECT_EQ(original.judgment->category, ChangeCategory::mixed);
    ASSERT_TRUE(original.details);
    EXPECT_EQ(original.details->kind, QStringLiteral("kind"));
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy.details, std::nullopt);
    EXPECT_EQ(copy.decision, std::optional<VisibilityDecision>());
    EXPECT_NE(original.judgment, std::optional<Judgment>());

    // Assigns over a block whose parts already differ: the judgment must be overwritten and the
    // details, which were reset, created again.
    copy = original;
    EXPECT_EQ(copy, original);
    const Block moved = std::move(copy);
    EXPECT_EQ(moved, original);
}

// A line's text keeps its bytes, whatever they are, and tells its length in characters.
TEST(ReviewModel, KeepsTheBytesOfALinesText)
{
    const DiffText ascii(QStringLiteral("a\tb"));
    EXPECT_EQ(ascii.length(), 3);
    EXPECT_EQ(ascii.bytes(), "a\tb");
    // The length counts UTF-16 units: "caf" is 3, the accented letter 1, the space 1 and the emoji
    // 2, which makes 7. In UTF-8 the same text takes 10 bytes.
    const DiffText accented(QStringLiteral("caf\u00e9 \U0001F600"));
    EXPECT_EQ(accented.length(), accented.toString().size());
    EXPECT_EQ(accented.length(), 7);

    // Two lines of a diff share one buffer, and each text is a start and a length in bytes. Start
    // 1 skips the plus sign, and 5 bytes cover "caf" and the two bytes of the accented letter. The
    // lone byte after the minus sign is at 8.
    const DiffText::Buffer buffer(QByteArray("+caf\xc3\xa9\n-\xff\n"));
    const DiffText shared(buffer, 1, 5);
    EXPECT_EQ(shared, DiffText(QStringLiteral("caf\u00e9")));
    const DiffText notUtf8(buffer, 8, 1);
    EXPECT_EQ(notUtf8.bytes(), "\xff");
    // The byte is no valid UTF-8, so it is shown as one replacement character while bytes() still
    // gives it unchanged.
    EXPECT_EQ(notUtf8.toString(), QString(QChar::ReplacementCharacter));
    EXPECT_EQ(notUtf8.length(), 1);
    EXPECT_TRUE(DiffText().isEmpty());
    EXPECT_EQ(DiffText().toString(), QString());
}

// An id made from its file's path and index is the text "<path>#<index>": it equals that text and an
// id stored as it, and nothing else.
TEST(ReviewModel, ComparesABlocksIdAsItsText)
{
    struct Case {
        const char *name;
        BlockID id;
        QString text;
    };
    // The mark has no special meaning inside a path: "a#1" with index 2 reads "a#1#2". A server's
    // id without any mark is kept whole.
    const Case cases[] = {
        {"from a path", BlockID::inFile(QStringLiteral("src/a.ts"), 0), QStringLiteral("src/a.ts#0")},
        {"an index of two digits", BlockID::inFile(QStringLiteral("src/a.ts"), 12), QStringLiteral("src/a.ts#12")},
        {"a path holding the mark", BlockID::inFile(QStringLiteral("a#1"), 2), QStringLiteral("a#1#2")},
        {"a negative index", BlockID::inFile(QStringLiteral("a"), -1), QStringLiteral("a#-1")},
        {"stored whole", BlockID(QStringLiteral("src/a.ts#3")), QStringLiteral("src/a.ts#3")},
        {"the server's own", BlockID(QStringLiteral("blk_9")), QStringLiteral("blk_9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id.toString(), c.text);
        EXPECT_EQ(QString(c.id), c.text);
        EXPECT_TRUE(c.id == c.text);
        EXPECT_TRUE(c.text == c.id);
        // Compared in both orders, because an id made from a path and one stored as text must be
        // equal whichever side each is on.
        EXPECT_EQ(c.id, BlockID(c.text));
        EXPECT_EQ(BlockID(c.text), c.id);
        EXPECT_FALSE(c.id.isEmpty());
    }

    const BlockID first = BlockID::inFile(QStringLiteral("src/a.ts"), 1);
    // Near misses of "src/a.ts#1": a further digit, no digit, no mark, another character in the
    // mark's place, another path of the same length, the path alone, and nothing.
    for (const QString &other : {QStringLiteral("src/a.ts#10"), QStringLiteral("src/a.ts#"), QStringLiteral("src/a.ts1"),
                                 QStringLiteral("src/a.ts_1"), QStringLiteral("src/b.ts#1"), QStringLiteral("src/a.ts"),
                                 QString()}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(first == other);
        EXPECT_NE(first, BlockID(other));
    }
    EXPECT_NE(first, BlockID::inFile(QStringLiteral("src/a.ts"), 2));
    // The texts are "a#1#0" and "a#1": the path of the first equals the whole of the second, and
    // they still differ.
    EXPECT_NE(BlockID::inFile(QStringLiteral("a#1"), 0), BlockID::inFile(QStringLiteral("a"), 1));
    EXPECT_TRUE(BlockID().isEmpty());
    EXPECT_EQ(BlockID(), BlockID(QString()));
}

TEST(ReviewModel, CountsAnalysableFiles)
{
    using R = NotAnalyzedReason;
    Review review;
    // None of these three counts: one is binary, one is over the file limit, and one is in a
    // language that is not analysed.
    review.files = {fileOf(QStringLiteral("a.bin"), R{R::Binary{}}), fileOf(QStringLiteral("b.ts"), R{R::OverLimit{R::OverLimit::files}}),
                    fileOf(QStringLiteral("c.py"), R{R::UnsupportedLanguage{Language::python}})};
    EXPECT_EQ(review.analyzableFileCount(), 0);
    // These three bring the count to 3. A missing analysis does not rule a file out, and e.js
    // counts because its own language is analysed, whatever its reason says. Just f.js has no
    // reason at all, so it alone is among the analysed files.
    review.files.append(fileOf(QStringLiteral("d.ts"), R{R::AnalysisUnavailable{}}));
    review.files.append(fileOf(QStringLiteral("e.js"), R{R::UnsupportedLanguage{Language::javascript}}));
    review.files.append(fileOf(QStringLiteral("f.js"), std::nullopt));
    EXPECT_EQ(review.analyzableFileCount(), 3);
    EXPECT_EQ(review.analyzedFiles().size(), 1);
}

TEST(ReviewModel, NamesRenamesAndFolders)
{
    FileChange file = fileOf(QStringLiteral("src/new/name.ts"), std::nullopt);
    // The folder keeps its closing slash, so folder and name join without adding one. A file at
    // the top has an empty folder.
    EXPECT_EQ(file.folder(), QStringLiteral("src/new/"));
    EXPECT_EQ(file.renameNote(), std::nullopt);
    file.oldPath = QStringLiteral("src/old/name.ts");
    // The note gives the old name without its folder, so a move between folders reads like this
    // even though the name is the same.
    EXPECT_EQ(file.renameNote(), QStringLiteral("Renamed from name.ts"));
    // An old path equal to the current one is no rename and gets no note.
    file.oldPath = file.path;
    EXPECT_EQ(file.renameNote(), std::nullopt);
    EXPECT_EQ(fileOf(QStringLiteral("top.ts"), std::nullopt).folder(), QString());
}

TEST(ReviewModel, ComparesFieldByFieldWithNaNNeverEqual)
{
    Judgment judgment{ChangeCategory::mechanicalOnly, 0.9, Confidence::high, std::nan(""), false, {}, {}};
    // NaN is unequal to itself, so comparing the fields makes the judgment unequal to itself. A
    // shortcut that takes one object as equal to itself would break this, and the block below
    // inherits the same rule.
    EXPECT_NE(judgment, judgment);
    Block a = blockWith({});
    a.judgment = judgment;
    EXPECT_NE(a, a);
    judgment.preservesBehaviorProbability = 0.5;
    EXPECT_EQ(judgment, judgment);

    // The raw values run from 1 to 3, and the numbers on either side give nothing. Reading a
    // message differs: there, unknown numbers become low.
    EXPECT_EQ(confidenceFromRawValue(2), Confidence::medium);
    EXPECT_EQ(confidenceFromRawValue(0), std::nullopt);
    EXPECT_EQ(confidenceFromRawValue(4), std::nullopt);
    EXPECT_EQ(changeCategoryFromRawValue(QStringLiteral("mixed")), ChangeCategory::mixed);
    // Raw names are matched with their case, unlike file extensions.
    EXPECT_EQ(changeCategoryFromRawValue(QStringLiteral("Mixed")), std::nullopt);
    EXPECT_EQ(changeCategoryRawValue(ChangeCategory::insufficientContext), QStringLiteral("insufficientContext"));
}

// A filter finds a path as the user reads it, whichever bytes git gave for it.
TEST(ReviewModel, FindsTextInAPathAsItIsShown)
{
    struct Case {
        // Bytes as git gives them, which need not be valid UTF-8, while the text to find is what a
        // user types.
        QByteArray path;
        QString text;
        Qt::CaseSensitivity sensitivity;
        bool found;
    };
    // The lone byte \xe9 is not valid UTF-8, so the path is shown with a replacement character.
    // Searching for that character finds it and searching for the accented letter does not. In the
    // valid path the accented letter is found in either case, and an empty text is found even in
    // an empty path.
    const Case cases[] = {
        {"src/Main.cpp", QStringLiteral("main"), Qt::CaseInsensitive, true},
        {"src/Main.cpp", QStringLiteral("main"), Qt::CaseSensitive, false},
        {"src/Main.cpp", QStringLiteral("src/Main.cpp"), Qt::CaseSensitive, true},
        {"src/Main.cpp", QStringLiteral("é"), Qt::CaseInsensitive, false},
        {"docs/Café.md", QStringLiteral("CAFÉ"), Qt::CaseInsensitive, true},
        {"docs/Caf\xe9.md", QStringLiteral("caf\uFFFD"), Qt::CaseInsensitive, true},
        {"docs/Caf\xe9.md", QStringLiteral("café"), Qt::CaseInsensitive, false},
        {"", QString(), Qt::CaseInsensitive, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilePath::ofBytes(c.path).contains(c.text, c.sensitivity), c.found) << c.path.toStdString();
}
