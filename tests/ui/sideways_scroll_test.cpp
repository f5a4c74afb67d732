#include "ui/SidewaysScrollArea.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A row narrower than what it holds, which scrolls sideways.
class SidewaysRow : public ::testing::Test
{
protected:
    SidewaysRow()
    {
        row.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *wide = new QWidget;
        wide->setFixedSize(900, 40);
        row.setWidget(wide);
        row.resize(300, 40);
        row.show();
        QApplication::processEvents();
    }

    // Turns the wheel over the row by `notches`, away from the reader for a positive count; whether the
    // row took the turn. One it leaves, the application hands to the widgets around it, the page first.
    bool turnWheel(int notches)
    {
        const QPointF at(20, 20);
        QWheelEvent wheel(at, row.viewport()->mapToGlobal(at), {}, {0, -120 * notches}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setAccepted(false);
        QApplication::sendEvent(row.viewport(), &wheel);
        return wheel.isAccepted();
    }

    SidewaysScrollArea row;
};

TEST_F(SidewaysRow, TheWheelScrollsTheRowAndLeavesTheTurnToThePageAtTheRowsEnd)
{
    QScrollBar *sideways = row.horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);

    EXPECT_FALSE(turnWheel(-1)) << "at the start, a turn back is the page's";
    EXPECT_EQ(sideways->value(), 0);

    EXPECT_TRUE(turnWheel(1));
    EXPECT_GT(sideways->value(), 0) << "the row scrolls first";
    for (int turn = 0; turn < 40 && sideways->value() < sideways->maximum(); ++turn)
        EXPECT_TRUE(turnWheel(1));
    ASSERT_EQ(sideways->value(), sideways->maximum());
    EXPECT_FALSE(turnWheel(1)) << "at the end, a turn on is the page's";
    EXPECT_EQ(sideways->value(), sideways->maximum());

    EXPECT_TRUE(turnWheel(-1)) << "the row scrolls back before the page moves";
    EXPECT_LT(sideways->value(), sideways->maximum());
}

} // namespace
