// The screen and the answers xterm gives for the sequences shells, editors, pagers and full-screen
// programs use: each case is what a program writes, then the screen it must leave and what the
// terminal says back.
#include "ScreenRows.h"
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A 10 by 5 terminal: small enough that every row of a case can be written out.
struct SmallTerminal
{
    SmallTerminal()
    {
        emulator.resize(10, 5, 10, 20);
        // The callback captures this and appends to the replies of this very object, so a
        // SmallTerminal has to stay where it was built. It is set in the constructor's body
        // because replies is declared after emulator and is constructed after it.
        emulator.reply = [this](const QByteArray &bytes) { replies += bytes; };
    }

    // The screen's rows down to the last one with text.
    QStringList screen()
    {
        QStringList lines = screenRows(emulator);
        // Blank rows above text stay as empty strings, so an x written on the last row comes after
        // four of them. A screen with no text at all gives an empty list, which is what {} means
        // in a case.
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        return lines;
    }

    TerminalEmulator emulator{10, 5};
    QByteArray replies;
};

// Google Test takes just ASCII letters, digits and underscores in a parameter's name, and the
// names must be unique within a suite. Every other character becomes one underscore: "shift out
// selects G1" turns into shift_out_selects_G1, and two names that differ in punctuation alone
// would clash.
std::string caseName(const char *name)
{
    QString text = QString::fromLatin1(name);
    text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return text.toStdString();
}

struct ScreenCase
{
    const char *name;
    // A hex escape in a literal swallows every hex digit after it, so an ESC followed by a digit
    // or a letter from a to f, in either case, must end its literal. In one piece, ESC and "Dc"
    // would read as the single escape \x1bDc. A plain literal also stops at its first NUL when it
    // becomes a QByteArray, so an input written that way cannot hold one.
    QByteArray input;
    QStringList screen; // rows from the top; blank rows at the end left out
    // Counted from 0, where the sequences count from 1: \x1b[3;3H leaves it at (2, 2). After a
    // glyph in the last column it stays on column 9 until the next glyph wraps.
    QPoint cursor;      // column, row
};

class XtermScreen : public testing::TestWithParam<ScreenCase>
{
};

TEST_P(XtermScreen, LeavesTheScreenXtermLeaves)
{
    SmallTerminal terminal;
    terminal.emulator.feed(GetParam().input);
    // EXPECT rather than ASSERT, so that wrong rows do not hide a wrong cursor or the result of
    // the second pass.
    EXPECT_EQ(terminal.screen(), GetParam().screen) << GetParam().name;
    EXPECT_EQ(terminal.emulator.cursorCell(), GetParam().cursor) << GetParam().name;

    // Byte by byte, the same.
    SmallTerminal bytewise;
    // One byte per call cuts escape sequences and UTF-8 characters at every point, so the emulator
    // has to keep its parser and decoder state between calls. This pass compares the rows but not
    // the cursor.
    for (const char byte : GetParam().input)
        bytewise.emulator.feed(QByteArrayView(&byte, 1));
    EXPECT_EQ(bytewise.screen(), GetParam().screen) << GetParam().name << ", byte by byte";
}

// What q shows as in the special graphics set. Being a QString, it joins with a literal: kBoxLine
// + "q" is the line followed by a q printed after the set was switched back.
const QString kBoxLine = QStringLiteral(u"\u2500");

