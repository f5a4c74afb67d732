// A glyph two columns wide stays whole or goes whole: no edit leaves one of its halves on the
// screen without the other, which the view would draw as garbage or over its neighbour.
#include "ScreenRows.h"
#include "support/QtPrinters.h"
#include "terminal/TerminalEmulator.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

namespace {

// The same character as WIDE, U+4E2D, here as a QString for the expected rows. It counts as one
// character there, though it fills two columns on the screen.
const QString kWideGlyph = QStringLiteral(u"\u4e2d");
// A macro, so that it joins with the string literals beside it. Escapes are read before literals
// are joined, so in WIDE "cd" the c is not drawn into the last hex escape.
#define WIDE "\xe4\xb8\xad"

// A step that resizes the grid, where a QByteArray step feeds bytes.
struct WideSize
{
    uint16_t columns;
    uint16_t rows;
};

using WideStep = std::variant<QByteArray, WideSize>;

struct WideCase
{
    const char *name;
    std::vector<WideStep> steps;
    // The rows expected after the last step, from the top. Blanks at the end of a row and empty
    // rows at the bottom are left out.
    QStringList rows;
};

// Where the screen breaks the rule, or empty: every first half is followed by its tail, and every
// tail follows a first half.
QString brokenWideGlyph(TerminalEmulator &emulator)
{
    // Width 2 marks a first half, 0 its tail and 1 an ordinary cell. Looking both ways is needed:
    // widths 2, 2, 0 fail at the first cell, which has no tail, and 2, 0, 0 fail at the last,
    // which follows a tail.
    for (const TerminalEmulator::Row &row : emulator.frame(true).rows) {
        const auto &cells = row.cells;
        for (size_t column = 0; column < cells.size(); ++column) {
            // The last column has nothing after it, so a first half there counts as broken.
            const bool tailFollows = column + 1 < cells.size() && cells[column + 1].width == 0;
            const bool firstHalfBefore = column > 0 && cells[column - 1].width == 2;
            if (cells[column].width == 2 && !tailFollows)
                return QStringLiteral("row %1, column %2: a first half without its tail").arg(row.index).arg(column);
            if (cells[column].width == 0 && !firstHalfBefore)
                return QStringLiteral("row %1, column %2: a tail without its first half").arg(row.index).arg(column);
        }
    }
    return {};
}

// gtest finds this by its argument's type and prints the case's name in messages instead of the
// steps.
void PrintTo(const WideCase &wide, std::ostream *out)
{
    *out << wide.name;
}

class WideGlyphs : public testing::TestWithParam<WideCase>
{
};

TEST_P(WideGlyphs, NoHalfIsLeftAlone)
{
    const WideCase &wide = GetParam();
    TerminalEmulator emulator(10, 3);
    emulator.resize(10, 3, 10, 20);
    for (const WideStep &step : wide.steps) {
        if (const auto *bytes = std::get_if<QByteArray>(&step))
            emulator.feed(*bytes);
        else if (const auto *size = std::get_if<WideSize>(&step))
            emulator.resize(size->columns, size->rows, 10, 20);
        // Checked after each step, since a later one could overwrite a lone half and hide it.
        // Bytes in one step are checked only once all of them are fed.
        ASSERT_EQ(brokenWideGlyph(emulator), QString());
    }
    QStringList rows = screenRows(emulator);
    // Only empty rows at the bottom are dropped. Those above text stay, as in the one-column case
    // that expects "", "c", "d".
    while (!rows.isEmpty() && rows.back().isEmpty())
        rows.pop_back();
    EXPECT_EQ(rows, wide.rows);
}

// "ab" then a wide glyph in columns 2 and 3, then "cd".
const QByteArray kMiddle = "ab" WIDE "cd";
// A wide glyph in the last two of ten columns.
const QByteArray kAtEdge = "abcdefgh" WIDE;
// A wide glyph in columns 7 and 8, one column short of the edge.
const QByteArray kNearEdge = "abcdefg" WIDE;
// Side margins on, columns 1 to 5; the cursor goes home.
const QByteArray kMarginsToColumn5 = "\x1b[?69h\x1b[1;5s";

// Columns in the sequences count from 1, so in kMiddle ESC [3G is the glyph's first half and ESC
// [4G its tail. Inserting on the tail would part the halves, so both turn blank, and with the
// inserted blank that leaves three before "cd". Margins ending at column 5 hold the first half of
// a glyph in columns 5 and 6: the half is pushed out at the margin, and the tail beyond it is
// blanked where it stands, while x does not move.
INSTANTIATE_TEST_SUITE_P(
    Inserting, WideGlyphs,
    testing::Values(
        WideCase{"insert_character_pushes_the_glyph_off_the_edge", {kAtEdge + "\r\x1b[@"}, {" abcdefgh"}},
        WideCase{"insert_mode_pushes_the_glyph_off_the_edge", {kAtEdge + "\r\x1b[4hx"}, {"xabcdefgh"}},
        WideCase{"inserting_a_wide_glyph_pushes_one_off_the_edge", {kNearEdge + "\r\x1b[4h" WIDE}, {kWideGlyph + "abcdefg"}},
        WideCase{"inserting_on_the_tail_splits_the_glyph", {kMiddle + "\x1b[4G\x1b[@"}, {"ab   cd"}},
        WideCase{"inserting_before_the_glyph_moves_it_whole", {kMiddle + "\x1b[3G\x1b[@"}, {"ab " + kWideGlyph + "cd"}},
        WideCase{"inserting_inside_margins_that_cut_the_glyph",
                 {"abcd" WIDE "x" + kMarginsToColumn5 + "\x1b[@"},
                 {" abcd x"}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// Deleting one half closes up one column and leaves a blank for the other half, so "ab", glyph,
// "cd" becomes "ab cd". With the margins, b, c and d move left, the first half that moved along is
// blanked, and so is the tail outside: three blanks before x.
INSTANTIATE_TEST_SUITE_P(
    Deleting, WideGlyphs,
    testing::Values(
        WideCase{"deleting_the_tail_takes_the_first_half", {kMiddle + "\x1b[4G\x1b[P"}, {"ab cd"}},
        WideCase{"deleting_the_first_half_takes_the_tail", {kMiddle + "\x1b[3G\x1b[P"}, {"ab cd"}},
        WideCase{"deleting_before_the_glyph_moves_it_whole", {kMiddle + "\x1b[2G\x1b[P"}, {"a" + kWideGlyph + "cd"}},
        WideCase{"deleting_inside_margins_that_cut_the_glyph",
                 {"abcd" WIDE "x" + kMarginsToColumn5 + "\x1b[P"},
                 {"bcd   x"}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// An erase that touches one half reaches one column further to take the other. ESC [2X from column
// 2 covers b and the first half, and the tail goes too, so three blanks stand between a and "cd".
// Erasing to the start includes the cursor's own column.
INSTANTIATE_TEST_SUITE_P(
    Erasing, WideGlyphs,
    testing::Values(
        WideCase{"erasing_characters_from_the_tail", {kMiddle + "\x1b[4G\x1b[X"}, {"ab  cd"}},
        WideCase{"erasing_characters_up_to_the_first_half", {kMiddle + "\x1b[2G\x1b[2X"}, {"a   cd"}},
        WideCase{"erasing_to_the_end_of_the_line_from_the_tail", {kMiddle + "\x1b[4G\x1b[K"}, {"ab"}},
        WideCase{"erasing_to_the_start_of_the_line_up_to_the_first_half", {kMiddle + "\x1b[3G\x1b[1K"}, {"    cd"}},
        WideCase{"erasing_the_display_below_from_the_tail", {kMiddle + "\x1b[4G\x1b[J"}, {"ab"}},
        WideCase{"erasing_the_display_above_up_to_the_first_half", {kMiddle + "\x1b[3G\x1b[1J"}, {"    cd"}},
        WideCase{"selective_erase_from_the_tail", {kMiddle + "\x1b[4G\x1b[?K"}, {"ab"}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// A half that is not overwritten becomes a blank. A wide glyph written on the tail takes columns 4
// and 5, so it replaces c as well and leaves column 3 blank.
INSTANTIATE_TEST_SUITE_P(
    Overwriting, WideGlyphs,
    testing::Values(
        WideCase{"narrow_over_the_first_half", {kMiddle + "\x1b[3Gx"}, {"abx cd"}},
        WideCase{"narrow_over_the_tail", {kMiddle + "\x1b[4Gx"}, {"ab xcd"}},
        WideCase{"wide_over_the_tail", {kMiddle + "\x1b[4G" WIDE}, {"ab " + kWideGlyph + "d"}},
        WideCase{"wide_over_the_first_half_of_another", {kMiddle + "\x1b[2G" WIDE}, {"a" + kWideGlyph + " cd"}},
        WideCase{"a_run_of_text_ending_on_a_first_half", {kMiddle + "\r" "xyz"}, {"xyz cd"}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// With autowrap off, a glyph that has only the last column left moves back one column: it takes
// columns 9 and 10 and replaces the i. The cursor then stays in column 10, so a following x lands
// on the tail and blanks the first half.
INSTANTIATE_TEST_SUITE_P(
    LastColumn, WideGlyphs,
    testing::Values(
        WideCase{"with_autowrap_the_glyph_goes_to_the_next_line", {"abcdefghi" WIDE}, {"abcdefghi", kWideGlyph}},
        WideCase{"without_autowrap_the_glyph_stays_whole_at_the_edge",
                 {"\x1b[?7l" "abcdefghi" WIDE},
                 {"abcdefgh" + kWideGlyph}},
        WideCase{"without_autowrap_over_a_glyph_already_at_the_edge",
                 {"\x1b[?7l" + kAtEdge + "\x1b[10G" WIDE "x"},
                 {"abcdefgh x"}},
        WideCase{"past_the_right_margin_without_autowrap",
                 {"\x1b[?7l" + kMarginsToColumn5 + "\x1b[10G" WIDE},
                 {"        " + kWideGlyph}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// The alternate screen is cut at the new width, so a glyph that loses its tail is blanked. The
// primary screen wraps its lines again and carries the glyph over whole. In one column it cannot
// fit at all and leaves an empty row; a and b are then above the three rows shown.
INSTANTIATE_TEST_SUITE_P(
    Resizing, WideGlyphs,
    testing::Values(
        WideCase{"narrower_alternate_screen_cuts_the_glyph", {"\x1b[?1049h" + kAtEdge, WideSize{9, 3}}, {"abcdefgh"}},
        WideCase{"narrower_primary_screen_wraps_the_glyph_whole", {kAtEdge, WideSize{9, 3}}, {"abcdefgh", kWideGlyph}},
        WideCase{"one_column_holds_no_wide_glyph", {kMiddle, WideSize{1, 3}}, {"", "c", "d"}},
        WideCase{"the_alternate_screen_one_column_wide", {"\x1b[?1049h" WIDE, WideSize{1, 3}}, {}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// Side margins at columns 1 to 3 cut the glyph in columns 3 and 4 of its row.
INSTANTIATE_TEST_SUITE_P(
    ScrollingInsideSideMargins, WideGlyphs,
    testing::Values(
        WideCase{"scrolling_up", {kMiddle + "\r\n" "xyzw" "\x1b[?69h\x1b[1;3s\x1b[S"}, {"xyz cd", "   w"}},
        WideCase{"scrolling_down", {kMiddle + "\r\n" "xyzw" "\x1b[?69h\x1b[1;3s\x1b[T"}, {"    cd", "ab w", "xyz"}},
        WideCase{"inserting_a_line", {"xyzw\r\n" + kMiddle + "\x1b[?69h\x1b[1;3s\x1b[2H\x1b[L"}, {"xyzw", "    cd", "ab"}},
        WideCase{"deleting_a_line", {"xyzw\r\n" + kMiddle + "\x1b[?69h\x1b[1;3s\x1b[2H\x1b[M"}, {"xyzw", "    cd"}}),
    [](const testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

// The half left over is blanked as the erase blanks, with the erase's background.
TEST(WideGlyphErase, TheOtherHalfTakesTheEraseBackground)
{
    TerminalEmulator emulator(10, 3);
    emulator.resize(10, 3, 10, 20);
    emulator.setDefaultColors({0xdd, 0xdd, 0xdd}, {0x1e, 0x1e, 0x1e});
    // The cursor is on the tail in column 4 and the background is set only now, after the text was
    // written. Erasing that one character must give both halves the new background.
    emulator.feed(kMiddle + "\x1b[4G\x1b[44m\x1b[X");
    const auto row = emulator.frame(true).rows.at(0).cells;
    for (const int column : {2, 3}) {
        // Width 1 shows that both columns are ordinary cells again.
        EXPECT_EQ(row.at(static_cast<size_t>(column)).width, 1) << column;
        EXPECT_TRUE(row.at(static_cast<size_t>(column)).text.trimmed().isEmpty()) << column;
        // A cell on the default background has no value here, as the c in column index 4 shows
        // below.
        EXPECT_TRUE(row.at(static_cast<size_t>(column)).background.has_value()) << column;
    }
    EXPECT_FALSE(row.at(4).background.has_value()) << "the erase goes no further";
}

} // namespace
