// Double-width and double-height lines: a program doubles the line the cursor is on, which then
// holds half the columns; the size stays with the line's text as it scrolls, into the scrollback
// too, and goes when the whole line is erased, as in xterm.
#include "ScreenRows.h"
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr LineSize S = LineSize::Single;
constexpr LineSize W = LineSize::DoubleWidth;
constexpr LineSize T = LineSize::DoubleTop;
constexpr LineSize B = LineSize::DoubleBottom;

struct DoubleLineCase
{
    const char *name;
    QByteArray input;
    QStringList screen;         // rows from the top; blank rows at the end left out
    std::vector<LineSize> sizes; // of the 5 rows
    QPoint cursor;              // column, row
};

class DoubleLines : public testing::TestWithParam<DoubleLineCase>
{
};

// A 10 by 5 terminal: a doubled line holds 5 columns.
TEST_P(DoubleLines, KeepTheSizeXtermKeeps)
{
    const DoubleLineCase &test = GetParam();
    TerminalEmulator emulator(10, 5);
    emulator.resize(10, 5, 10, 20);
    emulator.feed(test.input);
    QStringList screen = screenRows(emulator);
    while (!screen.isEmpty() && screen.back().isEmpty())
        screen.pop_back();
    EXPECT_EQ(screen, test.screen);
    std::vector<LineSize> sizes;
    for (const auto &row : emulator.frame(true).rows)
        sizes.push_back(row.size);
    EXPECT_EQ(sizes, test.sizes);
    EXPECT_EQ(emulator.cursorCell(), test.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DoubleLines,
    testing::Values(
        DoubleLineCase{"double width wraps at the half", "\x1b#6" "abcdefg", {"abcde", "fg"}, {W, S, S, S, S}, {2, 1}},
        DoubleLineCase{"the right half goes and the cursor comes back to the line's end",
                       "0123456789\x1b#6x", {"0123x"}, {W, S, S, S, S}, {4, 0}},
        DoubleLineCase{"moving right stops at the half", "\x1b#6\x1b[20Cx\x1b[1;9Hy", {"    y"}, {W, S, S, S, S}, {4, 0}},
        DoubleLineCase{"a line feed onto a doubled line stops at its end",
                       "\x1b[2;1H\x1b#6\x1b[1;9H\n", {}, {S, W, S, S, S}, {4, 1}},
        DoubleLineCase{"and goes on from there", "\x1b[2;1H\x1b#6\x1b[1;9H\n\bx", {"", "   x"}, {S, W, S, S, S}, {4, 1}},
        DoubleLineCase{"tabs stop at the half", "\x1b#6\t\tx", {"    x"}, {W, S, S, S, S}, {4, 0}},
        DoubleLineCase{"top and bottom halves", "\x1b#3" "ab\r\n\x1b#4" "ab", {"ab", "ab"}, {T, B, S, S, S}, {2, 1}},
        DoubleLineCase{"single width again keeps the text", "\x1b#6" "ab\x1b#5", {"ab"}, {S, S, S, S, S}, {2, 0}},
        DoubleLineCase{"the size scrolls with the line", "x\r\n\x1b#6" "ab\r\n\r\n\r\n\r\n", {"ab"}, {W, S, S, S, S}, {0, 4}},
        DoubleLineCase{"and back down", "\x1b#6" "ab\x1bM", {"", "ab"}, {S, W, S, S, S}, {2, 0}},
        DoubleLineCase{"in a scroll region", "\x1b[2;4r\x1b[4;1H\x1b#3" "a\n\x1b#4" "b", {"", "", "a", " b"}, {S, S, T, B, S}, {2, 3}},
        DoubleLineCase{"inserted lines are single", "\x1b#6" "a\x1b[L", {"", "a"}, {S, W, S, S, S}, {0, 0}},
        DoubleLineCase{"erasing below keeps the cursor's line",
                       "\x1b#6" "a\r\n\x1b#6" "b\x1b[H\x1b[J", {}, {W, S, S, S, S}, {0, 0}},
        DoubleLineCase{"erasing above keeps the cursor's line", "\x1b#6" "a\r\n\x1b#6" "b\x1b[1J", {}, {S, W, S, S, S}, {1, 1}},
        DoubleLineCase{"erasing the screen makes every line single", "\x1b#6" "a\r\n\x1b#3" "b\x1b[2J", {}, {S, S, S, S, S}, {1, 1}},
        DoubleLineCase{"erasing in the line keeps it", "\x1b#6" "ab\x1b[2K", {}, {W, S, S, S, S}, {2, 0}},
        DoubleLineCase{"the alignment pattern is single",
                       "\x1b#6\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"},
                       {S, S, S, S, S}, {0, 0}},
        DoubleLineCase{"a full reset", "\x1b#6" "a\x1b" "c", {}, {S, S, S, S, S}, {0, 0}},
        DoubleLineCase{"the alternate screen keeps its own", "\x1b#6" "a\x1b[?1049h\x1b#3" "b\x1b[?1049l",
                       {"a"}, {W, S, S, S, S}, {1, 0}}),
    [](const testing::TestParamInfo<DoubleLineCase> &info) {
        QString text = QString::fromLatin1(info.param.name);
        text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return text.toStdString();
    });

TEST(DoubleLines, CopiedTextIsTheLinesText)
{
    TerminalEmulator emulator(10, 5);
    emulator.feed("\x1b#6" "abcdefg");
    EXPECT_EQ(emulator.copyText(emulator.selectAll().value()), QStringLiteral("abcdefg"))
        << "a doubled line wraps onto the next as any other";
}

// The scrollback keeps a doubled line's size, and so does a change of width while the line fits
// half the new width; one that does not is wrapped again as single rows.
TEST(DoubleLines, KeepTheirSizeInTheScrollbackWhileTheyFit)
{
    TerminalEmulator emulator(10, 3);
    emulator.resize(10, 3, 10, 20);
    emulator.feed("\x1b#6" "abcd\r\n\x1b#3" "ab\r\n1\r\n2\r\n3");
    auto backTwoLines = [&] {
        emulator.scrollToBottom();
        emulator.scrollBy(-2);
        std::vector<LineSize> sizes;
        for (const auto &row : emulator.frame(true).rows)
            sizes.push_back(row.size);
        return sizes;
    };
    EXPECT_EQ(backTwoLines(), (std::vector<LineSize>{W, T, S}));
    EXPECT_EQ(screenRows(emulator), (QStringList{"abcd", "ab", "1"}));

    emulator.resize(8, 3, 10, 20);
    EXPECT_EQ(backTwoLines(), (std::vector<LineSize>{W, T, S})) << "both fit in 4 columns";
    emulator.resize(6, 3, 10, 20);
    EXPECT_EQ(backTwoLines(), (std::vector<LineSize>{S, T, S})) << "abcd does not fit in 3";
    EXPECT_EQ(screenRows(emulator), (QStringList{"abcd", "ab", "1"}));

    // A taller screen takes the lines back with their sizes.
    emulator.resize(6, 5, 10, 20);
    emulator.scrollToBottom();
    std::vector<LineSize> sizes;
    for (const auto &row : emulator.frame(true).rows)
        sizes.push_back(row.size);
    EXPECT_EQ(sizes, (std::vector<LineSize>{S, T, S, S, S}));
    EXPECT_EQ(screenRows(emulator), (QStringList{"abcd", "ab", "1", "2", "3"}));
}

} // namespace
