// Underline colours (SGR 58 and 59) and hyperlinks (OSC 8): what each cell keeps, on the screen
// and in the scrollback, and what the terminal reports back.
#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

namespace {

struct LinkTerminal
{
    // The grid and scrollback size can vary per test: small grids push lines out of view quickly,
    // and a small scrollback makes old lines go away.
    explicit LinkTerminal(uint16_t columns = 20, uint16_t rows = 5, uint64_t scrollback = TerminalEmulator::kScrollbackLimit)
        : emulator(columns, rows, nullptr, scrollback)
    {
        emulator.resize(columns, rows, 10, 20);
        // The callback holds this object's address, so a LinkTerminal has to stay where it was
        // built; a copy would go on adding to the first one's replies. Replies pile up in order
        // and are not cleared between feeds.
        emulator.reply = [this](const QByteArray &bytes) { replies += bytes; };
    }

    // Takes the row first, while linkAt below takes the column first. Rows count from the top of
    // the viewport, so after scrollBy row 0 is a scrollback line. Each call builds a frame anew,
    // so the cell reflects all that was fed before it.
    TerminalEmulator::Cell cell(int row, int column)
    {
        return emulator.frame(true).rows.at(static_cast<size_t>(row)).cells.at(static_cast<size_t>(column));
    }

    // Gives a null string where there is no link. QString compares null and empty as equal, so
    // tests can check for "no link" against QString().
    QString linkAt(int column, int row)
    {
        const auto link = emulator.linkAt(column, row);
        return link ? link->uri : QString();
    }

