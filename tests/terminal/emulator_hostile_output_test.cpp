// Whatever a program prints, the terminal neither crashes nor hangs, and its screen stays whole.
// Each case is output that once broke it; the bytes are written in hex as they were found.
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <variant>

namespace {

struct Resize
{
    uint16_t columns;
    uint16_t rows;
};

// A double click at a viewport cell, or a drag to one.
struct DoubleClick
{
    int column;
    int row;
};

struct DragTo
{
    int column;
    int row;
};

using Step = std::variant<QByteArray, Resize, DoubleClick, DragTo>;

// Plays one case on an emulator of its own and keeps the answers. The reply callback holds this,
// so a Terminal must stay where it was built.
struct Terminal
{
    Terminal()
    {
        // The initializer of emulator gives only columns and rows; this adds the cell size.
        // Twenty-four rows of 20 pixels make the 480 a drag passes as its view height.
        emulator.resize(80, 24, 10, 20);
        emulator.reply = [this](const QByteArray &bytes) { replies += bytes; };
    }

    // A cell of width 0 adds nothing, an empty cell counts as a space, and trailing spaces are
    // cut, so a printed space at the end of a row and a cell never written read alike. The full
    // frame is asked for because frame(false) can come back without rows.
    QString line(int row)
    {
        const auto frame = emulator.frame(true);
        QString text;
        for (const auto &cell : frame.rows.at(static_cast<size_t>(row)).cells)
            text += cell.width == 0 ? QString() : cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    // Only byte steps depend on bytewise: fed one at a time, a sequence is cut at every place it
    // can be, so the parser has to keep its state between calls. The other steps run the same way
    // in both modes.
    void run(const Step &step, bool bytewise)
    {
        if (const auto *bytes = std::get_if<QByteArray>(&step)) {
            if (!bytewise) {
                emulator.feed(*bytes);
                return;
            }
            for (char byte : *bytes)
                emulator.feed(QByteArrayView(&byte, 1));
        } else if (const auto *size = std::get_if<Resize>(&step)) {
            emulator.resize(size->columns, size->rows, 10, 20);
        } else if (const auto *click = std::get_if<DoubleClick>(&step)) {
            // Two presses on the same cell, 1,000 ns apart, fall well within the limit of
            // 500,000,000 ns and so count as a double click.
            for (uint64_t time : {1'000u, 2'000u}) {
                TerminalEmulator::GestureEvent press;
                press.cell = emulator.gridReference(click->column, click->row);
                press.timeNs = time;
                press.doubleClickNs = 500'000'000;
                emulator.applyGesture(press);
            }
        } else if (const auto *drag = std::get_if<DragTo>(&step)) {
            // The drag continues the gesture an earlier DoubleClick began. Its line is counted
            // from the top row in view, and its column is passed as it stands, without asking
            // gridReference for the target cell.
            TerminalEmulator::GestureEvent event;
            event.phase = TerminalEmulator::GesturePhase::Drag;
            event.cell = {emulator.gridReference(0, 0).line + drag->row, drag->column};
            event.viewHeightPixels = 480;
            if (const auto selection = emulator.applyGesture(event))
                emulator.setSelection(*selection);
        }
    }

    // What must hold after anything: the cursor on the screen and every row the screen's width.
    void expectWhole()
    {
        const QPoint cursor = emulator.cursorCell();
        EXPECT_GE(cursor.x(), 0);
        EXPECT_LT(cursor.x(), emulator.columns());
        EXPECT_GE(cursor.y(), 0);
        EXPECT_LT(cursor.y(), emulator.rows());
        const auto frame = emulator.frame(true);
        // A failed ASSERT leaves only this function, so the case's remaining steps still run. The
        // cells of each row are counted as well, since a frame can have the right number of rows
        // and still hold rows without cells.
        ASSERT_EQ(frame.rows.size(), emulator.rows());
        for (const auto &row : frame.rows)
            EXPECT_EQ(row.cells.size(), emulator.columns());
        // Having no selection is fine. One that exists must end inside the width: after a shrink
        // to 50 columns, 49 is the greatest column allowed. Its lines are not checked.
        if (const auto selection = emulator.selection()) {
            EXPECT_LT(selection->start.column, emulator.columns());
            EXPECT_LT(selection->end.column, emulator.columns());
        }
    }

    TerminalEmulator emulator{80, 24};
    QByteArray replies;
};

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

QByteArray lines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    return text;
}

struct HostileCase
{
    const char *name;
    std::vector<Step> steps;
    std::function<void(Terminal &)> check;
};

class HostileOutput : public testing::TestWithParam<std::tuple<HostileCase, bool>>
{
};

// Each parameter gets a fresh terminal. Wholeness is checked after every step, so a cursor left
// outside by a resize is caught before later output can bring it back.
TEST_P(HostileOutput, LeavesTheTerminalWhole)
{
    const auto &[hostile, bytewise] = GetParam();
    Terminal terminal;
    for (const Step &step : hostile.steps) {
        terminal.run(step, bytewise);
        terminal.expectWhole();
    }
    hostile.check(terminal);
}

// Hex digits, not bytes: it has to go through hex() as the literals do.
const QByteArray kSixteenSeparators = "1b5b" + QByteArray("3b").repeated(16) + "6d";

// Combine pairs each case with false and true, so it runs once with its byte steps whole and once
// byte by byte. What a check expects must hold for both.
INSTANTIATE_TEST_SUITE_P(
    Reproducers, HostileOutput,
    testing::Combine(
        testing::Values(
            HostileCase{
                "sixteen_parameter_separators",
                {hex(kSixteenSeparators.constData()), hex("41")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral("A")); }},
            HostileCase{
                // Twenty renditions: the bold at the end still applies, the reset before it too.
                "renditions_beyond_sixteen_apply",
                {QByteArray("\x1b[31m"),
                 "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;38;2;1;2;3;1mB"},
                [](Terminal &t) {
                    // The numbers 38;2;1;2;3 are a single rendition. It must replace the red of
                    // the first step, and the 1 behind it is the bold.
                    const auto cell = t.emulator.frame(true).rows.at(0).cells.at(0);
                    EXPECT_EQ(cell.text, QStringLiteral("B"));
                    EXPECT_TRUE(cell.flags & CellFlag::Bold);
                    EXPECT_EQ(cell.foreground, (TerminalRgb{1, 2, 3}));
                }},
            HostileCase{
                "repeat_with_nothing_printed",
                {hex("1b5b62"), hex("41")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral("A")); }},
            HostileCase{
                "repeat_after_a_c1_control",
                {hex("c2981b5b62"), hex("78")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral("x")); }},
            HostileCase{
                "repeat_after_a_lone_combining_mark",
                {hex("cc811b5b3562"), hex("78")},
                [](Terminal &t) { EXPECT_EQ(t.emulator.cursorCell(), QPoint(1, 0)); }},
            HostileCase{
                "repeat_repeats_the_last_glyph",
                {hex("411b5b3362"), hex("c3a91b5b62")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral(u"AAAAéé")); }},
            HostileCase{
                "scroll_region_then_shrink",
                {hex("1b5b32303b323472"), Resize{80, 10}, hex("1b5b31303b31480a"), hex("78")},
                [](Terminal &t) { EXPECT_EQ(t.emulator.cursorCell(), QPoint(1, 9)); }},
            HostileCase{
                "utf8_broken_by_a_line_feed",
                {hex("e20ae241")},
                [](Terminal &t) {
                    // The line feed moves down without going back to column 0. The broken sequence
                    // before it took column 0 of the first row, so the second row starts with one
                    // blank and its replacement character is in column 1.
                    EXPECT_EQ(t.line(0), QStringLiteral(u"\uFFFD"));
                    EXPECT_EQ(t.line(1), QStringLiteral(u" \uFFFDA"));
                }},
            HostileCase{
                // Byte by byte, the sequence is cut by a chunk's end before it breaks.
                "utf8_cut_then_broken",
                {hex("e28241"), hex("f09f98")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral(u"\uFFFDA")); }},
            HostileCase{
                "utf8_overlong_surrogate_and_stray_bytes",
                {hex("c0afeda080f4908080ff80"), hex("e282ac")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QString(11, QChar(0xFFFD)) + QStringLiteral(u"€")); }},
            HostileCase{
                "unknown_status_string_request",
                {hex("1b502471781b5c"), hex("1b5024716d1b5c")},
                [](Terminal &t) { EXPECT_EQ(t.replies, "\x1bP0$r\x1b\\\x1bP1$rm\x1b\\"); }},
            HostileCase{
                "nineteen_digit_parameter",
                {hex("1b5b39393939393939393939393939393939393943"), hex("78")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QString(79, QLatin1Char(' ')) + QLatin1Char('x')); }},
            HostileCase{
                "cursor_at_the_top_through_a_shrink",
                {lines(24), hex("1b5b48"), Resize{80, 7}, hex("1b5b4a"), hex("78")},
                [](Terminal &t) {
                    EXPECT_EQ(t.line(0), QStringLiteral("x"));
                    EXPECT_EQ(t.emulator.cursorCell(), QPoint(1, 0));
                }},
            HostileCase{
                // Rows leave at the bottom when the cursor is at the top: its line stays.
                "shrinking_keeps_the_cursor_line",
                {lines(24), hex("1b5b48"), Resize{80, 7}, hex("78")},
                [](Terminal &t) {
                    EXPECT_EQ(t.line(0), QStringLiteral("xine 2"));
                    EXPECT_EQ(t.line(6), QStringLiteral("line 8"));
                }},
            HostileCase{
                "c1_control_in_insert_mode",
                {hex("1b5b3468c29861"), Resize{1, 1}, hex("62")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral("b")); }},
            HostileCase{
                "word_selection_anchor_past_a_narrower_screen",
                {Resize{160, 24}, QByteArray(160, 'w'), DoubleClick{150, 0}, Resize{50, 24}, DragTo{10, 1}},
                [](Terminal &t) { EXPECT_TRUE(t.emulator.selection().has_value()); }},
            HostileCase{
                "saved_cursor_past_a_smaller_screen",
                {hex("0a1b5b3f3130343968"), Resize{1, 1}, hex("1b3878")},
                [](Terminal &t) {
                    EXPECT_EQ(t.emulator.cursorCell(), QPoint(0, 0));
                    EXPECT_EQ(t.line(0), QStringLiteral("x"));
                }},
            HostileCase{
                // Found by fuzzing: the held snapshot kept the old size, rows without cells.
                "resize_during_a_synchronized_update",
                {hex("6265666f72651b5b3f3230323668"), Resize{40, 10}, hex("6166746572")},
                [](Terminal &t) { EXPECT_EQ(t.line(0), QStringLiteral("before")); }},
            HostileCase{
                "cursor_saved_by_mode_1048_past_a_smaller_screen",
                {hex("1b5b32303b3630481b5b3f3130343868"), Resize{10, 5}, hex("1b5b3f313034386c78")},
                [](Terminal &t) { EXPECT_EQ(t.line(4), QStringLiteral("         x")); }}),
        testing::Bool()),
    [](const testing::TestParamInfo<HostileOutput::ParamType> &info) {
        // Both runs of a case share its name; the suffix keeps the test names distinct, as
        // GoogleTest requires.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_bytewise" : "");
    });

