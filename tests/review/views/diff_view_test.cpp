/*
 * Checks the pane that draws one file's diff: which body it shows, how wide and high its rows are,
 * what collapses, and what clicks, copying and selection do. Apart from the test of DiffTexts
 * alone, each test opens a review in the session and then makes a DiffView for one path. Layout,
 * scope and selection live in the session, so a change made there reaches a pane that is already
 * shown. Mouse positions are asked of the canvas, which needs a shown and sized pane, and heights
 * measured in the background are compared only after a wait.
 */
#include "ReviewViewsFixture.h"

#include "review/views/DiffCanvas.h"
#include "review/views/DiffTexts.h"
#include "review/views/DiffView.h"
#include "ui/Buttons.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace diff_view_test {

using Control = DiffCanvas::Control;

class DiffPane : public ReviewViewsFixture
{
protected:
    // The session must already be open. A second call replaces the pane, so a canvas pointer kept
    // from the first one is no longer valid. The new pane is built before the old one is
    // destroyed, and for that moment both use the same session.
    DiffView &show(const QString &path, QSize size = {900, 500})
    {
        pane = std::make_unique<DiffView>(session.get(), path, &account);
        pane->resize(size);
        pane->show();
        return *pane;
    }

    // ASSERT_TRUE leaves only this helper: when the control is not there the failure is recorded,
    // nothing is clicked, and the calling test goes on.
    void click(const QString &block, Control control)
    {
        const std::optional<QRect> rect = pane->canvas()->controlRect(block, control);
        ASSERT_TRUE(rect) << block.toStdString();
        QTest::mouseClick(pane->canvas()->viewport(), Qt::LeftButton, {}, rect->center());
    }

    // Destroyed before the base class's members, the session and the account among them, which the
    // pane was given.
    std::unique_ptr<DiffView> pane;
};

// One context and one added line: two lines when hidden lines are counted, but only one when
// changed lines are.
Block twoLines(const QString &path, int index)
{
    return codeBlock(path, index, {{K::context, QStringLiteral("const a = 1;")}, {K::added, QStringLiteral("const b = 2;")}});
}

// Five files take the pane through its bodies: no blocks gives the empty-file text, too large
// gives a load button, and the others give a canvas, with a banner for an unsupported language or
// a passed limit but none for a binary file.
TEST_F(DiffPane, TheBodyFollowsTheFilesBlocksAndReason)
{
    using R = NotAnalyzedReason;
    FileChange empty = fileOf(QStringLiteral("mode.sh"), {});
    FileChange binary = fileOf(QStringLiteral("logo.png"), {twoLines(QStringLiteral("logo.png"), 0)});
    binary.notAnalyzedReason = R{R::Binary{}};
    FileChange large = fileOf(QStringLiteral("big.ts"), {twoLines(QStringLiteral("big.ts"), 0)});
    large.notAnalyzedReason = R{R::TooLarge{2'000'000}};
    FileChange unsupported = fileOf(QStringLiteral("tool.py"), {twoLines(QStringLiteral("tool.py"), 0)});
    unsupported.notAnalyzedReason = R{R::UnsupportedLanguage{Language::python}};
    FileChange limited = fileOf(QStringLiteral("late.ts"), {twoLines(QStringLiteral("late.ts"), 0)});
    limited.notAnalyzedReason = R{R::OverLimit{R::OverLimit::files}};
    Review review = makeReview({empty, binary, large, unsupported, limited});
    // The analysis starts as running, so that its completion at the end of the test is what brings
    // the explanation.
    review.analysis = {AnalysisStatus::Running{}};
    open(review);

    EXPECT_TRUE(show(QStringLiteral("mode.sh")).showsEmptyFile());
    EXPECT_EQ(pane->canvas(), nullptr);
    QStringList texts;
    for (const QLabel *label : pane->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No changed lines")));
    EXPECT_TRUE(texts.contains(QStringLiteral("The file changed only its mode or its name.")));

    show(QStringLiteral("logo.png"));
    ASSERT_NE(pane->canvas(), nullptr);
    EXPECT_FALSE(pane->canvas()->showsBanner()) << "a binary file with blocks shows them plainly";
    EXPECT_FALSE(pane->canvas()->showsExplanation()) << "nothing was classified yet";

    EXPECT_TRUE(show(QStringLiteral("big.ts")).showsNotLoaded());
    QStringList sentences;
    for (const QLabel *label : pane->findChildren<QLabel *>())
        sentences << label->text();
    // The context line is not counted, which leaves 1 changed line of the block's two.
    EXPECT_TRUE(sentences.contains(QStringLiteral("Larger than 1 MB — not analyzed · 1 changed lines · not loaded")));
    // This takes whichever StyledButton is found first, so the tooltip check confirms that it is
    // the load button.
    StyledButton *load = pane->findChild<StyledButton *>();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->toolTip(), "Load File (E)");
    load->click();
    ASSERT_NE(pane->canvas(), nullptr) << "loading shows the blocks at once";
    EXPECT_TRUE(pane->canvas()->showsBanner());
    // The session remembers the loaded path, so the choice does not live in the pane alone.
    EXPECT_TRUE(session->loadedFiles().contains(QStringLiteral("big.ts")));

    EXPECT_TRUE(show(QStringLiteral("tool.py")).canvas()->showsBanner());
    EXPECT_TRUE(show(QStringLiteral("late.ts")).canvas()->showsBanner());
    EXPECT_EQ(DiffTexts::bannerText(limited.notAnalyzedReason),
              "Over the 200-file limit. Mirelo did not analyze this file, and its changes stay visible.");

    // The pane on late.ts stays open while the review is replaced, so this checks an update in
    // place and not a fresh pane.
    Review settled = session->review();
    settled.analysis = {AnalysisStatus::Complete{}};
    session->replaceReview(settled);
    EXPECT_TRUE(pane->canvas()->showsExplanation()) << "the explanation follows a settled analysis";
}