    TerminalEmulator emulator;
    QByteArray replies;
};

// Builds OSC 8 as the parameters, a semicolon, the address and the string terminator: link("u",
// "id=7") is ESC ]8;id=7;u ESC \.
QByteArray link(const QByteArray &uri, const QByteArray &params = {})
{
    return "\x1b]8;" + params + ';' + uri + "\x1b\\";
}

// An empty address closes the open link, so the end marker is the start sequence with nothing in
// it.
const QByteArray kEndLink = link({});

// ---- Underline colours ---------------------------------------------------------------------

struct UnderlineColorCase
{
    const char *name;
    QByteArray sequence;
    // Empty means that the cell has no underline colour of its own and the line follows the text's
    // colour.
    std::optional<TerminalRgb> want;
};

class UnderlineColors : public testing::TestWithParam<UnderlineColorCase>
{
};

// The underline is switched on before the case's sequence, so a case that resets everything with 0
// has to ask for 4 again, or the check of the underline kind would fail.
TEST_P(UnderlineColors, ReachTheCell)
{
    LinkTerminal terminal;
    terminal.emulator.feed("\x1b[4m" + GetParam().sequence + "x");
    const auto cell = terminal.cell(0, 0);
    EXPECT_EQ(cell.underline, GetParam().want) << GetParam().name;
    EXPECT_EQ(CellFlag::underlineKind(cell.flags), 1) << GetParam().name << ": the underline itself stays";
}

// Palette entry 1 of the default palette, and 196 of the colour cube.
constexpr TerminalRgb kRed{224, 0, 0};
// The cube starts at entry 16 and steps red by 36: 196 - 16 = 180 = 5 * 36, so red is at its
// highest level and green and blue are at zero.
constexpr TerminalRgb kCubeRed{0xff, 0, 0};

// With semicolons the colour is spread over several parameters, and the parser has to take exactly
// its own. In 1;58;5;1;31 the 5 and the second 1 belong to the colour and are not blink and bold,
// while 31 is again a rendition of its own. With colons the whole colour is one parameter, where
// rgb may have an extra slot for the colour space, here left empty.
INSTANTIATE_TEST_SUITE_P(
    Sgr, UnderlineColors,
    testing::Values(
        UnderlineColorCase{"palette with semicolons", "\x1b[58;5;1m", kRed},
        UnderlineColorCase{"palette with colons", "\x1b[58:5:196m", kCubeRed},
        UnderlineColorCase{"rgb with semicolons", "\x1b[58;2;10;20;30m", TerminalRgb{10, 20, 30}},
        UnderlineColorCase{"rgb with colons and a colour space", "\x1b[58:2::10:20:30m", TerminalRgb{10, 20, 30}},
        UnderlineColorCase{"rgb with colons and no colour space", "\x1b[58:2:10:20:30m", TerminalRgb{10, 20, 30}},
        UnderlineColorCase{"among other renditions", "\x1b[1;58;5;1;31m", kRed},
        UnderlineColorCase{"59 goes back to the text's colour", "\x1b[58;5;1m\x1b[59m", std::nullopt},
        UnderlineColorCase{"0 goes back to the text's colour", "\x1b[58;5;1m\x1b[0;4m", std::nullopt},
        UnderlineColorCase{"a colour cut short keeps none", "\x1b[58;2;10m", std::nullopt},
        UnderlineColorCase{"none by default", "", std::nullopt}),
    [](const testing::TestParamInfo<UnderlineColorCase> &info) {
        // gtest takes only letters, digits and underscores in a case name, and the names must
        // still differ once the other characters are replaced.
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(UnderlineColor, FollowsAChangedPaletteAndOtherCellsKeepTheirOwn)
{
    LinkTerminal terminal;
    // Cells a and d use palette entry 1, b has a direct colour and c has none.
    terminal.emulator.feed("\x1b[4;58;5;1ma\x1b[58;2;1;2;3mb\x1b[59mc\x1b[58;5;1md");
    // The palette changes after the cells were written. Cells a and d must show the new colour, so
    // what is kept for them has to be the palette index and not the colour it stood for at the
    // time.
    terminal.emulator.feed("\x1b]4;1;#102030\x1b\\");
    EXPECT_EQ(terminal.cell(0, 0).underline, (TerminalRgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(terminal.cell(0, 1).underline, (TerminalRgb{1, 2, 3}));
    EXPECT_EQ(terminal.cell(0, 2).underline, std::nullopt);
    EXPECT_EQ(terminal.cell(0, 3).underline, (TerminalRgb{0x10, 0x20, 0x30}));
}

TEST(UnderlineColor, SavedAndRestoredWithTheCursorAndKeptByWideGlyphs)
{
    LinkTerminal terminal;
    // ESC 7 saves the pen, SGR 0 clears it and ESC 8 brings it back before the wide glyph is
    // written. The literals are split because a hex escape takes every hex digit after it: "\x1b7"
    // would be one escape, not ESC and 7.
    terminal.emulator.feed("\x1b[4;58;5;2m\x1b" "7\x1b[0m\x1b" "8" "\xe4\xb8\xad");
    EXPECT_EQ(terminal.cell(0, 0).underline, (TerminalRgb{0, 224, 0}));
    EXPECT_EQ(terminal.cell(0, 0).width, 2);
    EXPECT_EQ(terminal.cell(0, 0).flags, CellFlag::underline(1)) << "the wide mark stays inside the cell";
    // The second column of the glyph carries the colour too, so the underline has one colour over
    // its whole width.
    EXPECT_EQ(terminal.cell(0, 1).underline, (TerminalRgb{0, 224, 0}));
}

TEST(UnderlineColor, StatusStringReportsItAndReadsBackTheSame)
{
    // The request is DCS $ q m, and the answer gives the pen in one fixed spelling whatever the
    // program wrote: 21 comes back as 4:2, and 58;2;10;20;30 as 58:2::10:20:30 with an empty
    // colour space.
    const QByteArray renditions[] = {
        "\x1b[4:3;58:5:200m",
        "\x1b[1;4;31;58;2;10;20;30m",
        "\x1b[21;58:2::0:0:0m",
    };
    const QByteArray want[] = {
        "\x1bP1$r4:3;58:5:200m\x1b\\",
        "\x1bP1$r1;4;31;58:2::10:20:30m\x1b\\",
        "\x1bP1$r4:2;58:2::0:0:0m\x1b\\",
    };
    for (size_t i = 0; i < std::size(renditions); ++i) {
        LinkTerminal first;
        first.emulator.feed(renditions[i] + "\x1bP$qm\x1b\\");
        EXPECT_EQ(first.replies, want[i]);

        // What the report says, set again on a fresh terminal, gives the same pen.
        const QByteArray reported = first.replies.mid(5, first.replies.size() - 5 - 2);
        LinkTerminal second;
        // The reported text starts after the five bytes ESC P 1 $ r and stops before the closing
        // ESC \, so it still ends in m and needs only ESC [ in front to be a rendition again.
        second.emulator.feed("\x1b[" + reported + "x\x1bP$qm\x1b\\");
        EXPECT_EQ(second.replies, first.replies);
        first.emulator.feed("x");
        EXPECT_EQ(second.cell(0, 0).underline, first.cell(0, 0).underline);
    }
}

// ---- Hyperlinks ----------------------------------------------------------------------------

TEST(Hyperlinks, CellsBetweenStartAndEndCarryTheLink)
{
    LinkTerminal terminal;
    // The link covers b, c and d in columns 1 to 3. The rendition is set and reset just before d,
    // which must not touch the link.
    terminal.emulator.feed("a" + link("https://example.com/a") + "bc\x1b[1;31m\x1b[0md" + kEndLink + "e");
    EXPECT_EQ(terminal.linkAt(0, 0), QString());
    for (int column = 1; column <= 3; ++column)
        EXPECT_EQ(terminal.linkAt(column, 0), QStringLiteral("https://example.com/a")) << "column " << column;
    EXPECT_EQ(terminal.linkAt(4, 0), QString());
    EXPECT_EQ(terminal.cell(0, 1).link, terminal.cell(0, 3).link) << "a reset of the rendition keeps the link";
    // Number 0 marks a cell without a link.
    EXPECT_EQ(terminal.cell(0, 4).link, 0u);
    // Positions outside the grid, left of column 0 or below the last row, give no link.
    EXPECT_EQ(terminal.linkAt(-1, 0), QString());
    EXPECT_EQ(terminal.linkAt(0, 99), QString());
}

TEST(Hyperlinks, AnIdJoinsPiecesAcrossLinesAndWithoutOneEachLinkStandsAlone)
{
    LinkTerminal terminal;
    // An editor draws one link split over two lines, with other text between.
    terminal.emulator.feed(link("https://example.com/long", "id=7") + "first" + kEndLink + " plain\r\n"
                           + link("https://example.com/long", "foo=bar:id=7") + "second" + kEndLink + "\r\n"
                           + link("https://example.com/long") + "third" + kEndLink
                           + link("https://example.com/long") + "fourth" + kEndLink + "\r\n"
                           + link("https://example.com/other", "id=7") + "fifth" + kEndLink);
    const uint32_t first = terminal.cell(0, 0).link;
    EXPECT_NE(first, 0u);
    // The id is found among other parameters, which colons separate: foo=bar:id=7 joins the piece
    // that had id=7 alone.
    EXPECT_EQ(terminal.cell(1, 0).link, first);
    EXPECT_NE(terminal.cell(2, 0).link, first);
    // "third" fills columns 0 to 4, so column 5 is the first cell of "fourth".
    EXPECT_NE(terminal.cell(2, 5).link, terminal.cell(2, 0).link) << "no id: two links, even to one address";
    EXPECT_NE(terminal.cell(3, 0).link, first) << "the same id for another address is another link";
    EXPECT_EQ(terminal.linkAt(0, 3), QStringLiteral("https://example.com/other"));
}

TEST(Hyperlinks, StayWithTheirCellsInTheScrollbackAndAfterAResize)
{
    LinkTerminal terminal(20, 3);
    terminal.emulator.feed(link("https://example.com/kept") + "kept" + kEndLink + "\r\n");
    for (int i = 0; i < 10; ++i)
        terminal.emulator.feed("line\r\n");
    // Eleven lines and the empty cursor line make 12 rows, of which 3 are on the screen and 9
    // above it. Going up 20 stops at the oldest line.
    terminal.emulator.scrollBy(-20);
    EXPECT_EQ(terminal.linkAt(0, 0), QStringLiteral("https://example.com/kept"));
    EXPECT_EQ(terminal.linkAt(4, 0), QString());

    // Taller: the line comes back from the scrollback onto the screen.
    terminal.emulator.scrollToBottom();
    // Twenty rows have room for all 12, so the first line is back in row 0 without any scrolling.
    terminal.emulator.resize(20, 20, 10, 20);
    EXPECT_EQ(terminal.linkAt(3, 0), QStringLiteral("https://example.com/kept"));
}

TEST(Hyperlinks, AddressesThatMakeNoLink)
{
    const QByteArray longest = "https://example.com/" + QByteArray(CellExtras::kMaxUriLength - 20, 'a');
    struct Case
    {
        const char *name;
        QByteArray uri;
        bool links;
    };
    const Case cases[] = {
        {"the longest address", longest, true},
        {"one byte longer", longest + 'a', false},
        {"far too long", QByteArray(1 << 20, 'a'), false},
        {"bytes past ASCII", "https://example.com/\xc3\xa9", false},
    };
    for (const Case &c : cases) {
        LinkTerminal terminal;
        // The new address replaces the open link whether or not it makes one.
        terminal.emulator.feed(link("https://example.com/open") + "a" + link(c.uri) + "b");
        EXPECT_EQ(terminal.linkAt(0, 0), QStringLiteral("https://example.com/open")) << c.name;
        EXPECT_EQ(terminal.linkAt(1, 0), c.links ? QString::fromLatin1(c.uri) : QString()) << c.name;
    }
}

TEST(Hyperlinks, ResetsEndTheLinkAndErasingRemovesIt)
{
    LinkTerminal terminal;
    terminal.emulator.feed(link("https://example.com/") + "ab\x1b[!pc\x1b[1;1H\x1b[K");
    EXPECT_EQ(terminal.linkAt(0, 0), QString());
    EXPECT_EQ(terminal.linkAt(2, 0), QString());
    // ESC c resets the whole terminal, so d is written at the top left with no link open. The
    // literal is split because c and d are hex digits that the escape would take in.
    terminal.emulator.feed(link("https://example.com/") + "\x1b" "cd");
    EXPECT_EQ(terminal.linkAt(0, 0), QString());
}

// ---- The table's bounds --------------------------------------------------------------------

TEST(CellExtrasTable, NumbersNoCellUsesAreTakenBackAndTheRestKeepTheirMeaning)
{
    // Far more links than the table holds, one per line, into a small scrollback: the numbers
    // of lines long gone are reused, and every line still shown names its own address.
    LinkTerminal terminal(30, 4, 64 * 1024);
    // No link has an id, so each line needs a number of its own, and 5000 more than the table
    // holds forces numbers to be used again.
    const int lines = static_cast<int>(CellExtras::kMaxLinks) + 5000;
    QByteArray output;
    for (int i = 0; i < lines; ++i) {
        const QByteArray number = QByteArray::number(i);
        output += link("https://example.com/" + number) + "\x1b[4;58;2;0;0;" + QByteArray::number(i % 256) + 'm'
                  + number + "\x1b[0m" + kEndLink + "\r\n";
        // Fed in pieces of about a mebibyte, so the whole output is never held in memory at once.
        if (output.size() > 1 << 20) {
            terminal.emulator.feed(output);
            output.clear();
        }
    }
    terminal.emulator.feed(output);
    const CellExtras &extras = terminal.emulator.cellExtras();
    EXPECT_LE(extras.linkCount(), CellExtras::kMaxLinks);
    EXPECT_LE(extras.entryCount(), CellExtras::kMaxEntries);

    const auto bar = terminal.emulator.scrollbar();
    ASSERT_TRUE(bar.has_value());
    terminal.emulator.scrollBy(-static_cast<int>(bar->total));
    int checked = 0;
    // Line by line through the viewport: the link and the underline colour match the text.
    for (int64_t row = 0; row + 1 < static_cast<int64_t>(bar->total); ++row) {
        const auto frame = terminal.emulator.frame(true);
        const auto &cells = frame.rows.at(0).cells;
        QString number;
        for (const auto &cell : cells)
            number += cell.text;
        // The text read back is the line number, from which both the address and the colour
        // expected for this row are worked out.
        number = number.trimmed();
        if (!number.isEmpty()) {
            EXPECT_EQ(terminal.linkAt(0, 0), "https://example.com/" + number);
            EXPECT_EQ(cells.at(0).underline, (TerminalRgb{0, 0, static_cast<uint8_t>(number.toInt() % 256)}));
            ++checked;
        }
        terminal.emulator.scrollBy(1);
    }
    // Guards against a loop that met only empty rows and so compared nothing.
    EXPECT_GT(checked, 50);
}

} // namespace
