/*
 * Drives a terminal emulator with raw escape sequences and checks what it hands back: cells,
 * cursor, frames, scrollback, selections and copied text. Most tests go through one small helper
 * that feeds bytes and reads the visible rows from a freshly built frame, while a few work on the
 * scrollback store directly with hand-made cells. Building a frame has a side effect the tests
 * rely on: rows count as handed over, and a partial frame afterwards brings only rows that changed
 * since. Expected values follow from the grid, usually 20 columns by 5 rows, and from output that
 * ends in a line break, which leaves the cursor on an empty last row.
 */
#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr TerminalRgb kForeground{0xdd, 0xdd, 0xdd};
constexpr TerminalRgb kBackground{0x1e, 0x1e, 0x1e};

// A small terminal with known default colours, read back as text and cells.
struct Screen
{
    // Tests that give no size count on 20 by 5: their row numbers, scrollbar totals and history
    // lengths are worked out from it.
    explicit Screen(uint16_t columns = 20, uint16_t rows = 5)
        : emulator(columns, rows)
    {
        // The grid size is repeated here to give the cells a pixel size of 10 by 20. Five rows are
        // then 100 pixels high, the view height the gesture tests pass along.
        emulator.resize(columns, rows, 10, 20);
        emulator.setDefaultColors(kForeground, kBackground);
    }

    // A full frame hands over every row, so a frame(false) built after it reports nothing that
    // came before. line() and cell() go through here too: call them after the partial frame under
    // test, not between the output and that frame.
    TerminalEmulator::Frame frame() { return emulator.frame(true); }

    // Joins the cells of one visible row. The second half of a wide character has width 0 and adds
    // nothing, and a cell without text counts as one space. Spaces at the end are cut, so a
    // written space there reads the same as an untouched cell; use cell() where that matters.
    QString line(int row)
    {
        // Held in a local so that the rows outlive the temporary frame while the loop walks
        // through them.
        const auto rows = frame().rows;
        QString text;
        for (const auto &cell : rows.at(static_cast<size_t>(row)).cells)
            text += cell.width == 0 ? QString() : cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    // Returned by value, because the frame it is taken from is gone when the call ends. A row or
    // column outside the viewport throws from at().
    TerminalEmulator::Cell cell(int row, int column)
    {
        return frame().rows.at(static_cast<size_t>(row)).cells.at(static_cast<size_t>(column));
    }

    void feedLines(int count)
    {
        for (int i = 1; i <= count; ++i)
            emulator.feed("line " + QByteArray::number(i) + "\r\n");
    }

    TerminalEmulator emulator;
};

// ---- Cells ---------------------------------------------------------------------------------

TEST(EmulatorCells, ColoursAndStyles)
{
    Screen screen;
    // One letter per style, in columns 0 to 6. Palette index 21 lies in the 6x6x6 colour cube that
    // starts at 16: 21 - 16 = 5 means no red, no green and full blue, hence 00 00 ff below.
    screen.emulator.feed("\x1b[31mR\x1b[38;2;1;2;3mT\x1b[48;5;21mB\x1b[0m"
                         "\x1b[1;3mb\x1b[0m\x1b[4:2mu\x1b[0m\x1b[9ms\x1b[0mp");
    EXPECT_EQ(screen.cell(0, 0).foreground, (TerminalRgb{0xe0, 0x00, 0x00}));
    // A cell without a background of its own reports none, while its foreground is always filled
    // in, as the default colour if need be (see column 6).
    EXPECT_EQ(screen.cell(0, 0).background, std::nullopt);
    EXPECT_EQ(screen.cell(0, 1).foreground, (TerminalRgb{1, 2, 3}));
    EXPECT_EQ(screen.cell(0, 2).background, (TerminalRgb{0x00, 0x00, 0xff}));
    EXPECT_EQ(screen.cell(0, 3).flags, CellFlag::Bold | CellFlag::Italic);
    EXPECT_EQ(CellFlag::underlineKind(screen.cell(0, 4).flags), 2);
    EXPECT_EQ(screen.cell(0, 5).flags, CellFlag::Strikethrough);
    EXPECT_EQ(screen.cell(0, 6).flags, 0);
    EXPECT_EQ(screen.cell(0, 6).foreground, kForeground);
}

TEST(EmulatorCells, FaintConcealedAndOverlinedText)
{
    Screen screen;
    // The colour components 2, 8 and 53 are also the codes for faint, concealed and overlined
    // text. A parser that walks the parameters one by one without skipping those of the colour
    // would set these flags on "c" and "z". Both the semicolon and the colon form are tried.
    screen.emulator.feed("\x1b[2mf\x1b[22mn\x1b[8mi\x1b[28m\x1b[53mo\x1b[55m"
                         "\x1b[38;2;2;8;53mc\x1b[0m\x1b[38:2::2:8:53mz\x1b[2;1mb\x1b[0mr");
    EXPECT_EQ(screen.cell(0, 0).flags, CellFlag::Faint);
    EXPECT_EQ(screen.cell(0, 1).flags, 0);
    EXPECT_EQ(screen.cell(0, 2).flags, CellFlag::Invisible);
    EXPECT_EQ(screen.cell(0, 3).flags, CellFlag::Overline);
    EXPECT_EQ(screen.cell(0, 4).flags, 0) << "the numbers of a colour are not renditions";
    EXPECT_EQ(screen.cell(0, 4).foreground, (TerminalRgb{2, 8, 53}));
    EXPECT_EQ(screen.cell(0, 5).flags, 0);
    // Faint and bold are separate flags that can be set together; 22 would clear both.
    EXPECT_EQ(screen.cell(0, 6).flags, CellFlag::Faint | CellFlag::Bold);
    EXPECT_EQ(screen.cell(0, 7).flags, 0);

    // They survive the trip through the scrollback.
    screen.feedLines(10);
    // Ten line breaks push the first row into the history, and a scroll far past the top stops at
    // the oldest line, which is that row.
    screen.emulator.scrollBy(-100);
    EXPECT_EQ(screen.cell(0, 0).flags, CellFlag::Faint);
    EXPECT_EQ(screen.cell(0, 3).flags, CellFlag::Overline);
}

TEST(EmulatorCells, InverseVideoWithDefaultColoursSwapsThem)
{
    Screen screen;
    // In "y" the swap applies to explicit colours: red on green comes out as green on red.
    screen.emulator.feed("\x1b[7mx\x1b[0m\x1b[7;31;42my");
    const auto plain = screen.cell(0, 0);
    EXPECT_EQ(plain.foreground, kBackground);
    EXPECT_EQ(plain.background, kForeground);
    // The flag stays set although the colours in the cell are already swapped.
    EXPECT_TRUE(plain.flags & CellFlag::Inverse);
    const auto coloured = screen.cell(0, 1);
    EXPECT_EQ(coloured.foreground, (TerminalRgb{0x00, 0xe0, 0x00}));
    EXPECT_EQ(coloured.background, (TerminalRgb{0xe0, 0x00, 0x00}));
}

TEST(EmulatorCells, WideAndCombiningCharacters)
{
    Screen screen;
    // The literal is split before "e" because that letter is a hex digit and would otherwise be
    // read as part of the escape \xad. The wide character takes columns 0 and 1, "e" and its
    // combining accent share column 2, and "x" lands in column 3.
    screen.emulator.feed("\xe4\xb8\xad" "e\xcc\x81x");
    EXPECT_EQ(screen.cell(0, 0).text, QStringLiteral(u"中"));
    EXPECT_EQ(screen.cell(0, 0).width, 2);
    EXPECT_TRUE(screen.cell(0, 1).text.isEmpty());
    EXPECT_EQ(screen.cell(0, 1).width, 0);
    EXPECT_EQ(screen.cell(0, 2).text, QStringLiteral(u"e\u0301"));
    EXPECT_EQ(screen.cell(0, 3).text, QStringLiteral("x"));
}

TEST(EmulatorCells, CursorPositionVisibilityAndShape)
{
    Screen screen;
    screen.emulator.feed("ab\r\nc");
    auto cursor = screen.frame().cursor;
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->column, 1);
    EXPECT_EQ(cursor->row, 1);
    EXPECT_TRUE(cursor->visible);
    EXPECT_EQ(cursor->style, CursorStyle::Block);
    EXPECT_EQ(cursor->color, kForeground);