TEST_F(DiffPane, UnifiedRowsAreAsWideAsTheWidestLineAndSideBySideRowsAsThePane)
{
    // The literal is a tab followed by "ab", so 4 + 2 = 6.
    EXPECT_EQ(DiffTexts::columns(u"\tab"), 6) << "a tab counts four columns";
    // 100 columns of 7.5 make 750, and 152 more make 902, which is wider than the pane's 600.
    EXPECT_EQ(DiffTexts::unifiedRowWidth(100, 7.5, 600), 902);
    EXPECT_EQ(DiffTexts::unifiedRowWidth(0, 7.5, 100), 152) << "an empty file still has its gutter";
    // 10 columns need only 75 + 152 = 227, so the row is widened to the pane's 600.
    EXPECT_EQ(DiffTexts::unifiedRowWidth(10, 7.5, 600), 600);

    // The tab counts 4 columns and the letters 96, which gives the 100 columns expected below.
    const QString wide = QStringLiteral("\t") + QString(96, u'w');
    open(makeReview({fileOf(QStringLiteral("a.ts"), {codeBlock(QStringLiteral("a.ts"), 0, {{K::added, wide}}),
                                                     codeBlock(QStringLiteral("a.ts"), 1, {{K::added, QStringLiteral("x")}})})}));
    DiffCanvas *canvas = show(QStringLiteral("a.ts"), {600, 400}).canvas();
    const qreal width = canvas->viewport()->width();
    EXPECT_DOUBLE_EQ(canvas->rowWidth(), std::max(width, 100 * CodeMetrics::codeCharWidth() + 152));
    EXPECT_GT(canvas->horizontalScrollBar()->maximum(), 0) << "the wide file scrolls sideways";

    session->setLayout(DiffLayout::sideBySide);
    // Side by side, a row is never wider than the viewport, so the same long line leaves nothing
    // to scroll sideways.
    EXPECT_DOUBLE_EQ(canvas->rowWidth(), canvas->viewport()->width());
    EXPECT_EQ(canvas->horizontalScrollBar()->maximum(), 0);
}

