// The board bar's layout: one row while the width allows, the search field growing from 180 to 280;
// short of that the search field and then the choosers narrow, and only then two rows with the
// search field first on the second.
#include "support/QtPrinters.h"
#include "work/views/BoardBarLayout.h"

#include <gtest/gtest.h>

namespace {

// Board and sprint choosers, the search field, Filters and Automate.
const QList<QSize> ideal{{150, 30}, {120, 30}, {100, 28}, {80, 28}, {90, 28}};
// 150 + 10 + 120, then 180 + 20, then 80 + 10 + 90.
constexpr int oneRow = 280 + 200 + 180;

} // namespace

TEST(BoardBarLayout, OnOneRowTheSearchFieldGrowsFrom180To280AndThenTheGapAfterTheChoosersGrows)
{
    struct Case
    {
        int width;
        int searchX;
        int searchWidth;
    };
    const Case cases[] = {
        {oneRow, 290, 180},
        {oneRow + 50, 290, 230},
        {oneRow + 100, 290, 280},
        {oneRow + 150, 340, 280},
    };
    for (const Case &c : cases) {
        const BoardBarGeometry geometry = boardBarGeometry(ideal, 2, c.width);
        EXPECT_EQ(geometry.size, QSize(c.width, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(0), QRect(0, 0, 150, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(1), QRect(160, 0, 120, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(2), QRect(c.searchX, 1, c.searchWidth, 28)) << c.width;
        // The buttons stand flush with the right edge.
        EXPECT_EQ(geometry.frames.at(4).right(), c.width - 1) << c.width;
        EXPECT_EQ(geometry.frames.at(3).left(), c.searchX + c.searchWidth + 10) << c.width;
    }
}

TEST(BoardBarLayout, ShortOfOneRowTheSearchFieldNarrowsTo120AndThenTheWiderChoosersTo110)
{
    // Opening the preview narrows the list by its width; the bar keeps its one row, so the table
    // under it stays where a second click expects it.
    struct Case
    {
        int width;
        int board;
        int sprint;
        int search;
    };
    const Case cases[] = {
        {oneRow - 60, 150, 120, 120},
        {oneRow - 80, 134, 116, 120},
        {oneRow - 110, 110, 110, 120},
    };
    for (const Case &c : cases) {
        const BoardBarGeometry geometry = boardBarGeometry(ideal, 2, c.width);
        EXPECT_EQ(geometry.size, QSize(c.width, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(0), QRect(0, 0, c.board, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(1), QRect(c.board + 10, 0, c.sprint, 30)) << c.width;
        EXPECT_EQ(geometry.frames.at(2).width(), c.search) << c.width;
        EXPECT_EQ(geometry.frames.at(2).left(), c.board + 10 + c.sprint + 10) << c.width;
        EXPECT_EQ(geometry.frames.at(4).right(), c.width - 1) << c.width;
    }
}

TEST(BoardBarLayout, NarrowerThanTheSqueezedRowTheSearchFieldAndTheButtonsMoveToASecondRow)
{
    const int squeezed = oneRow - 110;
    const BoardBarGeometry geometry = boardBarGeometry(ideal, 2, squeezed - 1);
    EXPECT_EQ(geometry.size, QSize(squeezed - 1, 30 + 10 + 28));
    EXPECT_EQ(geometry.frames.at(0), QRect(0, 0, 150, 30));
    EXPECT_EQ(geometry.frames.at(1), QRect(160, 0, 120, 30));
    // The field starts at the left edge and takes what the buttons and one gap leave.
    EXPECT_EQ(geometry.frames.at(2), QRect(0, 40, squeezed - 1 - 10 - 180, 28));
    EXPECT_EQ(geometry.frames.at(3), QRect(squeezed - 1 - 180, 40, 80, 28));
    EXPECT_EQ(geometry.frames.at(4), QRect(squeezed - 1 - 90, 40, 90, 28));
}

TEST(BoardBarLayout, WithoutAProposedWidthTheBarIsItsOneRowWidthAndHeight)
{
    const BoardBarGeometry geometry = boardBarGeometry(ideal, 2, std::nullopt);
    EXPECT_EQ(geometry.size, QSize(oneRow, 30));
    EXPECT_EQ(geometry.frames.at(2).width(), 180);
}

TEST(BoardBarLayout, ASecondRowNarrowerThanTheButtonsGivesTheSearchFieldNoWidthRatherThanANegativeOne)
{
    for (const int width : {180, 150, 0}) {
        const BoardBarGeometry geometry = boardBarGeometry(ideal, 2, width);
        EXPECT_EQ(geometry.frames.at(2).width(), 0) << width;
        EXPECT_EQ(geometry.frames.at(4).right(), width - 1) << width;
    }
}

TEST(BoardBarLayout, WithOneChooserAndOneButtonTheSameRulesHold)
{
    const QList<QSize> few{{150, 30}, {100, 28}, {80, 28}};
    const int least = 150 + 180 + 80 + 20;
    EXPECT_EQ(boardBarGeometry(few, 1, least).frames.at(1), QRect(160, 1, 180, 28));
    EXPECT_EQ(boardBarGeometry(few, 1, least - 60 - 40).size.height(), 30);
    EXPECT_EQ(boardBarGeometry(few, 1, least - 60 - 40 - 1).size.height(), 30 + 10 + 28);
}
