/*
 * Checks the wording the inspector shows for a block and the panel that displays it. The first two
 * tests call the text functions directly with hand-built blocks and judgments, so they need no
 * session or widget. The others open a review in the fixture's session, set the inspected block's
 * id on that session and read the panel back through its shown texts and button getters. Clicks
 * travel the other way: they are checked by what they change in the session. The id has to be set
 * after the review is opened, because each open is followed by a fresh choice of block.
 */
#include "ReviewViewsFixture.h"

#include "review/views/InspectorTexts.h"
#include "review/views/InspectorView.h"
#include "ui/Buttons.h"

#include <QLabel>

#include <cmath>

namespace inspector_test {

using namespace InspectorTexts;

// Adds nothing to the fixture; it gives the widget tests a suite name of their own. GoogleTest
// does not allow TEST and TEST_F in one suite, which keeps these apart from the InspectorTexts
// cases.
class Inspector : public ReviewViewsFixture
{
};

TEST(InspectorTexts, LocationsNameTheNewSideWithItsPath)
{
    const QString path = QStringLiteral("src/a.ts");
    Block removal = codeBlock(path, 0, {}, 12);
    for (int i = 0; i < 4; ++i)
        removal.lines.append(DiffLine{i, K::removed, 12 + i, std::nullopt, QStringLiteral("x")});
    Block both;
    // The added lines are numbered 10 and 12, with no 11 between them. The expected 10–12
    // therefore shows that a range runs from the lowest to the highest number and does not list
    // gaps.
    both.lines = {DiffLine{0, K::removed, 8, std::nullopt, {}}, DiffLine{1, K::removed, 9, std::nullopt, {}},
                  DiffLine{2, K::added, std::nullopt, 10, {}}, DiffLine{3, K::added, std::nullopt, 12, {}}};
    Block one;
    // A single line still reads as a range, 7–7, not as a lone number.
    one.lines = {DiffLine{0, K::added, std::nullopt, 7, {}}};
    const struct {
        const char *name;
        Block block;
        QString location;
    } cases[] = {
        {"removed lines only", removal, QStringLiteral("12–15 (old)")},
        {"both sides", both, QStringLiteral("src/a.ts:10–12 (new) · 8–9 (old)")},
        {"one added line", one, QStringLiteral("src/a.ts:7–7 (new)")},
        {"no numbered line", Block{}, path},
    };
    for (const auto &test : cases)
        EXPECT_EQ(location(test.block, path), test.location) << test.name;
}

TEST(InspectorTexts, TheClassifiersAnswersReadAsTheyWereGiven)
{
    // The fourth value, 0.5, is the behavior-preservation probability that the lines below
    // overwrite. It sits exactly on the border: 0.50 still reads as yes, 0.49 as no.
    Judgment judgment{ChangeCategory::mechanicalOnly, 0.93, Confidence::high, 0.5, true, QStringLiteral("m-7"),
                      QStringLiteral("q-3")};
    EXPECT_EQ(categoryRow(judgment), "mechanical-only · p 0.93");
    EXPECT_EQ(preservesRow(judgment), "yes · p 0.50");
    judgment.preservesBehaviorProbability = 0.49;
    EXPECT_EQ(preservesRow(judgment), "no · p 0.49");
    // Comparisons with NaN are false, so a probability that is not a number must end up as no. The
    // test checks just the start of the row and leaves open how the number itself is printed.
    judgment.preservesBehaviorProbability = std::nan("");
    EXPECT_TRUE(preservesRow(judgment).startsWith(QStringLiteral("no · p ")));

    // Both decisions carry the same reason and differ in the flag alone. When it is true the row
    // ignores the reason; when it is false the row drops the "Always visible — " prefix and keeps
    // the rest.
    const VisibilityDecision collapsed{{}, true, QStringLiteral("Always visible — second gate not met")};
    const VisibilityDecision gate{{}, false, QStringLiteral("Always visible — second gate not met")};
    EXPECT_EQ(displayRow(judgment, collapsed), "Mechanical-only and above the threshold → collapsed");
    EXPECT_EQ(displayRow(judgment, gate), "Visible: second gate not met");
    // The decision is still the gate one, so these two cases show that a category other than
    // mechanical-only takes precedence over the gate's reason.
    judgment.category = ChangeCategory::mixed;
    EXPECT_EQ(displayRow(judgment, gate), "Mixed → visible");
    judgment.category = ChangeCategory::otherBehavior;
    EXPECT_EQ(displayRow(judgment, gate), "Not mechanical-only → visible");

    EXPECT_EQ(provenance(judgment, 0.85, QStringLiteral("3")),
              (QStringList{"model m-7, pinned for this review", "question q-3 (assisted)",
                           "collapse threshold 0.85 [calibrated before launch] · policy v3"}));
    EXPECT_EQ(provenance(Judgment{}, std::nullopt, QStringLiteral("3")), QStringList{})
        << "no model, question or threshold: nothing below the label";

    // The copied judgment still has high confidence. Together with the Uncertain display that
    // selects the sentence about disagreeing answers; low confidence, set below, selects the other
    // one.
    Block uncertain;
    uncertain.judgment = judgment;
    const DisplayCategory shownUncertain{DisplayCategory::Uncertain{}};
    EXPECT_EQ(uncertainty(uncertain, shownUncertain),
              "The two answers disagree: the category is mechanical-only, but the behavior-preservation answer does not "
              "clear the collapse threshold.");
    uncertain.judgment->confidence = Confidence::low;
    EXPECT_EQ(uncertainty(uncertain, shownUncertain),
              "The classifier is not sure of the category. A block with a low confidence always stays visible.");
    // A note in the details is shown even when the display category is certain. Once it is reset
    // the result is empty although the confidence is still low, so the low-confidence sentence
    // depends on the Uncertain display.
    uncertain.details = BlockDetails{{}, {}, {}, QStringLiteral("The rename may be reflected.")};
    EXPECT_EQ(uncertainty(uncertain, {DisplayCategory::Category{ChangeCategory::mixed}}), "The rename may be reflected.");
    uncertain.details->uncertaintyNote.reset();
    EXPECT_EQ(uncertainty(uncertain, {DisplayCategory::Category{ChangeCategory::mixed}}), std::nullopt);
}

TEST_F(Inspector, ThePanelFollowsTheInspectedBlockAndItsActions)
{
    const QString path = QStringLiteral("a.ts");
    Block judged = mechanical(codeBlock(path, 0, {{K::added, QStringLiteral("x")}}));
    Block plain = codeBlock(path, 1, {{K::added, QStringLiteral("y")}});
    Block correctedOnly = codeBlock(path, 2, {{K::added, QStringLiteral("z")}});
    Review review = makeReview({fileOf(path, {judged, plain, correctedOnly})});
    review.analysis = {AnalysisStatus::Running{}};
    // This block has a correction but no judgment, which is why the panel offers removal without
    // the keep and correct buttons.
    review.corrections.insert(correctedOnly.id, Correction{ChangeCategory::mixed, {}, {}});
    review.threshold = 0.85;
    open(review);
    session->setInspectedBlockID(QStringLiteral("a.ts#9"));
    InspectorView inspector(session.get(), &account);
    inspector.resize(320, 700);
    inspector.show();
    EXPECT_TRUE(inspector.shownTexts().contains(QStringLiteral("Nothing was classified"))) << "no block has that id";

    // The same view stays open from here on. Its texts are read straight after each change of id
    // without running the event loop, so the panel has to update synchronously.
    session->setInspectedBlockID(plain.id);
    QStringList texts = inspector.shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Not classified")));
    EXPECT_TRUE(texts.contains(notClassifiedNote));
    EXPECT_EQ(inspector.keepButton(), nullptr);
    EXPECT_FALSE(texts.contains(keepNote)) << "no action area at all";

    session->setInspectedBlockID(correctedOnly.id);
    EXPECT_EQ(inspector.keepButton(), nullptr);
    EXPECT_EQ(inspector.correctButton(), nullptr);
    ASSERT_NE(inspector.removeButton(), nullptr);
    EXPECT_TRUE(inspector.shownTexts().contains(keepNote));
    inspector.removeButton()->click();
    ASSERT_TRUE(eventually([this] { return session->review().corrections.isEmpty(); }))
        << "signed out, the correction goes from this review";

    session->setInspectedBlockID(judged.id);
    texts = inspector.shownTexts();
    for (const QString &expected : {QStringLiteral("Mechanical"), QStringLiteral("mechanical-only · p 0.93"),
                                    QStringLiteral("High"), QStringLiteral("a.ts:1–1 (new)"),
                                    QStringLiteral("collapse threshold 0.85 [calibrated before launch]"),
                                    QStringLiteral("Mechanical-only and above the threshold → collapsed")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    ASSERT_NE(inspector.keepButton(), nullptr);
    EXPECT_EQ(inspector.keepButton()->kind(), ButtonKind::primary);
    // The button is asked for again after the click instead of being held in a variable, so the
    // checks do not depend on the panel keeping the same widget.
    inspector.keepButton()->click();
    EXPECT_TRUE(session->kept().contains(judged.id));
    EXPECT_EQ(inspector.keepButton()->text(), "Kept Visible");
    EXPECT_EQ(inspector.keepButton()->kind(), ButtonKind::secondary);
    inspector.correctButton()->click();
    ASSERT_TRUE(session->correcting());
    EXPECT_EQ(session->correcting()->id, judged.id);
    picture(&inspector, QStringLiteral("inspector"));
}

TEST_F(Inspector, TheExampleAndABlockWithoutCodeCannotBeCorrected)
{
    const QString path = QStringLiteral("a.ts");
    Block noCode = mechanical(codeBlock(path, 0, {}));
    // The block has no lines to show, just a count of them. The correct button must still exist,
    // since it is dereferenced here, but be disabled with a note.
    noCode.linesWithoutCode = 4;
    Review review = makeReview({fileOf(path, {noCode, mechanical(codeBlock(path, 1, {{K::added, QStringLiteral("x")}}))})});
    open(review);
    session->setInspectedBlockID(noCode.id);
    InspectorView inspector(session.get(), &account);
    EXPECT_FALSE(inspector.correctButton()->isEnabled());
    EXPECT_TRUE(inspector.shownTexts().contains(noCodeNote));

    review.source = {ReviewSource::Example{}};
    open(review);
    // Block #1 has code, so its disabled button can come from the example source and not from the
    // rule tested above. The session pointer is read again after the second open for the new view.
    session->setInspectedBlockID(path + QStringLiteral("#1"));
    InspectorView example(session.get(), &account);
    EXPECT_FALSE(example.correctButton()->isEnabled());
    EXPECT_TRUE(example.shownTexts().contains(exampleNote));
    EXPECT_EQ(emptyState({AnalysisStatus::Complete{}}).title, "No block selected");
}

TEST_F(Inspector, OutsideTextStaysPlain)
{
    const QString path = QStringLiteral("<b>src</b>/a.ts");
    Block block = mechanical(codeBlock(path, 0, {{K::added, QStringLiteral("x")}}));
    // QLabel's default format guesses from the text and would render this label as rich text with
    // a link. Finding a label whose text equals the raw string, with PlainText set, shows that the
    // markup is displayed literally.
    block.label = QStringLiteral("<a href=\"https://example.com\">Rename</a> & <i>tidy</i>");
    open(makeReview({fileOf(path, {block})}));
    session->setInspectedBlockID(block.id);
    InspectorView inspector(session.get(), &account);
    const QList<QLabel *> labels = inspector.findChildren<QLabel *>();
    const auto shown = std::ranges::find_if(labels, [&block](const QLabel *label) { return label->text() == block.label; });
    ASSERT_NE(shown, labels.end());
    EXPECT_EQ((*shown)->textFormat(), Qt::PlainText);
    EXPECT_FALSE((*shown)->openExternalLinks());
    EXPECT_TRUE(inspector.shownTexts().contains(QStringLiteral("<b>src</b>/a.ts:1–1 (new)")));
}

} // namespace inspector_test