TEST_F(DiffPane, BlocksCollapseByTheRulesAndTheirControlsActOnTheSession)
{
    const QString path = QStringLiteral("a.ts");
    Block moved = twoLines(path, 2);
    moved.movedFrom = MoveOrigin{QString(), 1};
    open(makeReview({fileOf(path, {mechanical(twoLines(path, 0)), mechanical(twoLines(path, 1)), moved})}));
    show(path);
    DiffCanvas *canvas = pane->canvas();
    const QString first = path + QStringLiteral("#0");
    EXPECT_TRUE(canvas->isShownCollapsed(first));
    EXPECT_FALSE(canvas->controlRect(path + QStringLiteral("#2"), Control::details))
        << "an expanded block without judgment or correction offers no details";

    // Expand and collapse are two controls of which a block offers one at a time, so each click
    // has to name the one that fits the current state.
    click(first, Control::expand);
    EXPECT_FALSE(canvas->isShownCollapsed(first));
    EXPECT_EQ(session->selectedBlockID(), first) << "the chevron selects the block it toggles";
    EXPECT_TRUE(canvas->controlRect(first, Control::collapse));
    click(first, Control::collapse);
    EXPECT_TRUE(canvas->isShownCollapsed(first));

    const QString second = path + QStringLiteral("#1");
    // Keeping is recorded apart from expanding: the block opens because its id is in the kept set.
    click(second, Control::keep);
    EXPECT_TRUE(session->kept().contains(second));
    EXPECT_FALSE(canvas->isShownCollapsed(second)) << "a kept block shows its code";
    EXPECT_EQ(session->selectedBlockID(), first) << "keeping leaves the selection";

    // Details both names the inspected block and opens the inspector.
    click(first, Control::details);
    EXPECT_EQ(session->inspectedBlockID(), first);
    EXPECT_TRUE(session->showInspector());

    session->setScope(DiffScope::full);
    // Block #0 was collapsed again above; the full scope shows its code all the same.
    EXPECT_FALSE(canvas->isShownCollapsed(first));
    EXPECT_FALSE(canvas->controlRect(first, Control::collapse)) << "the full diff offers no collapse";

    // "Moved from line 1" selects the block its lines came from, in the same file here.
    click(path + QStringLiteral("#2"), Control::movedFrom);
    EXPECT_EQ(session->selectedBlockID(), first);
    picture(pane.get(), QStringLiteral("diff-view-full-scope"));
}

// A collapsed row reads "label · 12 lines hidden · 40–51": a dot stands only between two pieces that show.
TEST(DiffTexts, TheHiddenLinesNoteHasADotOnlyBesideAPieceThatShows)
{
    const Block block = twoLines(QStringLiteral("a.ts"), 0);
    // The two flags tell which neighbours are shown: a label before the note puts a dot in front,
    // a line range after it puts one behind, and with neither the note stands alone.
    struct Case
    {
        bool afterLabel;
        bool beforeRange;
        const char *want;
    };
    const Case cases[] = {
        {true, true, "\u00B7 2 lines hidden \u00B7"},
        {false, true, "2 lines hidden \u00B7"},
        {true, false, "\u00B7 2 lines hidden"},
        {false, false, "2 lines hidden"},
    };
    // The wanted texts hold a dot outside ASCII, so they are decoded as UTF-8.
    for (const Case &c : cases)
        EXPECT_EQ(DiffTexts::hiddenLinesText(block, c.afterLabel, c.beforeRange), QString::fromUtf8(c.want))
            << c.afterLabel << c.beforeRange;
}

// In a narrow pane the notes after a block's label make way for its buttons instead of running under them.
TEST_F(DiffPane, ANarrowPaneDropsARowsNotesBeforeTheyReachItsButtons)
{
    const QString path = QStringLiteral("a.ts");
    Block moved = mechanical(twoLines(path, 0));
    // The long path makes the note wide, so it is this piece that would reach the buttons as the
    // pane narrows.
    moved.movedFrom = MoveOrigin{QStringLiteral("src/billing/invoices/totals-before-the-move.ts"), 120};
    open(makeReview({fileOf(path, {moved})}));
    // In the full scope the mechanical block is expanded, so the header row of an open block is
    // tested here, not a collapsed row.
    session->setScope(DiffScope::full);
    const QString id = path + QStringLiteral("#0");
    for (const int width : {900, 420, 260}) {
        show(path, {width, 500});
        const std::optional<QRect> details = pane->canvas()->controlRect(id, Control::details);
        // The details button has to be there at each width; only the note may give way.
        ASSERT_TRUE(details) << width;
        const std::optional<QRect> from = pane->canvas()->controlRect(id, Control::movedFrom);
        if (width == 900) {
            EXPECT_TRUE(from) << "a wide pane shows where the lines came from";
        }
        // Below 900 the note may be gone or still there, but where it shows, it has to end left of
        // the button.
        if (from) {
            EXPECT_LT(from->right(), details->left()) << width;
        }
    }
}

