/*
 * Checks how a flat list of diff lines becomes two columns, first the pairing and then the
 * geometry. The table cases go through sideBySidePairs and are flattened to short strings, so a
 * whole pairing compares as one list. The geometry test carries one hand-made pair from its text
 * width through pairHeight to the finished rows of sideBySideColumns. The expected heights are
 * exact multiples of a 20 point line.
 */
#include "review/views/SideBySideRows.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

using K = DiffLineKind;
using namespace CodeMetrics;

// One id doubles as the old and the new number: line(5, K::added) has no old number and new number
// 5, line(2, K::removed) the reverse, and a context line carries 5 on both sides.
DiffLine line(int id, K kind, const QString &text = QStringLiteral("x"))
{
    return {id, kind, kind == K::added ? std::nullopt : std::optional(id), kind == K::removed ? std::nullopt : std::optional(id),
            text};
}

// Each pair as "left/right" of line ids, "-" for an empty half.
QStringList shape(const QList<SideBySidePair> &pairs)
{
    QStringList shown;
    for (const SideBySidePair &pair : pairs)
        shown << (pair.left ? QString::number(pair.left->id) : QStringLiteral("-")) + QLatin1Char('/')
                     + (pair.right ? QString::number(pair.right->id) : QStringLiteral("-"));
    return shown;
}

TEST(SideBySidePairs, RemovedRunsPairOnlyWithTheAddedRunRightAfterThem)
{
    const struct {
        const char *name;
        QList<DiffLine> lines;
        QStringList pairs;
    } cases[] = {
        {"context around a longer removed run",
         {line(1, K::context), line(2, K::removed), line(3, K::removed), line(4, K::removed), line(5, K::added),
          line(6, K::context)},
         {"1/1", "2/5", "3/-", "4/-", "6/6"}},
        {"an added run before a removed run", {line(1, K::added), line(2, K::removed)}, {"-/1", "2/-"}},
        {"two changes in a row", {line(1, K::removed), line(2, K::added), line(3, K::removed), line(4, K::added)},
         {"1/2", "3/4"}},
        {"context between removal and addition",
         {line(1, K::removed), line(2, K::context), line(3, K::added)},
         {"1/-", "2/2", "-/3"}},
        {"added lines only", {line(1, K::added), line(2, K::added)}, {"-/1", "-/2"}},
        {"more added than removed", {line(1, K::removed), line(2, K::added), line(3, K::added)}, {"1/2", "-/3"}},
        {"nothing", {}, {}},
    };
    for (const auto &test : cases)
        EXPECT_EQ(shape(sideBySidePairs(test.lines)), test.pairs) << test.name;
    // A pair takes the left line's id, else the right one's.
    const QList<SideBySidePair> pairs = sideBySidePairs({line(7, K::added), line(3, K::removed), line(9, K::added)});
    EXPECT_EQ(pairs[0].id, 7);
    EXPECT_EQ(pairs[1].id, 3);
}

TEST(SideBySidePairs, ColumnsFillTheWidthAndBothHalvesOfARowStayLevel)
{
    // Text is 80 narrower than its column here. At a width of 100 the same subtraction would go
    // below zero, hence the floor of 1.
    const SideBySideWidths widths = sideBySideWidths(801);
    EXPECT_EQ(widths.column, 400);
    EXPECT_EQ(widths.text, 320);
    EXPECT_EQ(sideBySideWidths(100).text, 1) << "a narrow pane measures at one point";

    // The right text wraps to three lines at this width, the left fits on one.
    const qreal textWidth = 20 * codeCharWidth();
    // Eleven words of five characters at 20 characters a line break as 4, 4 and 3 words, which
    // gives the three lines.
    const SideBySidePair pair{1, line(1, K::removed, QStringLiteral("short")),
                              line(2, K::added, QStringLiteral("word ").repeated(11))};
    const PairHeight height = pairHeight(pair, textWidth);
    // The first number is the row's height, the taller of the two halves that follow it, left then
    // right.
    EXPECT_EQ(height, (PairHeight{60, 20, 60}));
    EXPECT_EQ(pairHeight({1, line(1, K::context, QString()), line(1, K::context, QString())}, textWidth).height, 20)
        << "an empty text is still one line";
    // A missing half measures 0, unlike an empty text, which still takes a full line.
    EXPECT_EQ(pairHeight({1, std::nullopt, line(1, K::added, QStringLiteral("x"))}, textWidth), (PairHeight{20, 0, 20}));

    const SideBySideColumns columns = sideBySideColumns({pair, {3, line(3, K::context), line(3, K::context)}}, textWidth);
    ASSERT_EQ(columns.left.size(), 2u);
    // Both halves share the row height of 60, while lineHeight stays each side's own: 20 on the
    // left, 60 on the right.
    EXPECT_EQ(columns.left[0].height, 60);
    EXPECT_EQ(columns.left[0].lineHeight, 20);
    EXPECT_EQ(columns.right[0].lineHeight, 60);
    EXPECT_EQ(columns.left[0].numbers, (QList<std::optional<int>>{1}));
    EXPECT_EQ(columns.right[0].numbers, (QList<std::optional<int>>{2})) << "the new side shows the new number";
}

} // namespace
