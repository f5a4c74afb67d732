/*
 * Checks how the analysis in a server's message is written into a review that is already held
 * locally. Files are paired by their exact path and blocks by their index, and what finds no
 * partner is left out. The helpers build the two sides: fileWithBlocks makes the local file,
 * addFile and addBlock fill the message. The tests of applyAnalysis prepare both, apply the
 * message and compare the review; the last test calls the converters of a single judgment and a
 * single block directly.
 */
#include "review/model/ReviewAnalysis.h"

#include "support/QtPrinters.h"

#include "mirelo/v1/reviews.pb.h"

#include <gtest/gtest.h>

namespace {

using R = NotAnalyzedReason;
using D = DisplayCategory;

// Block i gets the id "<path>#i", the key under which corrections are held, and stands at position
// i, which is what a message's index refers to. Without a reason the file counts as analysed.
FileChange fileWithBlocks(const QString &path, int blocks, std::optional<NotAnalyzedReason> reason = std::nullopt)
{
    FileChange file;
    file.path = path;
    file.language = languageForPath(path);
    file.notAnalyzedReason = std::move(reason);
    for (int i = 0; i < blocks; ++i) {
        Block block;
        block.id = path + QLatin1Char('#') + QString::number(i);
        block.hunkHeader = QStringLiteral("@@ -1 +1 @@");
        file.blocks.append(block);
    }
    return file;
}

// Adds a block with a full judgment and returns it, so that a test can add a correction or an
// origin. The message owns the block. The index is free to differ from the position, which lets a
// test name blocks that do not exist.
mirelo::v1::Block *addBlock(mirelo::v1::ReviewFile *file, int index, mirelo::v1::Category category,
                            mirelo::v1::Display display = mirelo::v1::DISPLAY_CATEGORY)
{
    mirelo::v1::Block *block = file->add_blocks();
    // Differs from the local form "a.ts#0", so a test can see which of the two ids was written
    // where.
    block->set_id("remote-" + std::to_string(index));
    block->set_index(index);
    block->set_display(display);
    block->set_collapsible(true);
    block->set_visibility_rule("Eligible for collapsing");
    auto *judgment = block->mutable_judgment();
    judgment->set_category(category);
    judgment->set_category_probability(0.9);
    judgment->set_confidence(mirelo::v1::CONFIDENCE_HIGH);
    judgment->set_preserves_probability(0.95);
    judgment->set_model_version("m1");
    return block;
}

// Appends without looking for an earlier file of the same path, so a message can name one twice.
// The default reason means that the file was analysed.
mirelo::v1::ReviewFile *addFile(mirelo::v1::Review &message, const char *path,
                                mirelo::v1::NotAnalyzedReason reason = mirelo::v1::NOT_ANALYZED_REASON_UNSPECIFIED)
{
    mirelo::v1::ReviewFile *file = message.add_files();
    file->set_path(path);
    file->set_not_analyzed(reason);
    return file;
}

} // namespace