// A collapsed row reads "title · 2 lines hidden · 1–2" where it has room; narrower, the notes go first, then
// the title shortens, and a title with no letters left or none at all leaves no gap, lone ellipsis or dot.
TEST_F(DiffPane, ACollapsedRowShowsATitleOrNoneAndADotOnlyBetweenPieces)
{
    const QString path = QStringLiteral("src/billing/rebate.test.ts");
    Block titled = mechanical(twoLines(path, 0));
    titled.label = QStringLiteral("Import order and test callbacks reformatted");
    Block untitled = mechanical(twoLines(path, 1));
    // A label of blanks only must be treated like no label at all.
    untitled.label = QStringLiteral("  ");
    open(makeReview({fileOf(path, {titled, untitled})}));
    // Otherwise the first collapsed block would also carry the first-collapse hint, and its row
    // would differ from the other one.
    account.onboarding().markFirstCollapseSeen();
    const QString ellipsis(QChar(0x2026));
    for (const int width : {900, 520, 420, 330, 290}) {
        show(path, {width, 300});
        for (const Block &block : {titled, untitled}) {
            ASSERT_TRUE(pane->canvas()->isShownCollapsed(block.id));
            const QStringList texts = pane->canvas()->rowTexts(block.id);
            const std::string shown = texts.join(QStringLiteral(" | ")).toStdString();
            // The least a row may hold is its category and the two buttons, which makes three
            // texts. The indexes below rely on this.
            ASSERT_GE(texts.size(), 3) << shown;
            // The category shows whole, or shortened with its whole name in the tooltip, never under a button.
            EXPECT_TRUE(QStringLiteral("Mechanical").startsWith(texts.front().chopped(texts.front().endsWith(ellipsis) ? 1 : 0)))
                << shown;
            // The pieces come from left to right, so comparing each with the one before it is
            // enough to find an overlap.
            const QList<QRectF> rects = pane->canvas()->rowRects(block.id);
            for (qsizetype piece = 1; piece < rects.size(); ++piece)
                EXPECT_LE(rects[piece - 1].right(), rects[piece].left()) << width << ": " << shown << " at " << piece;
            EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("Keep Visible"), QStringLiteral("Details")}))
                << shown;
            // Drops the category in front and the two buttons at the end. Six texts leave the
            // title, the hidden-lines note and the range; three leave an empty list.
            const QStringList between = texts.mid(1, texts.size() - 3);
            for (const QString &text : between)
                EXPECT_FALSE(text.trimmed().isEmpty() || text == ellipsis) << width << ": " << shown;
            // Joined, the pieces read as the reader sees them, so a dot at either end is one
            // without a neighbour.
            const QString line = between.join(u' ');
            EXPECT_FALSE(line.startsWith(QChar(0x00B7)) || line.endsWith(QChar(0x00B7))) << width << ": " << shown;
            // Without a title the note comes first and must have no dot before it. In a very
            // narrow pane the note may be gone too, and then there is nothing to check.
            if (block.id == untitled.id && !between.isEmpty()) {
                EXPECT_TRUE(between.front().startsWith(QStringLiteral("2 lines hidden"))) << width << ": " << shown;
            }
        }
        const QStringList wide = pane->canvas()->rowTexts(titled.id);
        // At 900 there is room for everything, so the title must be whole and the dots must stand
        // on both sides of the note.
        if (width == 900) {
            EXPECT_EQ(wide.mid(1, 3), (QStringList{titled.label.toString(), QStringLiteral("\u00B7 2 lines hidden \u00B7"),
                                                   titled.lineRange()}));
        } else if (wide.size() > 3) {
            // The notes go before the title does, so whatever is left after the category is the
            // title. Without its ellipsis it must be the beginning of the whole label.
            EXPECT_TRUE(titled.label.toString().startsWith(wide.at(1).chopped(wide.at(1).endsWith(ellipsis) ? 1 : 0)))
                << width << ": " << wide.at(1).toStdString();
        }
        picture(pane.get(), QStringLiteral("diff-view-collapsed-rows-%1").arg(width));
    }
}