    // Code 6 selects a steady bar and ?25l hides the cursor. A hidden cursor is still part of the
    // frame, only marked as not visible; it is missing altogether when it is scrolled out of view.
    screen.emulator.feed("\x1b[6 q\x1b[?25l");
    cursor = screen.frame().cursor;
    EXPECT_EQ(cursor->style, CursorStyle::Bar);
    EXPECT_FALSE(cursor->visible);
}

// ---- Frames --------------------------------------------------------------------------------

TEST(EmulatorFrames, OnlyChangedRowsFollowAFullFrame)
{
    Screen screen;
    screen.emulator.feed("top");
    EXPECT_EQ(screen.emulator.frame(true).rows.size(), 5u);
    // Escape positions count from 1 and frame rows from 0, so row 4 here is index 3 below.
    screen.emulator.feed("\x1b[4;1Hfourth");
    const auto frame = screen.emulator.frame(false);
    ASSERT_EQ(frame.rows.size(), 1u);
    EXPECT_EQ(frame.rows.front().index, 3);
    // The frame just built took the change with it, so a second one with no output in between is
    // empty.
    EXPECT_TRUE(screen.emulator.frame(false).rows.empty());
}

// A row written again is handed over with the columns that look different, and only then:
// rewriting a cell as it was, or with what shows the same, changes nothing.
TEST(EmulatorFrames, RewrittenCellsComeOnlyWhereTheyLookDifferent)
{
    Screen screen;
    screen.emulator.feed("\x1b[31mabc\x1b[0m   def");
    // Hands over the starting row; the first case is compared with this state.
    screen.emulator.frame(true);
    struct Case
    {
        const char *name;
        QByteArray output;
        std::optional<ColumnSpan> changed; // none: the row does not come
        QString text;
    };
    // The cases share one screen and build on each other, so their order matters: each span is
    // measured against the row the case before it left behind. The span is one range with both
    // ends included, from the first to the last column that differs: "two ends" touches columns 0
    // and 8 and reports 0 to 8. The space written at column 14 does not show in the text, but it
    // is why the erase after it reaches to 14 and not to 8.
    const Case cases[] = {
        {"the same cells", "\x1b[1;1H\x1b[31mabc\x1b[0m", std::nullopt, QStringLiteral("abc   def")},
        {"one letter", "\x1b[1;2H\x1b[31mx\x1b[0m", ColumnSpan{1, 1}, QStringLiteral("axc   def")},
        {"a colour alone", "\x1b[1;1Ha", ColumnSpan{0, 0}, QStringLiteral("axc   def")},
        {"two ends", "\x1b[1;1HA\x1b[1;9HF", ColumnSpan{0, 8}, QStringLiteral("Axc   deF")},
        {"a blank written as a space", "\x1b[1;15H ", ColumnSpan{14, 14}, QStringLiteral("Axc   deF")},
        {"an erased line", "\x1b[2K", ColumnSpan{0, 14}, QString()},
    };
    for (const Case &c : cases) {
        screen.emulator.feed(c.output);
        // Taken before line() is called below, which builds a full frame and would use up the
        // change.
        const auto frame = screen.emulator.frame(false);
        const auto row = std::find_if(frame.rows.begin(), frame.rows.end(), [](const auto &r) { return r.index == 0; });
        if (!c.changed) {
            EXPECT_EQ(row, frame.rows.end()) << c.name;
        } else {
            ASSERT_NE(row, frame.rows.end()) << c.name;
            EXPECT_EQ(row->changed, *c.changed) << c.name;
        }
        EXPECT_EQ(screen.line(0), c.text) << c.name;
    }
}

