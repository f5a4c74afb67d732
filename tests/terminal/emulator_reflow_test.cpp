// A change of width wraps the text again: what the terminal wrapped is joined and cut anew, in the
// scrollback and on the screen, and the cursor stays where it was in its line.
#include "ScreenRows.h"
#include "support/QtPrinters.h"
#include "terminal/TerminalEmulator.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

// Failures name the text rather than its bytes.
void PrintTo(const QPoint &point, std::ostream *out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace {

struct Size
{
    uint16_t columns;
    uint16_t rows;
};

using ReflowStep = std::variant<QByteArray, Size>;

struct ReflowTerminal
{
    ReflowTerminal(uint16_t columns, uint16_t rows, uint64_t scrollbackLimit = TerminalEmulator::kScrollbackLimit)
        : emulator(columns, rows, nullptr, scrollbackLimit)
    {
        emulator.resize(columns, rows, 10, 20);
    }

    void run(const ReflowStep &step)
    {
        if (const auto *bytes = std::get_if<QByteArray>(&step))
            emulator.feed(*bytes);
        else if (const auto *size = std::get_if<Size>(&step))
            emulator.resize(size->columns, size->rows, 10, 20);
    }

    // Every row of the scrollback and the screen, oldest first, without trailing blanks.
    QStringList rows() const
    {
        const auto all = emulator.selectAll();
        if (!all)
            return {};
        // A plain selection joins the rows the terminal wrapped; a rectangle keeps a line end
        // after each row, which is what the cases compare. Columns are inclusive, hence columns()
        // - 1. Blank rows below the last text are not listed, even when the cursor stands on one.
        const TerminalSelection rectangle{all->start, {all->end.line, emulator.columns() - 1}, true};
        return emulator.copyText(rectangle).split(QLatin1Char('\n'));
    }

    // The rows the screen shows.
    QStringList screen()
    {
        // Unlike rows(), this gives the blank rows at the bottom too, as empty strings, and it
        // follows the view when that is scrolled back.
        return screenRows(emulator);
    }

    TerminalEmulator emulator;
};

// The cursor's row is not an index into rows, which covers the scrollback too. In
// the_scrollback_is_cut_anew there are six rows of text; the screen of three shows the last two
// and a blank one, where the cursor is at {0, 2}.
struct ReflowCase
{
    const char *name;
    Size size;
    std::vector<ReflowStep> steps;
    QStringList rows;
    QPoint cursor; // column, row on the screen
};

class Reflow : public testing::TestWithParam<ReflowCase>
{
};

TEST_P(Reflow, WrapsTheTextAgain)
{
    const ReflowCase &reflow = GetParam();
    ReflowTerminal terminal(reflow.size.columns, reflow.size.rows);
    for (const ReflowStep &step : reflow.steps)
        terminal.run(step);
    EXPECT_EQ(terminal.rows(), reflow.rows);
    EXPECT_EQ(terminal.emulator.cursorCell(), reflow.cursor);
}

QByteArray numberedLines(int count, int length)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        QByteArray line = "line" + QByteArray::number(i) + '-';
        for (int letter = 0; line.size() < length; ++letter)
            line += static_cast<char>('a' + letter % 26);
        text += line + "\r\n";
    }
    return text;
}

// One character that takes two cells, the same one as the bytes e4 b8 ad in the steps. On 5
// columns it fills a row together with "efg".
const QString kWide = QStringLiteral(u"\u4e2d");