// Sequences with absurd parameters still mean what they meant.
TEST(HostileOutputMeaning, EndlessParametersAreReadAsTheLargestNumber)
{
    Terminal terminal;
    // However large the nines are read, the move right stops at the last column: the x is in
    // column 79, after 79 blanks.
    terminal.emulator.feed("\x1b[" + QByteArray(100000, '9') + "Cx");
    EXPECT_EQ(terminal.line(0), QString(79, QLatin1Char(' ')) + QLatin1Char('x'));
    terminal.emulator.feed("\x1b[?" + QByteArray(100, '0') + "2004h");
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::bracketedPasteMode), true);
}

TEST(HostileOutputMeaning, StringsOtherThanStatusRequestsAreDropped)
{
    Terminal terminal;
    // The letters a to e stand outside the strings, whose content must not show. The first two
    // strings end in ESC \, the third is cancelled by 0x18, and the fourth is cut by the ESC of a
    // colour sequence. The literal is split after \x18 because d would be read as one more hex
    // digit.
    terminal.emulator.feed("a\x1bPq#0;2;0;0;0#1!14~\x1b\\b\x1b_apc\xff\x1b\\c\x1bX\x18" "d\x1b^pm\x1b[31me");
    EXPECT_EQ(terminal.line(0), QStringLiteral("abcde"));
    EXPECT_TRUE(terminal.replies.isEmpty());
}

} // namespace