// What a cell looks like also depends on the palette, the default colours and reverse video: a
// change of any of them shows on rows already handed over, whose stored cells stayed the same.
TEST(EmulatorFrames, RowsAlreadyHandedOverFollowAChangedLook)
{
    // Each case gets a fresh screen showing a red "r" and a plain "d", hands that over, applies
    // the change without rewriting either letter, and then expects the row to come again.
    struct Case
    {
        const char *name;
        std::function<void(TerminalEmulator &)> change;
        TerminalRgb foreground; // of a letter in palette colour 1
        std::optional<TerminalRgb> background; // of a letter in the default colours
    };
    const Case cases[] = {
        {"palette entry", [](TerminalEmulator &e) { e.feed("\x1b]4;1;#102030\x1b\\"); }, {0x10, 0x20, 0x30}, std::nullopt},
        {"palette entry reset",
         [](TerminalEmulator &e) {
             e.feed("\x1b]4;1;#102030\x1b\\");
             // Hands over the changed colour first. Without this frame the entry would be set and
             // reset between two frames, and the row would look just as it did when last handed
             // over.
             e.frame(false);
             e.feed("\x1b]104;1\x1b\\");
         },
         {0xe0, 0x00, 0x00}, std::nullopt},
        {"default colours", [](TerminalEmulator &e) { e.setDefaultColors({1, 2, 3}, {4, 5, 6}); }, {0xe0, 0x00, 0x00},
         std::nullopt},
        {"reverse screen", [](TerminalEmulator &e) { e.feed("\x1b[?5h"); }, {0xe0, 0x00, 0x00}, kForeground},
    };
    for (const Case &c : cases) {
        Screen screen;
        screen.emulator.feed("\x1b[31mr\x1b[0md");
        screen.emulator.frame(false);
        c.change(screen.emulator);
        const auto frame = screen.emulator.frame(false);
        const auto row = std::find_if(frame.rows.begin(), frame.rows.end(), [](const auto &r) { return r.index == 0; });
        ASSERT_NE(row, frame.rows.end()) << c.name;
        EXPECT_EQ(row->cells.at(0).foreground, c.foreground) << c.name;
        EXPECT_EQ(row->cells.at(1).background, c.background) << c.name;
        if (c.background) {
            EXPECT_EQ(row->cells.at(1).foreground, kBackground) << c.name;
        }
    }
}

// A screen made smaller moves its rows, and output scrolls it again, before any frame was built at
// the new size: the rows come whole, never as rows still to be built.
TEST(EmulatorFrames, RowsScrolledBeforeTheFirstFrameOfANewSizeComeWhole)
{
    Screen screen;
    screen.emulator.feed("1\r\n2\r\n3\r\n4\r\n5");
    // Fewer columns and fewer rows at once, with no frame built before the output that follows.
    // The line break in it scrolls the three rows that are left, so each must come with 12 cells
    // of the new width.
    screen.emulator.resize(12, 3, 10, 20);
    screen.emulator.feed("\r\n6");
    const auto frame = screen.emulator.frame(false);
    ASSERT_EQ(frame.rows.size(), 3u);
    for (const auto &row : frame.rows)
        EXPECT_EQ(row.cells.size(), 12u) << "row " << row.index;
}

TEST(EmulatorFrames, DefaultColoursComeWithEveryFrame)
{
    Screen screen;
    screen.emulator.setDefaultColors({1, 2, 3}, {4, 5, 6});
    const auto frame = screen.emulator.frame(false);
    // The frame has to carry these itself: a cell in the default background reports no background,
    // so whoever draws it takes the colour from here.
    EXPECT_EQ(frame.foreground, (TerminalRgb{1, 2, 3}));
    EXPECT_EQ(frame.background, (TerminalRgb{4, 5, 6}));
    EXPECT_EQ(frame.rows.size(), 5u) << "new default colours redraw every row";
}

// ---- Scrollback and viewport ---------------------------------------------------------------