TEST_F(DiffPane, TheFirstCollapseHintShowsOnceUntilItIsSeen)
{
    const QString path = QStringLiteral("a.ts");
    // Block #0 is not mechanical and never collapses, so the hint belongs to #1, the first
    // collapsed block, and not to the first block of the file.
    open(makeReview({fileOf(path, {twoLines(path, 0), mechanical(twoLines(path, 1)), mechanical(twoLines(path, 2))})}));
    ASSERT_TRUE(account.onboarding().needsFirstCollapseNote());
    DiffCanvas *canvas = show(path).canvas();
    EXPECT_EQ(canvas->hintBlock(), path + QStringLiteral("#1"));
    picture(pane.get(), QStringLiteral("diff-view-first-collapse-hint"));

    // Expanded, the hint block shows no hint, and no other block takes it.
    session->toggleExpanded(session->review().files[0].blocks[1]);
    EXPECT_EQ(canvas->hintBlock(), std::nullopt);
    session->toggleExpanded(session->review().files[0].blocks[1]);
    EXPECT_EQ(canvas->hintBlock(), path + QStringLiteral("#1"));

    // Only this click marks the hint as seen, and the mark is written to the settings under
    // firstCollapseSeen.
    click(path + QStringLiteral("#1"), Control::gotIt);
    EXPECT_FALSE(account.onboarding().needsFirstCollapseNote());
    EXPECT_EQ(canvas->hintBlock(), std::nullopt);
    EXPECT_TRUE(defaults.value(QStringLiteral("firstCollapseSeen")).toBool());
}