TEST(ApplyAnalysis, WritesJudgmentsDecisionsAndCorrectionsOfMatchedBlocks)
{
    Review review;
    review.files = {fileWithBlocks(QStringLiteral("a.ts"), 2, R{R::AnalysisUnavailable{}}),
                    fileWithBlocks(QStringLiteral("untouched.ts"), 1, R{R::AnalysisUnavailable{}})};
    // Belongs to a file the message does not name, to show that the old corrections go as a whole
    // and not file by file.
    review.corrections.insert(QStringLiteral("untouched.ts#0"), Correction{ChangeCategory::mixed, {}, {}});

    mirelo::v1::Review message;
    // Zero is a threshold like others and has to come through as 0. The policy version stays unset
    // and must come out as nullopt.
    message.set_threshold(0);
    mirelo::v1::ReviewFile *file = addFile(message, "a.ts");
    // Just the path is set, so the origin's number comes out as 0.
    addBlock(file, 0, mirelo::v1::CATEGORY_MECHANICAL_ONLY)->mutable_moved_from()->set_path("b.ts");
    mirelo::v1::Block *corrected = addBlock(file, 1, mirelo::v1::CATEGORY_BUSINESS_BEHAVIOR, mirelo::v1::DISPLAY_CORRECTED);
    corrected->mutable_correction()->set_category(mirelo::v1::CATEGORY_MIXED);
    corrected->mutable_correction()->set_corrected_by("user-1");
    corrected->mutable_correction()->mutable_corrected_at()->set_seconds(1'700'000'000);
    // The local file has blocks 0 and 1, so the indexes 2 and -1 are outside on either side. They
    // must be passed over without reaching past the list.
    addBlock(file, 2, mirelo::v1::CATEGORY_MIXED);
    addBlock(file, -1, mirelo::v1::CATEGORY_MIXED);
    // Differs from a.ts in case alone. If paths were compared without case, a.ts would end up with
    // the reason for binary files instead of none.
    addFile(message, "A.ts", mirelo::v1::NOT_ANALYZED_REASON_BINARY);

    applyAnalysis(review, message);

    EXPECT_EQ(review.threshold, 0.0);
    EXPECT_EQ(review.policyVersion, std::nullopt);
    const FileChange &a = review.files[0];
    EXPECT_EQ(a.notAnalyzedReason, std::nullopt);
    EXPECT_EQ(a.blocks[0].remoteID, QStringLiteral("remote-0"));
    // The helper leaves two parts of the judgment unset; they come out as false and nullopt.
    EXPECT_EQ(a.blocks[0].judgment,
              (Judgment{ChangeCategory::mechanicalOnly, 0.9, Confidence::high, 0.95, false, QStringLiteral("m1"), std::nullopt}));
    EXPECT_EQ(a.blocks[0].decision,
              (VisibilityDecision{D{D::Category{ChangeCategory::mechanicalOnly}}, true, QStringLiteral("Eligible for collapsing")}));
    EXPECT_EQ(a.blocks[0].movedFrom, (MoveOrigin{QStringLiteral("b.ts"), 0}));
    // The category shown is the correction's, mixed, and not the judgment's business behavior.
    EXPECT_EQ(a.blocks[1].decision->display, (D{D::Corrected{ChangeCategory::mixed}}));

    // Corrections held before are replaced by those the message carries.
    const QMap<QString, Correction> wantCorrections{
        {QStringLiteral("a.ts#1"),
         Correction{ChangeCategory::mixed, QStringLiteral("user-1"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)}}};
    // The key is the local id a.ts#1 and not remote-1, so a correction can be found from the block
    // on the page.
    EXPECT_EQ(review.corrections, wantCorrections);

    const FileChange &untouched = review.files[1];
    EXPECT_EQ(untouched.notAnalyzedReason, (R{R::AnalysisUnavailable{}}));
    EXPECT_FALSE(untouched.blocks[0].decision);
}

TEST(ApplyAnalysis, ClearsJudgmentsThatDoNotConvert)
{
    Review review;
    review.files = {fileWithBlocks(QStringLiteral("a.ts"), 2)};
    // Both blocks start with a judgment, so an empty one afterwards shows that it was cleared and
    // not merely left unset.
    review.files[0].blocks[0].judgment = Judgment{};
    review.files[0].blocks[1].judgment = Judgment{};

    mirelo::v1::Review message;
    message.set_policy_version("p2");
    mirelo::v1::ReviewFile *file = addFile(message, "a.ts");
    // The probabilities and the confidence are filled in, but without a known category the whole
    // judgment is dropped.
    addBlock(file, 0, mirelo::v1::CATEGORY_UNSPECIFIED);
    // Built by hand because addBlock fills in a judgment, and this block must have none. Its
    // correction has no known category either, so it must not be stored.
    mirelo::v1::Block *bare = file->add_blocks();
    bare->set_index(1);
    bare->set_display(mirelo::v1::DISPLAY_CATEGORY);
    bare->mutable_correction()->set_category(mirelo::v1::CATEGORY_UNSPECIFIED);

    applyAnalysis(review, message);
    EXPECT_EQ(review.policyVersion, QStringLiteral("p2"));
    EXPECT_FALSE(review.files[0].blocks[0].judgment);
    // The display asks for the category, but there is none to show, so it falls back to not
    // classified.
    EXPECT_EQ(review.files[0].blocks[0].decision->display, (D{D::NotClassified{}}));
    EXPECT_FALSE(review.files[0].blocks[1].judgment);
    EXPECT_TRUE(review.corrections.isEmpty());
}

TEST(ApplyAnalysis, ConvertsReasonsForNotAnalysing)
{
    struct Case {
        // A plain number, so that the table can also hold 42, which the enum does not define.
        int reason;
        std::optional<NotAnalyzedReason> before;
        std::optional<NotAnalyzedReason> want;
    };
    // The message gives a reason without details, so these come from the local side. A size
    // already known is kept, 2'500'000; without one it becomes 1'000'001, the smallest size over 1
    // MB. The language python follows from the path x.py. The envelope limit and the unknown 42
    // both become AnalysisUnavailable, and the unspecified reason clears the one held before.
    const Case cases[] = {
        {mirelo::v1::NOT_ANALYZED_REASON_UNSPECIFIED, R{R::Binary{}}, std::nullopt},
        {mirelo::v1::NOT_ANALYZED_REASON_TOO_LARGE, R{R::TooLarge{2'500'000}}, R{R::TooLarge{2'500'000}}},
        {mirelo::v1::NOT_ANALYZED_REASON_TOO_LARGE, std::nullopt, R{R::TooLarge{1'000'001}}},
        {mirelo::v1::NOT_ANALYZED_REASON_BINARY, std::nullopt, R{R::Binary{}}},
        {mirelo::v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE, std::nullopt, R{R::UnsupportedLanguage{Language::python}}},
        {mirelo::v1::NOT_ANALYZED_REASON_OVER_FILE_LIMIT, std::nullopt, R{R::OverLimit{R::OverLimit::files}}},
        {mirelo::v1::NOT_ANALYZED_REASON_OVER_BLOCK_LIMIT, std::nullopt, R{R::OverLimit{R::OverLimit::blocks}}},
        {mirelo::v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT, std::nullopt, R{R::AnalysisUnavailable{}}},
        {42, std::nullopt, R{R::AnalysisUnavailable{}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        Review review;
        review.files = {fileWithBlocks(QStringLiteral("x.py"), 0, c.before)};
        mirelo::v1::Review message;
        addFile(message, "x.py", static_cast<mirelo::v1::NotAnalyzedReason>(c.reason));
        // A second entry for the same path must not count. If the last one won, each row would end
        // as binary.
        addFile(message, "x.py", mirelo::v1::NOT_ANALYZED_REASON_BINARY);
        applyAnalysis(review, message);
        EXPECT_EQ(review.files[0].notAnalyzedReason, c.want);
    }
}

TEST(ApplyAnalysis, ConvertsConfidenceAndDisplay)
{
    mirelo::v1::Judgment judgment;
    // Without a known category the conversion gives nothing, and the loop reads the result without
    // checking it.
    judgment.set_category(mirelo::v1::CATEGORY_OTHER_BEHAVIOR);
    // 0 and 9 stand for missing and unknown numbers. Both read as low, so an unclear value does
    // not pass for a confident one.
    for (const auto &[number, want] : {std::pair{0, Confidence::low}, std::pair{1, Confidence::low},
                                       std::pair{2, Confidence::medium}, std::pair{3, Confidence::high},
                                       std::pair{9, Confidence::low}}) {
        judgment.set_confidence(static_cast<mirelo::v1::Confidence>(number));
        EXPECT_EQ(judgmentFromMessage(judgment)->confidence, want) << number;
    }

    // One block is reused. It has no judgment, so a display by category has nothing to show, and
    // the unknown display 17 gives the same result.
    mirelo::v1::Block block;
    block.set_display(mirelo::v1::DISPLAY_CATEGORY);
    EXPECT_EQ(visibilityDecisionFromMessage(block).display, (D{D::NotClassified{}}));
    block.set_display(mirelo::v1::DISPLAY_UNCERTAIN);
    EXPECT_EQ(visibilityDecisionFromMessage(block).display, (D{D::Uncertain{}}));
    block.set_display(static_cast<mirelo::v1::Display>(17));
    EXPECT_EQ(visibilityDecisionFromMessage(block).display, (D{D::NotClassified{}}));
    block.set_display(mirelo::v1::DISPLAY_CORRECTED);
    // The corrected display takes its category from here; the block still has no judgment.
    block.mutable_correction()->set_category(mirelo::v1::CATEGORY_MIXED);
    EXPECT_EQ(visibilityDecisionFromMessage(block).display, (D{D::Corrected{ChangeCategory::mixed}}));
}