TEST(EmulatorScrollback, LinesScrolledOffAreKeptAndReachable)
{
    Screen screen;
    screen.feedLines(12);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 9"));
    const auto bar = screen.emulator.scrollbar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->total, 13u); // 8 lines of history and 5 rows
    EXPECT_EQ(bar->offset, 8u);
    EXPECT_EQ(bar->length, 5u);

    screen.emulator.scrollBy(-3);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 6"));
    EXPECT_EQ(screen.emulator.scrollbar()->offset, 5u);

    // New output does not pull a reader away from what they are reading.
    screen.feedLines(2);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 6"));

    // Asks for more than there is; the offset stops at 0.
    screen.emulator.scrollBy(-100);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 1"));
    EXPECT_EQ(screen.emulator.scrollbar()->offset, 0u);
    screen.emulator.scrollToBottom();
    EXPECT_EQ(screen.line(3), QStringLiteral("line 2"));
    EXPECT_EQ(screen.emulator.frame(true).cursor->row, 4);
}

TEST(EmulatorScrollback, CursorLeavesTheFrameWhenScrolledOutOfView)
{
    Screen screen;
    screen.feedLines(12);
    // The cursor sits in row 4 of the unscrolled view. Five lines up it would be in row 9, below
    // the five rows shown.
    screen.emulator.scrollBy(-5);
    EXPECT_FALSE(screen.frame().cursor.has_value());
}

TEST(EmulatorScrollback, AlternateScreenHasNoHistory)
{
    Screen screen;
    screen.feedLines(12);
    // Mode 1049 switches to the alternate screen and, reset below, back again. Twelve lines scroll
    // there too, yet the total stays at the 5 rows of the screen and scrolling back does nothing.
    // The 8 history lines of the main screen must be there again afterwards.
    screen.emulator.feed("\x1b[?1049h");
    screen.feedLines(12);
    EXPECT_EQ(screen.emulator.scrollbar()->total, 5u);
    screen.emulator.scrollBy(-3);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 9"));
    screen.emulator.feed("\x1b[?1049l");
    EXPECT_EQ(screen.emulator.scrollbar()->total, 13u);
}

TEST(EmulatorScrollback, GrowingTheScreenBringsHistoryBack)
{
    Screen screen;
    screen.feedLines(12);
    screen.emulator.resize(20, 8, 10, 20);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 6"));
    EXPECT_EQ(screen.emulator.scrollbar()->total, 13u);
}

// At 16 bytes a cell, 10 MB kept fewer than 5,000 such lines at 200 columns.
TEST(EmulatorScrollback, TheUsualBudgetKeepsFortyThousandLinesOfAHundredCharacters)
{
    // The emulator is built without a limit of its own, so this measures the default one. Five
    // extra lines are fed to make up for the rows of the screen, which do not count as history.
    constexpr int kLines = 40'000;
    TerminalEmulator emulator(200, 5);
    QByteArray output;
    for (int line = 0; line < kLines + 5; ++line)
        output += QByteArray::number(line).rightJustified(10, '0') + QByteArray(90, static_cast<char>('a' + line % 26)) + "\r\n";
    emulator.feed(output);
    EXPECT_LE(emulator.scrollbackBytes(), emulator.scrollbackLimit());
    ASSERT_GE(emulator.scrollbar()->total, uint64_t(kLines + 5));
    const auto selection = emulator.selectAll();
    ASSERT_TRUE(selection);
    const QString text = emulator.copyText(*selection);
    EXPECT_TRUE(text.startsWith(QStringLiteral("0000000000") + QString(90, QLatin1Char('a')) + QLatin1Char('\n')))
        << "the oldest line is still there, whole";
}

std::vector<ScreenCell> unpacked(const Scrollback::Cells &cells)
{
    std::vector<ScreenCell> out;
    cells.appendTo(out);
    return out;
}