// Rows and cursor follow from tracing the input. For the tab stops: all stops are cleared, one is
// set at column 3 (from 0), x and a tab bring the cursor there, y is written, the back tab returns
// to 3 and z replaces y, giving "x  z" with the cursor at 4. For the margins: columns 3 to 6 hold
// abcd, efg wraps to the left margin rather than to the screen's edge, and the cursor ends at 2 +
// 3 = 5.
INSTANTIATE_TEST_SUITE_P(
    Sequences, XtermScreen,
    testing::Values(
        // Wrapping
        ScreenCase{"the last column waits for the next glyph", "0123456789", {"0123456789"}, {9, 0}},
        ScreenCase{"the next glyph wraps", "0123456789A", {"0123456789", "A"}, {1, 1}},
        ScreenCase{"carriage return cancels the wrap", "0123456789\rA", {"A123456789"}, {1, 0}},
        ScreenCase{"without autowrap the last column is overwritten", "\x1b[?7l" "0123456789AB", {"012345678B"}, {9, 0}},
        ScreenCase{"a wide glyph that does not fit wraps whole", "012345678\xe4\xb8\xad", {"012345678", QStringLiteral(u"中")}, {2, 1}},
        ScreenCase{"output at the bottom scrolls", "1\r\n2\r\n3\r\n4\r\n5\r\n6", {"2", "3", "4", "5", "6"}, {1, 4}},
        // Cursor movement
        ScreenCase{"cursor position is clamped", "\x1b[99;99Hx", {"", "", "", "", "         x"}, {9, 4}},
        ScreenCase{"relative moves", "\x1b[3;3H\x1b[A\x1b[2C\x1b[Bx\x1b[2Dy", {"", "", "   yx"}, {4, 2}},
        ScreenCase{"column and row absolute", "\x1b[4Gx\x1b[3dy\x1b[2`z", {"   x", "", " z  y"}, {2, 2}},
        ScreenCase{"next and previous line", "ab\x1b[2Ex\x1b[Fy", {"ab", "y", "x"}, {1, 1}},
        ScreenCase{"backspace stops at the left edge", "\b\bx\by", {"y"}, {1, 0}},
        ScreenCase{"index and next line", "ab\x1b" "Dc\x1b" "Ed", {"ab", "  c", "d"}, {1, 2}},
        ScreenCase{"reverse index at the top scrolls down", "top\x1bMnew", {"   new", "top"}, {6, 0}},
        // Tabs
        ScreenCase{"default tab stops every eight", "a\tb", {"a       b"}, {9, 0}},
        ScreenCase{"set and clear tab stops", "\x1b[3g\x1b[4G\x1bH\rx\ty\x1b[Zz", {"x  z"}, {4, 0}},
        ScreenCase{"forward tabs stop at the last column", "\x1b[3I" "x", {"         x"}, {9, 0}},
        // Scrolling regions and margins
        ScreenCase{"line feed at the bottom of a region scrolls only the region",
                   "1\r\n2\r\n3\r\n4\r\n5\x1b[2;3r\x1b[3;1H\nx", {"1", "3", "x", "4", "5"}, {1, 2}},
        ScreenCase{"origin mode puts home at the region's top", "\x1b[2;4r\x1b[?6h\x1b[Hx\x1b[9;1Hy", {"", "x", "", "y"}, {1, 3}},
        ScreenCase{"scroll up and down", "1\r\n2\r\n3\x1b[S\x1b[2T", {"", "", "2", "3"}, {1, 2}},
        ScreenCase{"left and right margins wrap text", "\x1b[?69h\x1b[3;6s\x1b[1;3H" "abcdefg", {"  abcd", "  efg"}, {5, 1}},
        ScreenCase{"insert line moves to the left margin", "abc\r\ndef\x1b[1;3H\x1b[L", {"", "abc", "def"}, {0, 0}},
        ScreenCase{"delete line moves to the left margin", "abc\r\ndef\x1b[1;3H\x1b[M", {"def"}, {0, 0}},
        // Editing
        ScreenCase{"insert mode pushes text right", "abc\r\x1b[4hX\x1b[4lY", {"XYbc"}, {2, 0}},
        ScreenCase{"insert and delete characters", "abcdef\x1b[2G\x1b[2@\x1b[4G\x1b[3P", {"a  ef"}, {3, 0}},
        ScreenCase{"erase characters", "abcdef\x1b[2G\x1b[3X", {"a   ef"}, {1, 0}},
        ScreenCase{"erase above and below", "11\r\n22\r\n33\x1b[2;2H\x1b[1J", {"", "", "33"}, {1, 1}},
        ScreenCase{"erase the whole line", "abc\x1b[2K", {}, {3, 0}},
        ScreenCase{"repeat the last glyph", "x\x1b[3b", {"xxxx"}, {4, 0}},
        ScreenCase{"alignment pattern fills the screen", "\x1b#8",
                   {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, {0, 0}},
        ScreenCase{"column mode waits for the program to allow it", "abc\x1b[3;3H\x1b[?3h", {"abc"}, {2, 2}},
        ScreenCase{"column mode clears and homes once allowed", "\x1b[?40habc\x1b[3;3H\x1b[?3h", {}, {0, 0}},
        // Character sets
        ScreenCase{"special graphics", "\x1b(0qx\x1b(Bq", {kBoxLine + QStringLiteral(u"\u2502q")}, {3, 0}},
        ScreenCase{"underscore is a blank in special graphics", "\x1b(0_\x1b(Bx", {" x"}, {2, 0}},
        ScreenCase{"the British set has a pound sign", "\x1b(A#\x1b(B#", {QStringLiteral(u"\u00a3#")}, {2, 0}},
        ScreenCase{"shift out selects G1", "\x1b)0\x0eq\x0fq", {kBoxLine + "q"}, {2, 0}},
        ScreenCase{"save and restore keep the character sets", "\x1b(0\x1b" "7\x1b(B\x1b" "8q", {kBoxLine}, {1, 0}},
        ScreenCase{"Latin-1 designated as G1 is not the British set", "\x1b-A\x0e#i\x0f#i",
                   {QStringLiteral(u"\u00a3\u00e9#i")}, {4, 0}},
        ScreenCase{"Latin-1 as G2 by a locking shift has a no-break space", "\x1b.A\x1bn !\x0f!",
                   {QStringLiteral(u"\u00a0\u00a1!")}, {3, 0}},
        ScreenCase{"Latin-1 as G3 by a locking shift", "\x1b/A\x1bo|\x0f" "a", {QStringLiteral(u"\u00fca")}, {2, 0}},
        ScreenCase{"single shift two takes one character from G2", "\x1b*0\x1bNqq", {kBoxLine + "q"}, {2, 0}},
        ScreenCase{"single shift three takes one character from G3", "\x1b/A\x1bOiiz",
                   {QStringLiteral(u"\u00e9iz")}, {3, 0}},
        ScreenCase{"a single shift leaves the locking shift as it was", "\x1b)0\x1b.A\x0e\x1bNiq\x0fq",
                   {QStringLiteral(u"\u00e9") + kBoxLine + "q"}, {3, 0}},
        ScreenCase{"an unknown set of 96 changes nothing", "\x1b-A\x1b-Z\x0ei", {QStringLiteral(u"\u00e9")}, {1, 0}},
        // Clusters
        ScreenCase{"emoji joined by a zero-width joiner", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbbx",
                   {QStringLiteral(u"\U0001F469\u200D\U0001F4BBx")}, {3, 0}},
        ScreenCase{"two regional indicators are one flag", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7x",
                   {QStringLiteral(u"\U0001F1EB\U0001F1F7x")}, {3, 0}}),
    [](const testing::TestParamInfo<ScreenCase> &info) { return caseName(info.param.name); });

struct ReplyCase
{
    const char *name;
    QByteArray input;
    // All the answers to the input, joined in the order they were sent. An empty value means the
    // terminal must stay silent; it equals a replies that was never appended to, as QByteArray
    // compares bytes and not nullness.
    QByteArray reply;
};

class XtermReplies : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(XtermReplies, AnswerAsXtermDoes)
{
    SmallTerminal terminal;
    terminal.emulator.feed(GetParam().input);
    // The comparison is exact, so an extra answer fails as much as a missing one: of the three
    // parameter requests in one case, the third must add nothing to the two answers before it.
    EXPECT_EQ(terminal.replies, GetParam().reply) << GetParam().name;
}

// Some answers differ from what was sent. A colour byte is doubled to 16 bits, so #102030 returns
// as 1010/2020/3030, and an answer ends as its query did, with BEL or with ESC and a backslash.
// The colour set as 48;5;200 is reported with colons. The keyboard flags form a stack: after
// pushing 1 and 3, one pop leaves 1. They are also bits: setting 5 and then clearing 1 leaves 4.
INSTANTIATE_TEST_SUITE_P(
    Sequences, XtermReplies,
    testing::Values(
        ReplyCase{"cursor report counts from the region in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        ReplyCase{"extended cursor report", "\x1b[3;4H\x1b[?6n", "\x1b[?3;4;1R"},
        ReplyCase{"secondary device attributes", "\x1b[>c", "\x1b[>1;10;0c"},
        ReplyCase{"tertiary device attributes", "\x1b[=c", "\x1bP!|00000000\x1b\\"},
        ReplyCase{"identify answers as primary device attributes", "\x1bZ", "\x1b[?62;1;22c"},
        ReplyCase{"terminal parameters", "\x1b[x\x1b[1x\x1b[2x", "\x1b[2;1;1;128;128;1;0x\x1b[3;1;1;128;128;1;0x"},
        ReplyCase{"ANSI mode query", "\x1b[4h\x1b[4$p\x1b[20$p", "\x1b[4;1$y\x1b[20;2$y"},
        ReplyCase{"rendition status string", "\x1b[1;4:3;31;48;5;200m\x1bP$qm\x1b\\", "\x1bP1$r1;4:3;31;48:5:200m\x1b\\"},
        ReplyCase{"scroll region status string", "\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
        ReplyCase{"steady bar cursor status string", "\x1b[6 q\x1bP$q q\x1b\\", "\x1bP1$r6 q\x1b\\"},
        ReplyCase{"palette query", "\x1b]4;1;?\x07", "\x1b]4;1;rgb:e0e0/0000/0000\x07"},
        ReplyCase{"palette set then query", "\x1b]4;200;#102030\x1b\\\x1b]4;200;?\x1b\\", "\x1b]4;200;rgb:1010/2020/3030\x1b\\"},
        ReplyCase{"palette reset", "\x1b]4;1;rgb:ff/ff/ff\x07\x1b]104;1\x07\x1b]4;1;?\x07", "\x1b]4;1;rgb:e0e0/0000/0000\x07"},
        ReplyCase{"keyboard flags start at none", "\x1b[?u", "\x1b[?0u"},
        ReplyCase{"keyboard flags pushed", "\x1b[>1u\x1b[?u", "\x1b[?1u"},
        ReplyCase{"keyboard flags popped", "\x1b[>1u\x1b[>3u\x1b[<u\x1b[?u", "\x1b[?1u"},
        ReplyCase{"keyboard flags set and cleared", "\x1b[=5;1u\x1b[=1;3u\x1b[?u", "\x1b[?4u"},
        ReplyCase{"a string cancelled before its end answers nothing", "\x1bP$qm\x18\x1b]4;1;?\x1a", ""}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return caseName(info.param.name); });

// ---- What vttest found wrong -----------------------------------------------------------------

TEST(XtermConformance, ReverseScreenSwapsTheDefaultColours)
{
    SmallTerminal terminal;
    // The foreground comes first and the background second; the values differ so that a swap
    // shows.
    terminal.emulator.setDefaultColors({1, 1, 1}, {9, 9, 9});
    // The mode is set after both cells were written, so the swap has to reach text that is already
    // on the screen.
    terminal.emulator.feed("x\x1b[41my\x1b[?5h");
    const auto frame = terminal.emulator.frame(true);
    EXPECT_EQ(frame.foreground, (TerminalRgb{9, 9, 9}));
    EXPECT_EQ(frame.background, (TerminalRgb{1, 1, 1}));
    const auto &cells = frame.rows.at(0).cells;
    EXPECT_EQ(cells.at(0).foreground, (TerminalRgb{9, 9, 9}));
    // The cell has to carry the swapped background itself. With the mode off, a cell left at the
    // default has no background value, as the erasing test below expects.
    EXPECT_EQ(cells.at(0).background, (TerminalRgb{1, 1, 1}));
    EXPECT_EQ(cells.at(1).background, (TerminalRgb{224, 0, 0})) << "colours a program chose stay";
    // ASSERT ends the test here when the frame has no cursor, since the next line dereferences it.
    ASSERT_TRUE(frame.cursor);
    EXPECT_EQ(frame.cursor->color, (TerminalRgb{9, 9, 9})) << "the cursor shows on the reversed background";
    terminal.emulator.feed("\x1b[?5l");
    EXPECT_EQ(terminal.emulator.frame(true).background, (TerminalRgb{9, 9, 9}));
    EXPECT_EQ(terminal.emulator.frame(true).cursor->color, (TerminalRgb{1, 1, 1}));
}

TEST(XtermConformance, BoldBrightensTheEightBasicColours)
{
    SmallTerminal terminal;
    // x is bold in colour 1; 22 drops the bold and keeps the colour, so y falls back from 255, 64,
    // 64 to 224, 0, 0. Choosing colour 1 through 38;5 brightens as 31 does. Entry 100 lies outside
    // the first eight: 100 - 16 = 84 = 2 * 36 + 2 * 6 + 0, the cube's levels 2, 2, 0, which are
    // 0x87, 0x87, 0x00.
    terminal.emulator.feed("\x1b[1;31mx\x1b[22my\x1b[1;38;5;1mz\x1b[1;38;5;100mw");
    const auto frame = terminal.emulator.frame(true);
    const auto &cells = frame.rows.at(0).cells;
    EXPECT_EQ(cells.at(0).foreground, (TerminalRgb{255, 64, 64}));
    EXPECT_EQ(cells.at(1).foreground, (TerminalRgb{224, 0, 0}));
    EXPECT_EQ(cells.at(2).foreground, (TerminalRgb{255, 64, 64}));
    EXPECT_EQ(cells.at(3).foreground, (TerminalRgb{0x87, 0x87, 0x00})) << "other palette entries stay";
}

TEST(XtermConformance, NewLineModeSendsReturnAsCarriageReturnAndLineFeed)
{
    SmallTerminal terminal;
    TerminalKeyEvent enter;
    enter.key = TerminalKey::Enter;
    EXPECT_EQ(terminal.emulator.encodeKey(enter), "\r");
    // The one mode governs both directions, the bytes sent for Enter and the effect of a received
    // line feed. Without it, cd would start under the column after ab, as "  cd".
    terminal.emulator.feed("ab\x1b[20h\ncd");
    EXPECT_EQ(terminal.emulator.encodeKey(enter), "\r\n");
    EXPECT_EQ(terminal.screen(), (QStringList{"ab", "cd"})) << "a line feed returns too";
    terminal.emulator.feed("\x1b[20l");
    EXPECT_EQ(terminal.emulator.encodeKey(enter), "\r");
}

// A program switches between 80 and 132 columns only after allowing the switch (mode 40), as in
// xterm; the terminal asks its view, and keeps its width until the view resizes it.
TEST(XtermConformance, ColumnModeAsksForTheWidthOnceTheProgramAllowedIt)
{
    const struct
    {
        const char *name;
        QByteArray input;
        // The widths asked for, in order. In the last case the first reset asks for 80 to undo the
        // 132, and the second asks for nothing, as there is no switch left to undo. A reset also
        // withdraws the permission, which is why a switch after it is ignored.
        std::vector<uint16_t> requested;
    } cases[] = {
        {"not allowed", "\x1b[?3h\x1b[?3l", {}},
        {"allowed", "\x1b[?40h\x1b[?3h\x1b[?3l", {132, 80}},
        {"allowed and taken back", "\x1b[?40h\x1b[?40l\x1b[?3h", {}},
        {"allowed, then a full reset", "\x1b[?40h\x1b" "c\x1b[?3h", {}},
        {"a full reset goes back to 80", "\x1b[?40h\x1b[?3h\x1b" "c\x1b" "c", {132, 80}},
    };
    for (const auto &test : cases) {
        SmallTerminal terminal;
        std::vector<uint16_t> requested;
        // A connection to a lambda without a context object is called directly, so requested is
        // complete as soon as feed returns.
        QObject::connect(&terminal.emulator, &TerminalEmulator::columnsRequested,
                         [&requested](uint16_t columns) { requested.push_back(columns); });
        terminal.emulator.feed(test.input);
        EXPECT_EQ(requested, test.requested) << test.name;
        // Still 10: the signal is a request, and nothing here answers it with a resize.
        EXPECT_EQ(terminal.emulator.columns(), 10) << test.name;
    }

    SmallTerminal terminal;
    terminal.emulator.feed("\x1b[?40h\x1b[?40$p\x1b[2;4rabc\x1b[3;3H\x1b[?3h");
    EXPECT_EQ(terminal.replies, "\x1b[?40;1$y");
    // The view grants it.
    terminal.emulator.resize(132, 5, 10, 20);
    // The line feed on row 5 scrolls the whole screen only if the region 2 to 4 is gone, as row 5
    // lies outside it. The 131 x and the y fill the 132 columns, and z wraps and scrolls once
    // more. The expected list starts with one row too many, and mid(1) cuts it to the screen's
    // five.
    terminal.emulator.feed("\x1b[5;1H\n" + QByteArray(131, 'x') + "yz");
    EXPECT_EQ(terminal.screen(), (QStringList{"", "", "", "", QString(131, QLatin1Char('x')) + "y", "z"}).mid(1))
        << "the screen was cleared, the scroll region reset and the whole width is written";
}

TEST(XtermConformance, SaveAndRestoreKeepThePenAndOriginMode)
{
    SmallTerminal terminal;
    // ESC 7 saves a red pen, origin mode and the cursor at the region's top. All three are then
    // changed, and ESC 8 has to bring them back before x is written. The closing \x1b[H tests
    // origin mode by itself: without it, home would be (0, 0).
    terminal.emulator.feed("\x1b[2;4r\x1b[?6h\x1b[31m\x1b" "7\x1b[0m\x1b[?6l\x1b[5;5H\x1b" "8x\x1b[H");
    const auto frame = terminal.emulator.frame(true);
    const auto &cells = frame.rows.at(1).cells;
    EXPECT_EQ(cells.at(0).text, QStringLiteral("x"));
    EXPECT_EQ(cells.at(0).foreground, (TerminalRgb{224, 0, 0}));
    EXPECT_EQ(terminal.emulator.cursorCell(), QPoint(0, 1)) << "home is the region's top again";
}

TEST(XtermConformance, ClearingTheScrollbackForgetsItsLines)
{
    SmallTerminal terminal;
    terminal.emulator.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
    // Seven lines on five rows: two have gone into the scrollback, and total counts them with the
    // screen. Clearing leaves 5 and must not touch the rows on show.
    EXPECT_EQ(terminal.emulator.scrollbar()->total, 7u);
    terminal.emulator.feed("\x1b[3J");
    EXPECT_EQ(terminal.emulator.scrollbar()->total, 5u);
    EXPECT_EQ(terminal.screen(), (QStringList{"3", "4", "5", "6", "7"}));
}

TEST(XtermConformance, ErasingUsesTheBackgroundColour)
{
    SmallTerminal terminal;
    // With a blue pen, \x1b[K clears from the second column to the end, cells 1 to 9, and \x1b[2X
    // clears cells 0 and 1 of the next row. The checks look at both sides of each boundary, so an
    // erase one cell too long or too short fails.
    terminal.emulator.feed("abc\x1b[44m\x1b[2G\x1b[K\x1b[2;1H\x1b[2X");
    const auto frame = terminal.emulator.frame(true);
    EXPECT_FALSE(frame.rows.at(0).cells.at(0).background.has_value());
    EXPECT_EQ(frame.rows.at(0).cells.at(1).background, (TerminalRgb{0, 0, 224}));
    EXPECT_EQ(frame.rows.at(0).cells.at(9).background, (TerminalRgb{0, 0, 224}));
    EXPECT_EQ(frame.rows.at(1).cells.at(1).background, (TerminalRgb{0, 0, 224}));
    EXPECT_FALSE(frame.rows.at(1).cells.at(2).background.has_value());
}

TEST(XtermConformance, UnderlineStylesAreKept)
{
    SmallTerminal terminal;
    // The colon form names the style by number, and 21 gives the double underline, kind 2. It
    // comes while style 5 is still on, so a new style has to replace the old one and not mix with
    // it in the flags.
    terminal.emulator.feed("\x1b[4:3ma\x1b[4:5mb\x1b[21mc\x1b[24md\x1b[4:0me");
    const auto frame = terminal.emulator.frame(true);
    const auto &cells = frame.rows.at(0).cells;
    EXPECT_EQ(CellFlag::underlineKind(cells.at(0).flags), 3);
    EXPECT_EQ(CellFlag::underlineKind(cells.at(1).flags), 5);
    EXPECT_EQ(CellFlag::underlineKind(cells.at(2).flags), 2);
    EXPECT_EQ(CellFlag::underlineKind(cells.at(3).flags), 0);
    EXPECT_EQ(CellFlag::underlineKind(cells.at(4).flags), 0);
}

} // namespace