// In the_cursor_keeps_its_place_in_a_wrapped_line the sequence puts the cursor on row 2, column 4,
// counted from 1: on 10 columns that is offset 10 + 3 = 13, the n. On 6 columns offset 13 is row
// 2, column 1, counted from 0, so N replaces n there and the cursor ends at {2, 2}. A cursor
// behind a full row waits on its last column; the next glyph goes to the row below or, once the
// grid is wider, right behind the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reflow,
    testing::Values(
        ReflowCase{"shrinking_wraps_a_long_line",
                   {20, 4},
                   {QByteArray("0123456789abcdef\r\nxy"), Size{8, 4}},
                   {"01234567", "89abcdef", "xy"},
                   {2, 2}},
        ReflowCase{"growing_joins_what_was_wrapped",
                   {8, 4},
                   {QByteArray("0123456789abcdef\r\nxy"), Size{20, 4}},
                   {"0123456789abcdef", "xy"},
                   {2, 1}},
        ReflowCase{"hard_line_ends_stay",
                   {10, 6},
                   {QByteArray("abc\r\ndef\r\n"), Size{2, 6}},
                   {"ab", "c", "de", "f"},
                   {0, 4}},
        ReflowCase{"hard_line_ends_stay_through_a_shrink_and_a_grow",
                   {10, 6},
                   {QByteArray("abc\r\ndef\r\n"), Size{2, 6}, Size{10, 6}},
                   {"abc", "def"},
                   {0, 2}},
        ReflowCase{"a_wide_glyph_that_does_not_fit_goes_whole_to_the_next_row",
                   {10, 4},
                   {QByteArray("abcd\xe4\xb8\xad" "efg"), Size{5, 4}},
                   {"abcd", kWide + "efg"},
                   {4, 1}},
        ReflowCase{"the_blank_left_for_a_wide_glyph_goes_when_it_fits_again",
                   {5, 4},
                   {QByteArray("abcd\xe4\xb8\xad" "efg"), Size{10, 4}},
                   {"abcd" + kWide + "efg"},
                   {9, 0}},
        ReflowCase{"a_space_printed_before_a_wide_glyph_stays",
                   {5, 4},
                   {QByteArray("abcd \xe4\xb8\xad"), Size{10, 4}},
                   {"abcd " + kWide},
                   {7, 0}},
        ReflowCase{"a_wide_glyph_at_the_new_edge_moves_down_and_back",
                   {10, 4},
                   {QByteArray("abcd\xe4\xb8\xad" "efg"), Size{5, 4}, Size{10, 4}},
                   {"abcd" + kWide + "efg"},
                   {9, 0}},
        ReflowCase{"the_cursor_keeps_its_place_in_a_wrapped_line",
                   {10, 6},
                   {QByteArray("abcdefghijklmnopqrstuvwxy\x1b[2;4H"), Size{6, 6}, QByteArray("N")},
                   {"abcdef", "ghijkl", "mNopqr", "stuvwx", "y"},
                   {2, 2}},
        ReflowCase{"the_cursor_after_a_prompt_stays_after_it",
                   {20, 4},
                   {QByteArray("out\r\n$ "), Size{5, 4}, Size{30, 4}, QByteArray("ls")},
                   {"out", "$ ls"},
                   {4, 1}},
        ReflowCase{"a_cursor_waiting_at_the_edge_goes_on_after_the_text",
                   {10, 4},
                   {QByteArray("0123456789"), Size{20, 4}, QByteArray("x")},
                   {"0123456789x"},
                   {11, 0}},
        ReflowCase{"a_cursor_after_a_row_that_becomes_full_waits_at_its_edge",
                   {20, 4},
                   {QByteArray("0123456789"), Size{10, 4}, QByteArray("x")},
                   {"0123456789", "x"},
                   {1, 1}},
        ReflowCase{"trailing_blanks_are_not_carried",
                   {10, 4},
                   {QByteArray("abc") + QByteArray(12, ' ') + "\r\nd", Size{4, 4}},
                   {"abc", "d"},
                   {1, 1}},
        ReflowCase{"the_scrollback_is_wrapped_again",
                   {10, 3},
                   {numberedLines(6, 15), Size{20, 3}},
                   {"line1-abcdefghi", "line2-abcdefghi", "line3-abcdefghi", "line4-abcdefghi", "line5-abcdefghi",
                    "line6-abcdefghi"},
                   {0, 2}},
        ReflowCase{"the_scrollback_is_cut_anew",
                   {20, 3},
                   {numberedLines(3, 15), Size{10, 3}},
                   {"line1-abcd", "efghi", "line2-abcd", "efghi", "line3-abcd", "efghi"},
                   {0, 2}},
        ReflowCase{"a_line_from_the_scrollback_goes_on_onto_the_screen",
                   {10, 2},
                   {QByteArray("0123456789abcdefghijklmnopq"), Size{30, 2}},
                   {"0123456789abcdefghijklmnopq"},
                   {27, 0}},
        ReflowCase{"height_and_width_change_together",
                   {20, 6},
                   {numberedLines(4, 15), Size{8, 3}},
                   {"line1-ab", "cdefghi", "line2-ab", "cdefghi", "line3-ab", "cdefghi", "line4-ab", "cdefghi"},
                   {0, 2}},
        ReflowCase{"a_single_column_keeps_every_narrow_glyph",
                   {6, 3},
                   {QByteArray("abc"), Size{1, 3}, Size{6, 3}},
                   {"abc"},
                   {3, 0}}),
    [](const testing::TestParamInfo<ReflowCase> &info) { return std::string(info.param.name); });