// Cells as output leaves them, and as hostile output can: every one comes back as it went in,
// whether it is stored, popped, or packed as a line of its own.
TEST(Scrollback, PackedLinesReadBackAsTheyWentIn)
{
    constexpr uint16_t kWide = ScreenCell::kWide;
    constexpr char32_t kTail = ScreenCell::kWideTail;
    const uint32_t red = CellColor::palette(1);
    const uint32_t rgb = CellColor::rgb(1, 200, 3);
    // Long runs go eight cells at a time: these end, change look or leave ASCII inside a group.
    std::vector<ScreenCell> longRuns;
    // 61 is seven groups of eight and five cells left over. Counted from the start of the line,
    // the accented letter at 13 falls inside a group, the red cells 21 to 29 begin and end inside
    // two others, and 0x80 at 40 is the first value past ASCII.
    for (int i = 0; i < 61; ++i) {
        const char32_t ch = i == 13 ? U'é' : i == 40 ? 0x80 : static_cast<char32_t>('a' + i % 26);
        longRuns.push_back({.ch = ch, .fg = i >= 21 && i < 30 ? red : CellColor::Default});
    }
    // A new case must end in a cell that is not blank, since blanks at the end are not stored and
    // the line would come back shorter, and needs at least two cells for the narrower read below.
    const struct
    {
        const char *name;
        std::vector<ScreenCell> cells;
    } cases[] = {
        {"plain text", {{.ch = 'a'}, {.ch = 'b'}, {.ch = '~'}, {.ch = 0x7f}}},
        {"long runs", longRuns},
        {"blanks between glyphs", {{.ch = 'a'}, {}, {.ch = ' '}, {.ch = 'b'}}},
        {"looks that change every cell",
         {{.ch = 'a', .fg = red}, {.ch = 'b', .bg = rgb}, {.ch = 'c', .attrs = CellFlag::Bold}, {.ch = 'd', .extra = 300},
          {.ch = 'e', .fg = rgb, .bg = red, .attrs = 0x7fff, .extra = 0xffff}}},
        {"wide glyphs in colour",
         {{.ch = U'中', .fg = red, .attrs = kWide}, {.ch = kTail, .fg = red},
          {.ch = U'文', .fg = red, .attrs = kWide}, {.ch = kTail, .fg = red}, {.ch = 'x'}}},
        {"wide glyphs of two looks side by side",
         {{.ch = U'中', .attrs = kWide}, {.ch = kTail}, {.ch = U'文', .bg = rgb, .attrs = kWide}, {.ch = kTail, .bg = rgb}}},
        {"a wide glyph whose half differs", {{.ch = U'中', .attrs = kWide}, {.ch = kTail, .fg = red}}},
        {"a wide glyph cut at the end", {{.ch = 'a'}, {.ch = U'中', .attrs = kWide}}},
        {"a half without its glyph", {{.ch = kTail}, {.ch = 'a'}}},
        {"clusters and the largest values",
         {{.ch = ScreenCell::kClusterBase, .attrs = kWide}, {.ch = kTail},
          {.ch = ScreenCell::kClusterBase + 65535}, {.ch = 0x10ffff}, {.ch = 0x110000}, {.ch = 0x7fffffff},
          {.ch = ScreenCell::kWideTail - 1}}},
    };
    for (const auto &test : cases) {
        const auto size = static_cast<int>(test.cells.size());
        Scrollback history(1'000'000);
        history.push(size, test.cells.data(), true, true);
        const Scrollback::Line stored = history.at(0);
        EXPECT_EQ(unpacked(stored.cells), test.cells) << test.name;
        EXPECT_TRUE(stored.continued && stored.pastPadding) << test.name;

        Scrollback::Cells own;
        own.assign(test.cells.data(), test.cells.size());
        EXPECT_EQ(unpacked(own), test.cells) << test.name;
        // Read into a narrower row: the cells up to its width.
        std::vector<ScreenCell> first(test.cells.size() - 1);
        ASSERT_EQ(own.unpack(first.data(), first.size()), first.size()) << test.name;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), test.cells.begin())) << test.name;

        // Three cells wider than the line and filled with "z", so that pop() has to blank what
        // lies past the line. Any "z" left over makes the used length of the tail more than 0, the
        // row then stays longer than the line, and the comparison fails.
        std::vector<ScreenCell> row(test.cells.size() + 3, ScreenCell{.ch = 'z'});
        bool continued = false;
        bool pastPadding = false;
        ASSERT_TRUE(history.pop(static_cast<int>(row.size()), row.data(), continued, pastPadding)) << test.name;
        row.resize(test.cells.size() + Scrollback::usedLength(row.data() + size, 3));
        EXPECT_EQ(row, test.cells) << test.name << ": the rest of the row is blank";
    }
}

TEST(Scrollback, KeepsWithinItsByteBudgetByDroppingTheOldest)
{
    Scrollback history(20000);
    ScreenCell cells[80] = {};
    for (auto &cell : cells)
        cell.ch = 'x';
    for (int i = 0; i < 1000; ++i)
        history.push(80, cells, false);
    EXPECT_LE(history.bytes(), 20000u);
    EXPECT_GT(history.size(), 0);
    // Dropped lines stay counted, so the number of a line does not depend on how many before it
    // are gone.
    EXPECT_EQ(history.dropped() + history.size(), 1000);
}

TEST(Scrollback, TrailingBlanksAreNotStored)
{
    Scrollback history(1'000'000);
    ScreenCell cells[80] = {};
    cells[0].ch = 'a';
    history.push(80, cells, false);
    EXPECT_EQ(history.at(0).cells.size(), 1u);
}

