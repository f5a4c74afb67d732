/*
 * Checks how CodeTextView lays out, paints, selects and copies the rows of a diff, and the
 * CodeMetrics functions that measure its text. Tests build CodeRow values with lineRow and filler
 * and hand them to setRows with a language and whether to wrap. They then read back the geometry,
 * the text, the count of highlighted rows or the painted pixels. Those that depend on pointer
 * positions or on what was painted on screen show the view and wait until it is exposed first.
 */
#include "ThemedTest.h"

#include "support/Pictures.h"

#include "support/Eventually.h"
#include "ui/CodeTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

namespace {

using namespace CodeMetrics;
using CodeView = ThemedTest;

// The height covers the text and any space below it. With a height of 60 and 20 for the text
// itself, 40 is left as space under the line.
CodeRow lineRow(int id, DiffLineKind kind, std::optional<int> oldNumber, std::optional<int> newNumber, const QString &text,
                qreal height = 20)
{
    return {DiffLine{id, kind, oldNumber, newNumber, text}, {oldNumber, newNumber}, height, 20};
}

// With no line and a text height of 0, the whole height is empty space.
CodeRow filler(qreal height)
{
    return {std::nullopt, {std::nullopt, std::nullopt}, height, 0};
}

// fitsWithoutLayout answers by counting characters, which works only where each has the same
// width. A tab or an accented letter is refused even at a width of 1000, and measure still has to
// give the right number of lines for it.
TEST(CodeMetrics, MeasureTakesTheFastPathOnlyForPrintableAscii)
{
    const qreal ten = 10 * codeCharWidth();
    EXPECT_EQ(measure(QString(), 100), 1);
    // A line exactly as wide as the room fits; half a unit less and it does not.
    EXPECT_TRUE(fitsWithoutLayout(u"0123456789", ten));
    EXPECT_FALSE(fitsWithoutLayout(u"0123456789", ten - 0.5));
    EXPECT_FALSE(fitsWithoutLayout(u"\tx", 1000));
    EXPECT_FALSE(fitsWithoutLayout(u"café", 1000));
    EXPECT_EQ(measure(QStringLiteral("0123456789"), ten), 1);
    EXPECT_EQ(measure(QStringLiteral("\tx"), 1000), 1);
    // Wrapping breaks between words: at 12 characters, "alpha beta" and "gamma delta" take a line
    // each. At 20, four times "word " fill a line, so 30 words need 8.
    EXPECT_EQ(measure(QStringLiteral("alpha beta gamma delta"), 12 * codeCharWidth()), 2);
    EXPECT_EQ(measure(QStringLiteral("word ").repeated(30), 20 * codeCharWidth()), 8);
}

// The tests below count on 20 for each line of text. The gap makes up what the font's own metrics
// lack, so it has to be above 0.
TEST(CodeMetrics, OneLineOfTheCodeFontIsTwentyHigh)
{
    const QFontMetricsF metrics(codeFont());
    EXPECT_NEAR(metrics.ascent() + metrics.descent() + metrics.leading() + codeLineGap(), 20, 1e-9);
    EXPECT_GT(codeLineGap(), 0);
    // Each column of numbers adds 44 to a base of 16: two columns give 104.
    EXPECT_EQ(gutterWidth(2), 104);
    EXPECT_EQ(gutterWidth(0), 16);
}

TEST(CodeRows, LabelsSignsAndColours)
{
    EXPECT_EQ(rowLabel(lineRow(1, DiffLineKind::removed, 12, std::nullopt, QStringLiteral("return x;"))),
              "Removed line 12: return x;");
    // A context line is named by its new number; when that is missing the label says 0, even
    // though the old number is 3.
    EXPECT_EQ(rowLabel(lineRow(1, DiffLineKind::context, 3, std::nullopt, QStringLiteral("}"))), "Line 0: }");
    // The code may itself hold "%1", which must come through as it is and not be taken for a
    // placeholder of the label.
    EXPECT_EQ(rowLabel(lineRow(1, DiffLineKind::added, std::nullopt, 7, QStringLiteral("50% of %1"))),
              "Added line 7: 50% of %1");
    EXPECT_EQ(rowLabel(filler(20)), QString());
    // The sign is the true minus character, not a hyphen.
    EXPECT_EQ(rowSign(lineRow(1, DiffLineKind::removed, 1, std::nullopt, {})), QStringLiteral("\u2212"));
    EXPECT_EQ(rowSign(lineRow(1, DiffLineKind::added, std::nullopt, 1, {})), "+");
    EXPECT_EQ(rowSign(lineRow(1, DiffLineKind::context, 1, 1, {})), QString());
    // Four different colours, so that a background swapped with a rule, or added with removed,
    // would be noticed.
    CodeColors<QColor> code;
    code.added = Qt::green;
    code.addedRule = Qt::darkGreen;
    code.removed = Qt::red;
    code.removedRule = Qt::darkRed;
    EXPECT_EQ(diffBackground(DiffLineKind::added, code), QColor(Qt::green));
    EXPECT_EQ(diffRule(DiffLineKind::removed, code), QColor(Qt::darkRed));
    EXPECT_EQ(diffBackground(DiffLineKind::context, code).alpha(), 0);
}

TEST_F(CodeView, FillersMoveTheLinesAndStayOutOfTheText)
{
    CodeTextView view;
    view.resize(600, 300);
    // Fillers before the first line add up to the leading space. Those after a line join the space
    // below it: 20 from the filler under the first line, and 60 less 20 from the height of the
    // second.
    view.setRows({filler(40), lineRow(1, DiffLineKind::context, 1, 1, QStringLiteral("alpha beta")), filler(20),
                  lineRow(2, DiffLineKind::added, std::nullopt, 2, QStringLiteral("gamma delta"), 60)},
                 Language::typescript, false);
    EXPECT_EQ(view.shownText(), "alpha beta\ngamma delta");
    EXPECT_EQ(view.leadingSpace(), 40);
    EXPECT_EQ(view.spaces(), (QList<qreal>{20, 40}));
    EXPECT_EQ(view.gutter(), 104);
    // Without wrapping there is no width to wrap at.
    EXPECT_EQ(view.textWidth(), std::nullopt);

    // With nothing but fillers, all of their height, 40 and 30, counts as leading space.
    view.setRows({filler(40), filler(30)}, Language::other, false);
    EXPECT_EQ(view.shownText(), QString());
    EXPECT_EQ(view.spaces(), QList<qreal>());
    EXPECT_EQ(view.leadingSpace(), 70);

    // An empty view keeps room for one column of numbers, 16 plus 44. The row after it lists no
    // numbers, so its gutter is 16: the list in the row decides, not the numbers in its DiffLine.
    view.setRows({}, Language::other, true);
    EXPECT_EQ(view.gutter(), 60);
    EXPECT_EQ(view.contentHeight(), 0);
    view.setRows({{DiffLine{1, DiffLineKind::context, 1, 1, QStringLiteral("x")}, {}, 20, 20}}, Language::other, true);
    EXPECT_EQ(view.gutter(), 16);
}

TEST_F(CodeView, WrapsAtTheViewWidthLessTheGutterAndMargin)
{
    CodeTextView view;
    // The rows are set before the view has its size, so the wrap width must follow the later
    // resize.
    view.setRows({lineRow(1, DiffLineKind::context, 1, 1, QStringLiteral("word ").repeated(40))}, Language::other, true);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    ASSERT_TRUE(view.textWidth());
    // 104 is the gutter for two columns of numbers, 20 the margin.
    EXPECT_EQ(*view.textWidth(), view.viewport()->width() - 104 - 20);
    const int lines = measure(QStringLiteral("word ").repeated(40), *view.textWidth());
    EXPECT_GT(lines, 1);
    EXPECT_EQ(view.contentHeight(), lines * 20);
    // A width of 100 is less than gutter and margin together; the text width stops at 1 and does
    // not turn negative.
    view.resize(100, 300);
    EXPECT_EQ(*view.textWidth(), 1);
    view.setRows(view.rows(), Language::other, false);
    EXPECT_EQ(view.contentHeight(), 20);
}

TEST_F(CodeView, SelectsAcrossLinesAndCopiesOnlyTheCode)
{
    CodeTextView view;
    view.resize(600, 300);
    view.setRows({lineRow(1, DiffLineKind::removed, 7, std::nullopt, QStringLiteral("const first = 1;")), filler(40),
                  lineRow(2, DiffLineKind::added, std::nullopt, 7, QStringLiteral("const second = 2;")),
                  lineRow(3, DiffLineKind::context, 8, 8, QStringLiteral("return first + second;"))},
                 Language::typescript, false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.pointOf(0, 6));
    QTest::mouseMove(view.viewport(), view.pointOf(2, 6));
    // QTest::mouseMove takes no button, so a move with the left button held is sent as well to
    // make it a drag.
    QMouseEvent drag(QEvent::MouseMove, view.pointOf(2, 6), view.viewport()->mapToGlobal(view.pointOf(2, 6)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.pointOf(2, 6));
    EXPECT_EQ(view.selectedText(), "first = 1;\nconst second = 2;\nreturn");
    savePicture(&view, QStringLiteral("code-view-selection"));

    // Known text goes in first, so a copy that does nothing cannot pass on what the clipboard held
    // before.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first = 1;\nconst second = 2;\nreturn");

    // Setting the same rows keeps the selection; an empty selection copies nothing.
    view.setRows(view.rows(), Language::typescript, false);
    EXPECT_EQ(view.selectedText(), "first = 1;\nconst second = 2;\nreturn");
    view.clearSelection();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    view.selectAll();
    EXPECT_EQ(view.selectedText(), view.shownText());
}

TEST_F(CodeView, ASelectionBlendFollowsTheTheme)
{
    // One view is kept through the changes, so the blend has to follow the settings and not stay
    // as it was when the view was made. A dark scheme alone does not settle it: "github" lightens
    // where "mirelo" paints over.
    CodeTextView view;
    useTheme(QStringLiteral("github"), ColorScheme::dark);
    EXPECT_EQ(view.selectionBlend(), SelectionBlend::lighten);
    useTheme(QStringLiteral("github"), ColorScheme::light);
    EXPECT_EQ(view.selectionBlend(), SelectionBlend::darken);
    useTheme(QStringLiteral("mirelo"), ColorScheme::dark);
    EXPECT_EQ(view.selectionBlend(), SelectionBlend::over);
}

TEST_F(CodeView, HighlightsOnlyTheRowsItPaints)
{
    // Far more rows than fit: at 20 each, a height of 400 shows about 20, and the bounds leave one
    // either way for the frame.
    std::vector<CodeRow> rows;
    for (int i = 1; i <= 20000; ++i)
        rows.push_back(lineRow(i, DiffLineKind::context, i, i, QStringLiteral("const value%1 = compute(%1);").arg(i)));
    CodeTextView view;
    view.resize(600, 400);
    view.setRows(std::move(rows), Language::typescript, false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    view.repaint();
    // The count runs on over repaints and is never reset here. Scrolling by three rows may
    // therefore add those three and one more that is partly in view.
    const int visible = view.highlightedRows();
    EXPECT_GE(visible, 19);
    EXPECT_LE(visible, 21);
    view.verticalScrollBar()->setValue(3 * 20);
    view.repaint();
    EXPECT_LE(view.highlightedRows(), visible + 4);
    // Scrolling back shows rows already laid out: nothing is highlighted again.
    const int afterScroll = view.highlightedRows();
    view.verticalScrollBar()->setValue(0);
    view.repaint();
    EXPECT_EQ(view.highlightedRows(), afterScroll);
    // The scroll range covers all the rows, though few of them have been highlighted.
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 20000 * 20 - view.viewport()->height());
}

TEST_F(CodeView, PaintsRowsInEveryTheme)
{
    CodeTextView view;
    view.resize(520, 150);
    view.setRows({lineRow(1, DiffLineKind::context, 10, 10, QStringLiteral("function total(items: Item[]): number {")),
                  lineRow(2, DiffLineKind::removed, 11, std::nullopt, QStringLiteral("  return items.length; // old")),
                  lineRow(3, DiffLineKind::added, std::nullopt, 11,
                          QStringLiteral("  return items.reduce((sum, item) => sum + item.price, 0);")),
                  filler(20), lineRow(4, DiffLineKind::context, 12, 12, QStringLiteral("}"))},
                 Language::typescript, true);
    // With everything selected, the selection is painted in each theme too.
    view.selectAll();
    for (const ColorTheme *theme : ColorTheme::all()) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // A theme that forces one scheme is tried only in that one.
            if (theme->forcedScheme() && theme->forcedScheme() != scheme)
                continue;
            useTheme(theme->id, scheme);
            const QImage image = view.grab().toImage();
            // The marker bar of the added line is drawn in the theme's added-rule colour.
            const QColor rule = choice.code().addedRule;
            // The first two rows take 20 each, so y 45 lies in the added line. A rule that is
            // partly transparent mixes with what is under it, so only an opaque one can be
            // compared directly.
            if (rule.alpha() == 255) {
                EXPECT_TRUE(nearColor(image.pixelColor(1, 45), rule)) << theme->id.toStdString();
            }
            // A tolerance of 0 makes any difference enough: the bar must stand out from the gutter
            // beside it, also where its colour is transparent.
            EXPECT_FALSE(nearColor(image.pixelColor(1, 45), image.pixelColor(6, 45), 0)) << theme->id.toStdString();
            savePicture(&view, QStringLiteral("code-view-%1-%2")
                                   .arg(theme->id, scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                               : QStringLiteral("light")));
        }
    }
}