// Shrinking and growing, any number of times, gives back the same text, cells and cursor.
TEST(ReflowRoundTrip, ShrinkingAndGrowingReturnsTheOriginal)
{
    ReflowTerminal terminal(40, 8);
    // Text that could lose something at a cut: colours, glyphs of two cells, a combining mark, an
    // empty line, and blanks that stand out only by their background.
    terminal.emulator.feed("\x1b[31mred words\x1b[0m on a line long enough to wrap at the narrow widths\r\n"
                           "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 wide \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e glyphs "
                           "and cafe\xcc\x81 with a mark \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\r\n"
                           "short\r\n\r\n"
                           "\x1b[44m coloured background \x1b[0m\r\n");
    terminal.emulator.feed(numberedLines(12, 50));
    terminal.emulator.feed("$ typed command");
    const QStringList rows = terminal.rows();
    // This copy joins wrapped rows, so it must read the same at every width. The result of rows()
    // depends on the width and can be compared only back at 40 columns.
    const QString text = terminal.emulator.copyText(std::nullopt);
    const QPoint cursor = terminal.emulator.cursorCell();
    const auto frame = terminal.emulator.frame(true);

    // The last width has to be the first one again, 40, or the cells and the cursor could not be
    // compared. The smallest is 2, where a glyph of two cells just fits.
    for (const uint16_t columns : {uint16_t(23), uint16_t(7), uint16_t(3), uint16_t(2), uint16_t(40), uint16_t(71),
                                   uint16_t(11), uint16_t(40)}) {
        terminal.emulator.resize(columns, 8, 10, 20);
        EXPECT_EQ(terminal.emulator.copyText(std::nullopt).toStdString(), text.toStdString())
            << "at " << columns << " columns";
    }
    EXPECT_EQ(terminal.rows(), rows);
    EXPECT_EQ(terminal.emulator.cursorCell(), cursor);
    const auto after = terminal.emulator.frame(true);
    ASSERT_EQ(after.rows.size(), frame.rows.size());
    for (size_t row = 0; row < frame.rows.size(); ++row) {
        for (size_t column = 0; column < frame.rows[row].cells.size(); ++column) {
            const auto &want = frame.rows[row].cells[column];
            const auto &got = after.rows[row].cells[column];
            // A blank is a blank, printed as a space or never written.
            const auto shown = [](const QString &text) { return text == QStringLiteral(" ") ? QString() : text; };
            EXPECT_EQ(shown(got.text), shown(want.text)) << row << "," << column;
            EXPECT_EQ(got.width, want.width) << row << "," << column;
            EXPECT_EQ(got.foreground, want.foreground) << row << "," << column;
            // Colours are compared on blanks too; this is what notices a coloured space that was
            // dropped as a trailing blank.
            EXPECT_EQ(got.background, want.background) << row << "," << column;
        }
    }
}

TEST(ReflowAlternateScreen, IsCutWhileThePrimaryScreenIsWrappedAgain)
{
    ReflowTerminal terminal(10, 4);
    // The primary screen is left with its cursor behind the c, at column 3 of its second row. On
    // the alternate screen the letters fill a row of ten and put KL on the next. Cut to 5 columns,
    // F to J are lost, where wrapping would have moved them down.
    terminal.emulator.feed("0123456789abc\x1b[?1049h\x1b[H" "ABCDEFGHIJKL");
    terminal.emulator.resize(5, 4, 10, 20);
    EXPECT_EQ(terminal.screen(), (QStringList{"ABCDE", "KL", "", ""})) << "the program draws its screen anew";

    terminal.emulator.feed("\x1b[?1049l");
    // Thirteen characters on 5 columns make rows of 5, 5 and 3. The cursor was at offset 13 of the
    // line, which is now column 3 of row 2.
    EXPECT_EQ(terminal.rows(), (QStringList{"01234", "56789", "abc"}));
    EXPECT_EQ(terminal.emulator.cursorCell(), QPoint(3, 2)) << "the saved cursor follows its text";
}