// Lines are laid end to end in blocks that are used again once their lines are dropped: whatever
// the lengths, pushes, pops, clears and lines taken out and put back, every kept line reads back
// as it went in.
TEST(Scrollback, EveryKeptLineReadsBackAsItWentIn)
{
    struct Kept
    {
        std::vector<ScreenCell> cells;
        bool continued;
        bool pastPadding;
    };
    // A small budget makes small blocks (256 cells), so lines fill them, cross to the next one and
    // outgrow them, and the oldest are dropped all the time.
    Scrollback history(40'000);
    // A plain copy of what the history should hold, oldest line first, so index 0 means the same
    // line in both.
    std::deque<Kept> model;
    // A fixed seed gives the same sequence on every run, so a failing step can be repeated.
    std::mt19937 random(7);
    // Wider than the longest line of 300 cells, so every pop also has blanks to fill in.
    constexpr int kColumns = 320;
    // An ASSERT that fails here leaves only this lambda, not the test, and it needs the lambda to
    // return nothing.
    auto expectSame = [&](int64_t index) {
        const Scrollback::Line line = history.at(index);
        const Kept &kept = model[static_cast<size_t>(index)];
        ASSERT_EQ(line.cells.size(), kept.cells.size()) << "line " << index;
        EXPECT_EQ(unpacked(line.cells), kept.cells) << "line " << index;
        EXPECT_EQ(line.continued, kept.continued) << "line " << index;
        EXPECT_EQ(line.pastPadding, kept.pastPadding) << "line " << index;
    };
    // Counts lines pushed and not popped again. Lines dropped or cleared stay in the count, which
    // is why clear() below does not reset it.
    int64_t pushed = 0;
    for (int step = 1; step <= 3000; ++step) {
        // Tested before the 250 steps, since every multiple of 1000 is one of those too.
        if (step % 1000 == 0) {
            history.clear();
            model.clear();
        } else if (step % 250 == 0) {
            // A change of width takes every line out and puts them back, numbers unchanged.
            std::deque<Scrollback::Line> lines = history.takeLines();
            ASSERT_EQ(lines.size(), model.size());
            EXPECT_EQ(history.size(), 0);
            for (size_t i = 0; i < lines.size(); ++i) {
                const Kept &kept = model[i];
                EXPECT_EQ(unpacked(lines[i].cells), kept.cells) << "step " << step << " line " << i;
                EXPECT_EQ(lines[i].continued, kept.continued);
                EXPECT_EQ(lines[i].pastPadding, kept.pastPadding);
                // Some come back laid out anew, as lines of their own.
                if (i % 3 == 0) {
                    Scrollback::Line own{{}, kept.continued, kept.pastPadding};
                    own.cells.assign(kept.cells.data(), kept.cells.size());
                    lines[i] = std::move(own);
                }
            }
            history.putBack(std::move(lines));
        } else if (random() % 4 == 0 && !model.empty()) {
            std::vector<ScreenCell> cells(kColumns);
            bool continued = false;
            bool pastPadding = false;
            ASSERT_TRUE(history.pop(kColumns, cells.data(), continued, pastPadding));
            const Kept &newest = model.back();
            EXPECT_TRUE(std::equal(newest.cells.begin(), newest.cells.end(), cells.begin())) << "step " << step;
            EXPECT_TRUE(std::all_of(cells.begin() + static_cast<ptrdiff_t>(newest.cells.size()), cells.end(),
                                    [](const ScreenCell &cell) { return cell == ScreenCell{}; }));
            EXPECT_EQ(continued, newest.continued);
            EXPECT_EQ(pastPadding, newest.pastPadding);
            model.pop_back();
            --pushed;
        } else {
            // One line in eight has 300 cells, the others 0 to 89, so empty lines occur as well.
            // No cell is blank, so nothing is trimmed and the stored length equals this one.
            const int length = random() % 8 == 0 ? 300 : static_cast<int>(random() % 90);
            const bool continued = random() % 3 == 0;
            Kept line{std::vector<ScreenCell>(static_cast<size_t>(length)), continued, continued && random() % 2 == 0};
            // Letters and colour depend on the step, so a line read from the wrong place does not
            // pass for its neighbour.
            for (int i = 0; i < length; ++i)
                line.cells[static_cast<size_t>(i)] = {.ch = static_cast<char32_t>('a' + (step + i) % 26),
                                                      .fg = static_cast<uint32_t>(step)};
            history.push(length, line.cells.data(), line.continued, line.pastPadding);
            model.push_back(std::move(line));
            ++pushed;
        }
        ASSERT_LE(history.bytes(), 40'000u);
        ASSERT_LE(static_cast<size_t>(history.size()), model.size());
        // The history drops old lines by itself. The model follows by dropping from the front
        // until the sizes agree; the check above makes sure the history is not the longer one, so
        // this ends with equal sizes.
        while (model.size() > static_cast<size_t>(history.size()))
            model.pop_front();
        // Ten pushes with three lines dropped and one popped leave 6 lines and a count of 9, and 3
        // + 6 = 9.
        ASSERT_EQ(history.dropped() + history.size(), pushed) << "every line keeps its number";
        if (history.size() > 0) {
            // Both ends are checked after every step, because that is where lines are dropped,
            // pushed and popped. The whole history is compared only every 100 steps.
            expectSame(0);
            expectSame(history.size() - 1);
        }
        if (step % 100 == 0) {
            for (int64_t index = 0; index < history.size(); ++index)
                expectSame(index);
        }
    }
}

// A line reads back from the scrollback exactly as it showed on the screen, however its cells
// were last written, moved or erased.
struct ScrolledLineCase
{
    const char *name;
    QByteArray input; // draws the top row
};

class ScrolledLine : public testing::TestWithParam<ScrolledLineCase>
{
};

TEST_P(ScrolledLine, KeepsEveryCellItShowed)
{
    Screen screen;
    // Compares text and background cell by cell. An untouched cell has empty text and a written
    // space does not, so a blank that changes its kind on the way through the history is noticed.
    const auto looks = [](const TerminalEmulator::Row &row) {
        std::vector<std::pair<QString, std::optional<TerminalRgb>>> cells;
        for (const auto &cell : row.cells)
            cells.emplace_back(cell.text, cell.background);
        return cells;
    };
    screen.emulator.feed(GetParam().input);
    const auto shown = looks(screen.frame().rows.at(0));

    // Goes to the last row first, since the cases leave the cursor in different places; from there
    // each of the five breaks scrolls one row off. The top row becomes the oldest history line,
    // the one shown at offset 0. A case must therefore not push lines into the history itself, and
    // must switch off margins it has set.
    screen.emulator.feed("\x1b[5;1H\r\n\r\n\r\n\r\n\r\n");
    screen.emulator.scrollBy(-100);
    EXPECT_EQ(screen.emulator.scrollbar()->offset, 0u);
    EXPECT_EQ(looks(screen.frame().rows.at(0)), shown) << GetParam().name;
}

// The erase cases leave blanks that differ: with a background colour set, erased cells take that
// colour and must be kept even at the end of a line. In "coloured line partly erased" the first
// four cells stay red and the rest goes back to the default.
INSTANTIATE_TEST_SUITE_P(
    Edits, ScrolledLine,
    testing::Values(
        ScrolledLineCase{"plain text", "abc"},
        ScrolledLineCase{"erased to the end", "abcdef\x1b[3G\x1b[K"},
        ScrolledLineCase{"erased to the start", "abcdefghij\x1b[5G\x1b[1K"},
        ScrolledLineCase{"characters erased in the middle", "abcdef\x1b[2G\x1b[2X"},
        ScrolledLineCase{"characters inserted", "abc\x1b[1G\x1b[5@"},
        ScrolledLineCase{"characters deleted", "abcdefgh\x1b[1G\x1b[3P"},
        ScrolledLineCase{"wide character at the edge", "\x1b[19G\xe4\xb8\xad"},
        ScrolledLineCase{"combining accent", "cafe\xcc\x81"},
        ScrolledLineCase{"wide characters in colour between narrow ones",
                         "a\x1b[31m\xe4\xb8\xad\xe6\x96\x87\x1b[44m\xe4\xb8\xad\x1b[0mb"},
        ScrolledLineCase{"a link with an underline colour", "\x1b]8;;http://a\x1b\\\x1b[4;58;5;3mab\x1b[0m\x1b]8;;\x1b\\c"},
        ScrolledLineCase{"coloured erase", "\x1b[41m\x1b[K\x1b[0mred"},
        ScrolledLineCase{"two coloured erases", "\x1b[41m\x1b[K\x1b[42m\x1b[5G\x1b[K\x1b[0m"},
        ScrolledLineCase{"coloured line partly erased", "\x1b[41m\x1b[2K\x1b[0m\x1b[5G\x1b[K"},
        ScrolledLineCase{"moved up within side margins",
                         "\r\n\x1b[5Gxyz\x1b[?69h\x1b[5;10s\x1b[S\x1b[?69l"}),
    [](const testing::TestParamInfo<ScrolledLineCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique, so a case name may hold nothing else but spaces, and no two may be the same.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- Selection and copying -----------------------------------------------------------------

TEST(EmulatorSelection, SelectedColumnsReachTheFrame)
{
    Screen screen;
    screen.emulator.feed("hello there world");
    const GridRef start = screen.emulator.gridReference(3, 0);
    const GridRef end = screen.emulator.gridReference(7, 0);
    // Both ends belong to the selection: columns 3 to 7 of "hello there" are "lo th". The last
    // field chooses a rectangle when true.
    screen.emulator.setSelection(TerminalSelection{start, end, false});
    const auto frame = screen.frame();
    EXPECT_EQ(frame.rows[0].selection, (std::pair{3, 7}));
    EXPECT_FALSE(frame.rows[1].selection.has_value());
    EXPECT_EQ(screen.emulator.copyText(screen.emulator.selection().value()), QStringLiteral("lo th"));
}

TEST(EmulatorSelection, CopyingAcrossLinesRectanglesAndTheWholeTerminal)
{
    Screen screen;
    screen.emulator.feed("abcdef\r\nghijkl\r\nmnopqr");
    const auto ref = [&](int column, int row) { return screen.emulator.gridReference(column, row); };
    EXPECT_EQ(screen.emulator.copyText(TerminalSelection{ref(4, 0), ref(1, 1), false}), QStringLiteral("ef\ngh"));
    // As a rectangle, columns 1 and 2 are taken from each of the three rows. The same corners
    // without it would run on through the line ends, as in the check above.
    EXPECT_EQ(screen.emulator.copyText(TerminalSelection{ref(1, 0), ref(2, 2), true}),
              QStringLiteral("bc\nhi\nno"));
    // Without a selection everything is copied. The two unused rows at the bottom add no line
    // breaks.
    EXPECT_EQ(screen.emulator.copyText(std::nullopt), QStringLiteral("abcdef\nghijkl\nmnopqr"));
    // The second half of a wide character adds nothing.
    screen.emulator.feed("\r\n\xe4\xb8\xad\xe6\x96\x87!");
    EXPECT_EQ(screen.emulator.copyText(TerminalSelection{ref(0, 3), ref(10, 3), false}), QStringLiteral(u"中文!"));
}

TEST(EmulatorSelection, WrappedLinesCopyAsOneLine)
{
    Screen screen(10, 4);
    // 25 characters wrap twice; the next line is a line of its own.
    screen.emulator.feed("abcdefghij" "klmnopqrst" "uvwxy\r\nnext\r\nend");
    EXPECT_EQ(screen.emulator.copyText(std::nullopt), QStringLiteral("abcdefghijklmnopqrstuvwxy\nnext\nend"));

    // Still one line once it has scrolled into the history.
    screen.emulator.feed("\r\n1\r\n2\r\n3");
    EXPECT_TRUE(screen.emulator.copyText(std::nullopt).startsWith(QStringLiteral("abcdefghijklmnopqrstuvwxy\nnext")));

    // A program that fills a row and then moves the cursor itself does not wrap.
    Screen moved(10, 4);
    // Ten characters fill the row exactly, but the carriage return comes before an eleventh could
    // wrap, so the line break stays in the copy.
    moved.emulator.feed("abcdefghij\r\nklm");
    EXPECT_EQ(moved.emulator.copyText(std::nullopt), QStringLiteral("abcdefghij\nklm"));
}

TEST(EmulatorSelection, HistoryCopiesWithWideAndCombiningCharactersAndWraps)
{
    Screen screen(10, 3);
    // The second line wraps after ten columns and must be copied in one piece. The third holds
    // only blanks, two of them coloured, and copies as an empty line.
    screen.emulator.feed("caf" "e\xcc\x81 \xe4\xb8\xad\xe6\x96\x87\r\n" "0123456789abc\r\n" "  \x1b[41m  \x1b[0m\r\n");
    screen.feedLines(3);
    const QString text = screen.emulator.copyText(std::nullopt);
    EXPECT_TRUE(text.startsWith(QStringLiteral(u"cafe\u0301 \u4E2D\u6587\n0123456789abc\n\nline 1\n")))
        << text.toStdString();
}

TEST(EmulatorSelection, SelectAllCoversHistoryAndScreen)
{
    Screen screen;
    screen.feedLines(8);
    const auto all = screen.emulator.selectAll();
    ASSERT_TRUE(all);
    const QString text = screen.emulator.copyText(*all);
    EXPECT_TRUE(text.startsWith(QStringLiteral("line 1\nline 2"))) << text.toStdString();
    // The empty cursor row below the last line is selected too, but adds no line break at the end.
    EXPECT_TRUE(text.endsWith(QStringLiteral("line 8"))) << text.toStdString();
}

TEST(EmulatorSelection, GridReferencesAreClampedToTheScreen)
{
    Screen screen;
    EXPECT_EQ(screen.emulator.gridReference(-4, 99), screen.emulator.gridReference(0, 4));
    EXPECT_EQ(screen.emulator.gridReference(500, -1), screen.emulator.gridReference(19, 0));
}

TEST(EmulatorSelection, ClicksSelectNothingWordsAndLines)
{
    using Phase = TerminalEmulator::GesturePhase;
    Screen screen;
    screen.emulator.feed("git commit --amend\r\nnext");
    // All presses hit column 6, inside "commit"; only the time differs. Presses at 1000, 1200 and
    // 1400 ms are within the 400 ms limit of each other and count as one, two and three clicks.
    // The one at 5000 ms comes 3600 ms later and starts again at one.
    auto press = [&](int column, uint64_t timeMs) {
        TerminalEmulator::GestureEvent event;
        event.phase = Phase::Press;
        event.cell = screen.emulator.gridReference(column, 0);
        event.timeNs = timeMs * 1'000'000;
        event.doubleClickNs = 400'000'000;
        return screen.emulator.applyGesture(event);
    };
    // A single click selects nothing, reported as NoValue, but it still sets the point a drag
    // starts from.
    EXPECT_EQ(press(6, 1000), std::unexpected(VtStatus::NoValue));
    const auto word = press(6, 1200);
    ASSERT_TRUE(word);
    EXPECT_EQ(screen.emulator.copyText(*word), QStringLiteral("commit"));
    const auto line = press(6, 1400);
    ASSERT_TRUE(line);
    EXPECT_EQ(screen.emulator.copyText(*line), QStringLiteral("git commit --amend"));
    EXPECT_EQ(press(6, 5000), std::unexpected(VtStatus::NoValue)) << "too slow for a double click";

    // Continues from the press at 5000 ms, a single click, so the drag selects by character: from
    // column 6 of the first row to column 2 of the second, both included. Pixel (25, 30) lies in
    // that same cell, and inside the 100 pixels of the view, so no scrolling is asked for.
    TerminalEmulator::GestureEvent drag;
    drag.phase = Phase::Drag;
    drag.cell = screen.emulator.gridReference(2, 1);
    drag.pixel = QPointF(25, 30);
    drag.viewHeightPixels = 100;
    const auto dragged = screen.emulator.applyGesture(drag);
    ASSERT_TRUE(dragged);
    EXPECT_EQ(screen.emulator.copyText(*dragged), QStringLiteral("mmit --amend\nnex"));
    EXPECT_FALSE(screen.emulator.gestureWantsAutoscroll());
}

TEST(EmulatorSelection, DraggingPastTheEdgeScrollsTheSelectionIntoHistory)
{
    using Phase = TerminalEmulator::GesturePhase;
    Screen screen;
    screen.feedLines(12);
    TerminalEmulator::GestureEvent event;
    event.phase = Phase::Press;
    event.cell = screen.emulator.gridReference(4, 2);
    screen.emulator.applyGesture(event);
    event.phase = Phase::Drag;
    event.cell = screen.emulator.gridReference(0, 0);
    // Above the top edge, which is what asks for scrolling; the cell itself can only name the top
    // row.
    event.pixel = QPointF(0, -15);
    event.viewHeightPixels = 100;
    screen.emulator.applyGesture(event);
    EXPECT_TRUE(screen.emulator.gestureWantsAutoscroll());

    event.phase = Phase::AutoscrollStep;
    event.viewportColumn = 0;
    const auto selection = screen.emulator.applyGesture(event);
    ASSERT_TRUE(selection);
    EXPECT_EQ(screen.line(0), QStringLiteral("line 8"));
    EXPECT_EQ(screen.emulator.copyText(*selection), QStringLiteral("line 8\nline 9\nline 10\nline"));
}

} // namespace