TEST_F(DiffPane, CopyingTakesTheSelectedCodeOrOneSideOfABlock)
{
    const QString path = QStringLiteral("a.ts");
    open(makeReview({fileOf(path, {codeBlock(path, 0,
                                             {{K::context, QStringLiteral("alpha beta")},
                                              {K::removed, QStringLiteral("gamma")},
                                              {K::added, QStringLiteral("delta epsilon")}})})}));
    DiffCanvas *canvas = show(path).canvas();
    const QString id = path + QStringLiteral("#0");

    // A drag from "beta" to the middle of "delta" selects across three lines.
    const QPoint from = *canvas->codePoint(id, 0, 6);
    const QPoint to = *canvas->codePoint(id, 2, 3);
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from);
    // QTest::mouseMove takes no button, so the move is built by hand with the left button held, as
    // a drag needs.
    QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &move);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(canvas->selectedText(), "beta\ngamma\ndel");
    // Known text goes in first, so a copy that did nothing could not pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The text is the control character that comes with Ctrl+C.
    EXPECT_TRUE(press(canvas, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta\ngamma\ndel");

    // False copies the new side, context and added lines; true copies the old side, context and
    // removed lines.
    canvas->copyBlock(id, false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta\ndelta epsilon");
    canvas->copyBlock(id, true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta\ngamma");

    // Side by side, a selection stays on the side it started on.
    session->setLayout(DiffLayout::sideBySide);
    const QPoint left = *canvas->codePoint(id, 0, 0, true);
    const QPoint leftEnd = *canvas->codePoint(id, 1, 5, true);
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, left);
    QMouseEvent drag(QEvent::MouseMove, leftEnd, canvas->viewport()->mapToGlobal(leftEnd), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &drag);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, leftEnd);
    EXPECT_EQ(canvas->selectedText(), "alpha beta\ngamma");
}

TEST_F(DiffPane, LongSideBySideLinesAreMeasuredAwayFromTheMainThreadAndKeptLevel)
{
    const QString path = QStringLiteral("i18n.ts");
    QList<std::pair<DiffLineKind, QString>> lines;
    // Each of the 400 pairs has a long old line and a short new one, so the old side sets the
    // height of the row and both sides have to be kept level with it.
    for (int i = 0; i < 400; ++i) {
        lines.append({K::removed, QStringLiteral("const label%1 = \"Grüße an alle, héllo wörld, ça va très bien\";").arg(i)});
        lines.append({K::added, QStringLiteral("const label%1 = \"x\";").arg(i)});
    }
    Review review = makeReview({fileOf(path, {codeBlock(path, 0, lines)})});
    review.analysis = {AnalysisStatus::Running{}};
    open(review);
    session->setLayout(DiffLayout::sideBySide);
    DiffCanvas *canvas = show(path, {700, 400}).canvas();
    // Until the measuring ends some rows have only an estimated height, and the total would not
    // match the sum below.
    ASSERT_TRUE(eventually([canvas] { return !canvas->measuring(); }));
    EXPECT_EQ(canvas->estimatedRows(), 0);

    const qreal text = sideBySideWidths(canvas->viewport()->width()).text;
    const QList<SideBySidePair> pairs = sideBySidePairs(session->review().files[0].blocks[0].lines.toList());
    // The expected height is a fixed part plus the exact height of each pair at the canvas's own
    // text width, so a single row left at an estimate would show as a difference.
    qreal expected = 36 + 25 + 5;
    for (const SideBySidePair &pair : pairs)
        expected += pairHeight(pair, text).height;
    EXPECT_DOUBLE_EQ(canvas->contentHeight(), expected);
    // 400 rows of 20 and the fixed 66 make 8,066; only wrapped lines can take the total above
    // that.
    EXPECT_GT(expected, 36 + 25 + 5 + 400 * 20) << "the long lines wrap at this width";
    // Heights must come from measuring alone: laying out each row for drawing would pass this
    // bound with 400 pairs.
    EXPECT_LT(canvas->laidOutRows(), 100) << "only what was on screen was highlighted";

    pane->resize(1400, 400);
    // Both conditions are needed, because rows may be back at estimates for the new width before
    // their measuring has finished.
    ASSERT_TRUE(eventually([canvas] { return !canvas->measuring() && canvas->estimatedRows() == 0; }));
    const qreal wider = sideBySideWidths(canvas->viewport()->width()).text;
    qreal again = 36 + 25 + 5;
    for (const SideBySidePair &pair : pairs)
        again += pairHeight(pair, wider).height;
    EXPECT_DOUBLE_EQ(canvas->contentHeight(), again);
    // More room for text means fewer wrapped lines, so the same pairs must now be less high.
    EXPECT_LT(again, expected);
    picture(pane.get(), QStringLiteral("diff-view-side-by-side-wrapped"));
}

// A change may hold a line of megabytes (a minified bundle, a data dump): its row lays out the line's
// first characters with a mark that it is cut, in both layouts, and copying takes the whole line.
TEST_F(DiffPane, ALineOfMegabytesShowsItsFirstCharacters)
{
    const QString path = QStringLiteral("data/dump.json");
    // 1 + 2 × 1,048,576 + 2 = 2,097,155 characters, which is the 2.1 MB named in the mark.
    const QString line = QStringLiteral("[") + QStringLiteral("1,").repeated(1024 * 1024) + QStringLiteral("2]");
    open(makeReview({fileOf(path, {codeBlock(path, 0, {{K::added, line}})})}));
    DiffCanvas *canvas = show(path).canvas();
    const QString id = path + QStringLiteral("#0");
    const QString shown = line.first(4000) + QStringLiteral(" \u2026 the first 4,000 characters of 2.1 MB");
    // repaint() draws at once, where update() would wait for the event loop, so the row is laid
    // out before its text is read.
    canvas->viewport()->repaint();
    EXPECT_EQ(canvas->laidOutText(id, 0), shown);
    // The 4,000 characters, the short mark and the gutter stay below 5,000 columns, while the
    // whole line would need over two million.
    EXPECT_LT(canvas->rowWidth(), 5000 * CodeMetrics::codeCharWidth()) << "the row is as wide as what it shows";

    // A drag from the line's start to the end of its mark selects the whole line.
    const QPoint from = *canvas->codePoint(id, 0, 0);
    // This index lies far behind the last character that shows, so the canvas has to map it to the
    // end of the mark and the mark back to the end of the line.
    const QPoint to = *canvas->codePoint(id, 0, int(line.size()));
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &move);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(canvas->selectedText(), line);

    session->setLayout(DiffLayout::sideBySide);
    ASSERT_TRUE(eventually([canvas] { return !canvas->measuring(); }));
    canvas->viewport()->repaint();
    EXPECT_EQ(canvas->laidOutText(id, 0), shown);
    // To fit the whole line into 400 rows, each row would have to hold over 5,000 characters, so
    // this bound fails if more than the shown part is wrapped.
    EXPECT_LT(canvas->contentHeight(), 36 + 25 + 5 + 400 * CodeMetrics::kLinePitch) << "what shows is wrapped, not the line";
    // Scrolled to the end, where the wrapped row closes with its mark.
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
    picture(pane.get(), QStringLiteral("diff-view-huge-line"));
}

