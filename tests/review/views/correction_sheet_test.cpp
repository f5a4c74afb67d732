/*
 * Checks the sheet in which a reader corrects a block's category: the choice it opens with, where
 * a save puts the correction, and what a failure or a cancel leaves behind. Tests that show a
 * sheet first open a review of one file and one block, then drive the sheet by calls, keys or a
 * click and read the result from the session's review and the requests the test server received.
 * The bool passed to the constructor picks the path: false keeps the correction in the review,
 * true sends CorrectBlock and waits for the answer.
 */
#include "ReviewViewsFixture.h"

#include "review/views/CorrectionSheet.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"

#include <QLabel>
#include <QSignalSpy>

namespace correction_sheet_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;

class CorrectionSheets : public ReviewViewsFixture
{
protected:
    // A judged mechanical block the server knows as "b1".
    Review serverReview(const QString &text = QStringLiteral("x"))
    {
        // The remote id is added beside the block's own id; corrections in the session are keyed
        // by the block's own id, not by "b1".
        Block block = mechanical(codeBlock(QStringLiteral("a.ts"), 0, {{K::added, text}}));
        block.remoteID = QStringLiteral("b1");
        Review review = makeReview({fileOf(QStringLiteral("a.ts"), {block})});
        review.remoteID = QStringLiteral("r1");
        review.revisionID = QStringLiteral("rev1");
        return review;
    }

    // Looked up anew on each call, so it follows the session's current review.
    const Block &block() const { return session->review().files[0].blocks[0]; }
};

TEST_F(CorrectionSheets, TheChoiceStartsFromTheCorrectionThenTheClassifier)
{
    Review review = serverReview();
    EXPECT_EQ(CorrectionSheet::initialChoice(review, review.files[0].blocks[0]), ChangeCategory::mechanicalOnly);
    review.corrections.insert(review.files[0].blocks[0].id, Correction{ChangeCategory::otherBehavior, {}, {}});
    EXPECT_EQ(CorrectionSheet::initialChoice(review, review.files[0].blocks[0]), ChangeCategory::otherBehavior);
    // A default block has neither a correction nor a judgment, so the choice falls back to
    // businessBehavior.
    EXPECT_EQ(CorrectionSheet::initialChoice(review, Block{}), ChangeCategory::businessBehavior);
}

TEST_F(CorrectionSheets, SignedOutTheCorrectionStaysInTheReview)
{
    open(serverReview());
    // The block has a remote id, but that alone does not make the save go to the server.
    CorrectionSheet sheet(session.get(), block(), false, ChangeCategory::mechanicalOnly);
    EXPECT_EQ(sheet.noteText(), "This block was not analyzed on the server, so the correction stays on this computer.");
    sheet.setChoice(ChangeCategory::mixed);
    // The spy has to exist before save(), or an acceptance within that call would be missed.
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    sheet.save();
    ASSERT_TRUE(caught(accepted));
    EXPECT_EQ(session->review().corrections.value(block().id).category, ChangeCategory::mixed);
    EXPECT_EQ(count(CorrectBlock), 0);
}

TEST_F(CorrectionSheets, SignedInTheServerKeepsItAndAFailureStaysInTheSheet)
{
    signIn();
    v1::CorrectBlockResponse answered;
    answered.mutable_block()->set_id("b1");
    answered.mutable_block()->set_display(v1::DISPLAY_CORRECTED);
    answered.mutable_block()->mutable_correction()->set_category(v1::CATEGORY_MIXED);
    // The answer must be in place before the sheet sends its request.
    server.respond(CorrectBlock, answered);
    open(serverReview());
    {
        // The inner scope destroys this sheet before the failing one opens on the same session.
        CorrectionSheet sheet(session.get(), block(), true, ChangeCategory::mechanicalOnly);
        sheet.show();
        EXPECT_EQ(sheet.noteText(), "Mirelo keeps the code of this block, because a later request must quote it. It "
                                    "deletes it after one year.");
        sheet.setChoice(ChangeCategory::mixed);
        QSignalSpy accepted(&sheet, &QDialog::accepted);
        press(&sheet, Qt::Key_Return);
        EXPECT_TRUE(sheet.saving());
        EXPECT_FALSE(sheet.saveButton()->isEnabled());
        // Pressed while the first request is still unanswered, since the wait for acceptance
        // starts only afterwards.
        press(&sheet, Qt::Key_Return);
        ASSERT_TRUE(caught(accepted));
        EXPECT_EQ(count(CorrectBlock), 1) << "Return during a save sends nothing more";
        EXPECT_EQ(server.requestsTo(CorrectBlock).value(0).category(), v1::CATEGORY_MIXED);
        EXPECT_EQ(session->review().corrections.value(block().id).category, ChangeCategory::mixed);
    }

    server.fail(CorrectBlock, {"permission_denied", "Only members can correct blocks.", {}, 403});
    CorrectionSheet sheet(session.get(), block(), true, ChangeCategory::mixed);
    sheet.show();
    sheet.setChoice(ChangeCategory::otherBehavior);
    sheet.save();
    // A failed save does not accept the dialog, so the wait is for the end of saving instead.
    ASSERT_TRUE(eventually([&sheet] { return !sheet.saving(); }));
    EXPECT_EQ(sheet.error(), "Only members can correct blocks.");
    EXPECT_TRUE(sheet.isVisible()) << "the sheet stays open with the reader's choice";
    EXPECT_EQ(sheet.choice(), ChangeCategory::otherBehavior);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    QStringList texts;
    // Hidden labels are skipped, so the message has to be really on screen.
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Only members can correct blocks.")));
    picture(&sheet, QStringLiteral("correction-sheet-failed"));
}

// The classifier's label may be of any size: the narrow sheet lays out its first characters.
TEST_F(CorrectionSheets, AHugeBlockLabelShowsItsFirstCharacters)
{
    open(serverReview());
    Block labelled = block();
    // 18 characters repeated 100,000 times make 1,800,000; the sheet may show 500 of them and an
    // ellipsis.
    labelled.label = QStringLiteral("Renames the field ").repeated(100000);
    CorrectionSheet sheet(session.get(), labelled, false, ChangeCategory::mechanicalOnly);
    sheet.show();
    const auto *label = sheet.findChild<BoundedText *>(QStringLiteral("blockLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->label()->text(), labelled.label.toString().first(500) + u'\u2026');
    EXPECT_LT(sheet.sizeHint().height(), 1000);
}

TEST_F(CorrectionSheets, TheSessionsCorrectingPresentsTheSheetAndClosingClearsIt)
{
    open(serverReview());
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Must run before setCorrecting, whose change it turns into a sheet that is a child of the
    // window.
    CorrectionSheet::follow(session.get(), &account, &window);
    session->setCorrecting(block());
    CorrectionSheet *sheet = window.findChild<CorrectionSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->choice(), ChangeCategory::mechanicalOnly);
    sheet->cancelButton()->click();
    EXPECT_EQ(session->correcting(), std::nullopt);
    EXPECT_TRUE(session->review().corrections.isEmpty()) << "Cancel changes nothing";
}

} // namespace correction_sheet_test