TEST(ReflowScrollback, StaysWithinItsBudget)
{
    // Some fourteen rows of three letters: far less than the last line.
    constexpr uint64_t kLimit = 300;
    ReflowTerminal terminal(80, 4, kLimit);
    terminal.emulator.feed(numberedLines(60, 70));
    terminal.emulator.resize(3, 4, 10, 20);
    EXPECT_LE(terminal.emulator.scrollbackBytes(), kLimit);
    EXPECT_EQ(terminal.screen(), (QStringList{"efg", "hij", "k", ""})) << "the newest text stays on the screen";
    EXPECT_EQ(terminal.emulator.cursorCell(), QPoint(0, 3));

    // Only the end of the last line is still there to be joined.
    terminal.emulator.resize(80, 4, 10, 20);
    EXPECT_LE(terminal.emulator.scrollbackBytes(), kLimit);
    // How much of the line is kept depends on the budget, so only its end is compared. What is
    // left fits on one row of 80, which puts the cursor on the next.
    EXPECT_TRUE(terminal.screen().at(0).endsWith(QStringLiteral("hijk"))) << terminal.screen().join('|').toStdString();
    EXPECT_EQ(terminal.emulator.cursorCell(), QPoint(0, 1));
}

TEST(ReflowSelection, StaysOnTheTextItCovered)
{
    ReflowTerminal terminal(20, 4);
    terminal.emulator.feed("first line\r\nthe selected words sit here\r\nlast");
    // The second line has 27 characters and wraps once at 20, so the text fills the four rows
    // without scrolling, and top is the line of "first line".
    const int64_t top = terminal.emulator.gridReference(0, 0).line;
    // "selected words" starts at column 4 of the second line.
    terminal.emulator.setSelection(TerminalSelection{{top + 1, 4}, {top + 1, 17}, false});
    // Both ends belong to the selection: 14 characters from column 4 on end at column 17.
    ASSERT_EQ(terminal.emulator.copyText(*terminal.emulator.selection()), QStringLiteral("selected words"));

    // Each width starts from the result of the one before. At 7 columns the words, at offsets 4 to
    // 17 of their line, run over three rows, and the copy must join them without line ends.
    for (const uint16_t columns : {uint16_t(7), uint16_t(30), uint16_t(11)}) {
        terminal.emulator.resize(columns, 4, 10, 20);
        const auto selection = terminal.emulator.selection();
        ASSERT_TRUE(selection.has_value()) << columns;
        EXPECT_EQ(terminal.emulator.copyText(*selection), QStringLiteral("selected words")) << columns;
    }

    terminal.emulator.setSelection(TerminalSelection{{top, 0}, {top + 1, 3}, true});
    terminal.emulator.resize(20, 4, 10, 20);
    EXPECT_FALSE(terminal.emulator.selection().has_value()) << "a rectangle means nothing in other rows";
}

TEST(ReflowViewport, KeepsTheLinesBeingReadInView)
{
    ReflowTerminal terminal(20, 4);
    terminal.emulator.feed(numberedLines(30, 15));
    terminal.emulator.scrollBy(-20);
    ASSERT_EQ(terminal.screen().at(0), QStringLiteral("line8-abcdefghi"));
    terminal.emulator.resize(10, 4, 10, 20);
    EXPECT_EQ(terminal.screen().at(0), QStringLiteral("line8-abcd"));
    terminal.emulator.resize(30, 4, 10, 20);
    EXPECT_EQ(terminal.screen().at(0), QStringLiteral("line8-abcdefghi"));

    terminal.emulator.scrollToBottom();
    terminal.emulator.resize(12, 4, 10, 20);
    // The offset is that of the first row in view; with the four rows shown it reaches total only
    // at the very end.
    EXPECT_EQ(terminal.emulator.scrollbar()->offset + 4, terminal.emulator.scrollbar()->total)
        << "a view at the bottom stays there";
}

} // namespace