TEST_F(DiffPane, TheSelectedBlockComesToTheTop)
{
    const QString path = QStringLiteral("a.ts");
    QList<Block> blocks;
    for (int b = 0; b < 12; ++b) {
        QList<std::pair<DiffLineKind, QString>> lines;
        for (int l = 0; l < 10; ++l)
            lines.append({K::added, QStringLiteral("line %1").arg(l)});
        blocks.append(codeBlock(path, b, lines, b * 20 + 1));
    }
    open(makeReview({fileOf(path, blocks)}));
    // Shown at a block other than the first: that block is at the top at once.
    session->select(path, path + QStringLiteral("#5"));
    DiffCanvas *canvas = show(path, {800, 300}).canvas();
    // The rectangle is relative to what is on screen, so a top of 0 means scrolled exactly to the
    // block. No wait is needed here, unlike for a later selection.
    EXPECT_EQ(canvas->blockRect(path + QStringLiteral("#5"))->top(), 0);

    // A new selection in the file scrolls to it.
    session->select(path, path + QStringLiteral("#9"));
    ASSERT_TRUE(eventually([&] { return canvas->blockRect(path + QStringLiteral("#9"))->top() == 0; }));
    // One of another file changes nothing here.
    session->select(QStringLiteral("b.ts"), QStringLiteral("b.ts#0"));
    // Lets a scroll that was queued by mistake happen before the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->blockRect(path + QStringLiteral("#9"))->top(), 0);
}

TEST_F(DiffPane, PicturesOfBothLayouts)
{
    const QString path = QStringLiteral("src/cart/total.ts");
    Block changed = codeBlock(path, 0,
                              {{K::context, QStringLiteral("export function total(items: Item[]): number {")},
                               {K::removed, QStringLiteral("  return items.reduce((sum, item) => sum + item.price, 0);")},
                               {K::added, QStringLiteral("  const subtotal = items.reduce((sum, item) => sum + item.price * item.count, 0);")},
                               {K::added, QStringLiteral("  return subtotal - discount(subtotal);")},
                               {K::context, QStringLiteral("}")}},
                              12);
    // A business judgment keeps this block expanded, while the mechanical one after it collapses,
    // so the pictures show both kinds of row.
    changed.judgment = Judgment{ChangeCategory::businessBehavior, 0.88, Confidence::medium, 0.1, false, {}, {}};
    Block renamed = mechanical(codeBlock(path, 1,
                                         {{K::removed, QStringLiteral("const TAX = 0.2;")},
                                          {K::added, QStringLiteral("const taxRate = 0.2;")}},
                                         40));
    Review review = makeReview({fileOf(path, {changed, renamed})});
    review.files[0].oldPath = QStringLiteral("src/cart/sum.ts");
    open(review);
    // Keeps the first-collapse hint out of the pictures.
    account.onboarding().markFirstCollapseSeen();
    session->select(path, changed.id);
    show(path, {1000, 420});
    picture(pane.get(), QStringLiteral("diff-view-unified"));
    session->setLayout(DiffLayout::sideBySide);
    picture(pane.get(), QStringLiteral("diff-view-side-by-side"));
    // Checked after the change of layout, so a collapsed block has to stay collapsed side by side
    // as well.
    EXPECT_TRUE(pane->canvas()->isShownCollapsed(renamed.id));
}

} // namespace diff_view_test
