/*
 * Exercises a text selection by line and column through presses, drags and shift presses. The
 * selection holds only positions; the text comes from lineText, which is passed in at each
 * reading.
 */
#include "ui/TextSelection.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Three lines, the middle one without text (a filler or the other side's row).
std::optional<QString> lineText(int line)
{
    static const QStringList lines{QStringLiteral("alpha"), QString(), QStringLiteral("gamma")};
    // No value is not the same as an empty line: the line drops out together with its line break,
    // giving "pha\ngam" and not "pha\n\ngam".
    if (line == 1)
        return std::nullopt;
    return lines.at(line);
}

} // namespace

TEST(TextSelection, ReadsTheSameTextWhicheverWayItWasDraggedAndLeavesOutLinesWithoutText)
{
    TextSelection forward;
    forward.press({0, 2}, false);
    forward.moveTo({2, 3});
    TextSelection backward;
    backward.press({2, 3}, false);
    backward.moveTo({0, 2});
    for (const TextSelection &selection : {forward, backward}) {
        EXPECT_EQ(selection.text(lineText), QStringLiteral("pha\ngam"));
        // The 5 is the line's length. The first line is selected from column 2 to its end, the
        // last from 0 to 3.
        EXPECT_EQ(selection.columnsOf(0, 5), (std::pair{2, 5}));
        EXPECT_EQ(selection.columnsOf(2, 5), (std::pair{0, 3}));
    }
}

TEST(TextSelection, AShiftPressMovesOnlyTheEndAndAPlainPressStartsAgain)
{
    TextSelection selection;
    // A move without a press before it has no starting point and must select nothing.
    selection.moveTo({0, 4});
    EXPECT_FALSE(selection.isActive());
    // A shift press with nothing selected starts a selection, as a plain one does.
    selection.press({0, 1}, true);
    EXPECT_TRUE(selection.isActive());
    EXPECT_TRUE(selection.isEmpty());
    // The start stays at {0, 1} and only the end moves, so "alpha" gives "lpha" and "gamma" gives
    // "ga".
    selection.press({2, 2}, true);
    EXPECT_EQ(selection.text(lineText), QStringLiteral("lpha\nga"));
    // Start and end now both lie at {2, 4}: empty, with no columns to paint.
    selection.press({2, 4}, false);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.columnsOf(2, 5), std::nullopt);
    EXPECT_EQ(selection.text(lineText), QString());
    selection.select({0, 0}, {2, 5});
    EXPECT_EQ(selection.text(lineText), QStringLiteral("alpha\ngamma"));
    selection.clear();
    EXPECT_FALSE(selection.isActive());
    EXPECT_EQ(selection.text(lineText), QString());
}