// Laid out whole, a line of megabytes held the window for seconds each time it was painted: a row lays
// out and paints its first characters with a mark that it is cut, and copying still takes the whole line.
TEST_F(CodeView, ALineOfMegabytesShowsItsFirstCharactersAndCopiesWhole)
{
    // Two UTF-16 units and four UTF-8 bytes, so the limit on units can fall in the middle of it.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char *name;
        QString line;
        QString shown;
        QString mark;
    };
    // The limit counts UTF-16 units, the size in the mark counts UTF-8 bytes in decimal steps:
    // 4,194,304 bytes read 4.2 MB. The emoji line has 1 + 3000 × 4 = 12,001 bytes, read as 12 KB,
    // and shows 1 + 1999 × 2 = 3,999 units.
    const Case cases[] = {
        {"ascii", QString(4 * 1024 * 1024, u'x'), QString(4000, u'x'),
         QStringLiteral(" \u2026 the first 4,000 characters of 4.2 MB")},
        {"two bytes a character", QStringLiteral("\u00E9").repeated(500000), QStringLiteral("\u00E9").repeated(4000),
         QStringLiteral(" \u2026 the first 4,000 characters of 1.0 MB")},
        // The 4,000th unit is the first half of an emoji: the emoji is left out whole.
        {"emoji across the limit", QStringLiteral("a") + emoji.repeated(3000), QStringLiteral("a") + emoji.repeated(1999),
         QStringLiteral(" \u2026 the first 3,999 characters of 12 KB")},
        // More bytes than characters shown, but no more characters: the line shows whole.
        {"within the limit in characters", QStringLiteral("\u00E9").repeated(4000), QStringLiteral("\u00E9").repeated(4000),
         QString()},
    };
    for (const Case &c : cases) {
        for (const bool wraps : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (wraps ? ", wrapped" : ""));
            CodeTextView view;
            view.resize(600, 300);
            view.setRows({lineRow(1, DiffLineKind::context, 1, 1, QStringLiteral("before")),
                          lineRow(2, DiffLineKind::added, std::nullopt, 2, c.line),
                          lineRow(3, DiffLineKind::context, 2, 3, QStringLiteral("after"))},
                         Language::javascript, wraps);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
            view.repaint();
            EXPECT_EQ(view.laidOutText(1), c.shown + c.mark);
            // The view is as wide, or as tall, as what it shows.
            const qreal shownWidth = qreal((c.shown + c.mark).size()) * codeCharWidth();
            // Wrapped, the two short lines take 20 each and the long one its shown width divided
            // by the text width, with two lines to spare for rounding and breaks. Laid out whole,
            // the line would be far beyond either bound.
            if (wraps)
                EXPECT_LE(view.contentHeight(), 2 * 20 + 20 * (shownWidth / *view.textWidth() + 2));
            else
                EXPECT_LE(view.horizontalScrollBar()->maximum(), view.gutter() + shownWidth + 20);

            // A drag from within the line to past its end selects to the end of the whole line.
            QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.pointOf(0, 2));
            QMouseEvent drag(QEvent::MouseMove, view.pointOf(2, 0), view.viewport()->mapToGlobal(view.pointOf(2, 0)),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(view.viewport(), &drag);
            // The selection takes the long line from the row's own text: complete, and without the
            // mark that is painted after the cut.
            EXPECT_EQ(view.selectedText(), QStringLiteral("fore\n") + c.line + u'\n');
            view.selectAll();
            // Paints the cut row while it is selected to its end, past the characters that were
            // laid out.
            view.repaint();
            view.copy();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before\n") + c.line + QStringLiteral("\nafter"));
        }
    }
}

} // namespace
