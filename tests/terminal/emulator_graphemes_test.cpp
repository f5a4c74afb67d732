// What a reader takes for one character takes one cell (or two, when wide): emoji sequences,
// flags, skin tones, Hangul jamo and marks, however the program's output was cut into writes.
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Glyph = std::pair<QString, int>; // text, columns

// Lists the clusters shown in a row, counted from 0, with the columns each one takes. The
// zero-width second half of a wide glyph and cells without text are left out, so a gap between two
// glyphs does not show in the result.
std::vector<Glyph> glyphs(TerminalEmulator &emulator, int row)
{
    std::vector<Glyph> shown;
    const TerminalEmulator::Frame frame = emulator.frame(true);
    for (const auto &cell : frame.rows.at(static_cast<size_t>(row)).cells) {
        if (cell.width != 0 && !cell.text.isEmpty())
            shown.emplace_back(cell.text, cell.width);
    }
    return shown;
}

struct GraphemeCase
{
    const char *name;
    QString text;
    std::vector<Glyph> glyphs; // row 0, left to right
    // The sum of the widths in glyphs, as each case starts at column 0 and fits in the 20 columns:
    // the family and an x give 2 + 1 = 3.
    int cursorColumn;
};

class Graphemes : public testing::TestWithParam<GraphemeCase>
{
};

// Four pictographs held together by three joiners: 4 * 4 + 3 * 3 = 25 bytes of UTF-8, so the cut
// test sends them in 25 writes.
const QString kFamily = QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString kFrance = QStringLiteral(u"\U0001F1EB\U0001F1F7");
const QString kGermany = QStringLiteral(u"\U0001F1E9\U0001F1EA");

TEST_P(Graphemes, TakeOneCellEachWhateverTheWrites)
{
    const QByteArray bytes = GetParam().text.toUtf8();
    // Whole, then cut at every byte: a cluster goes on across writes.
    for (const qsizetype piece : {bytes.size(), qsizetype(1)}) {
        // A new terminal for each way of cutting, so that the second pass does not start from the
        // first one's cursor or open cluster.
        TerminalEmulator emulator(20, 3);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            emulator.feed(bytes.mid(at, piece));
        EXPECT_EQ(glyphs(emulator, 0), GetParam().glyphs) << "writes of " << piece;
        EXPECT_EQ(emulator.cursorCell().x(), GetParam().cursorColumn) << "writes of " << piece;
    }
}

// A cluster can change width after it was drawn. Sent byte by byte, U+231A first takes two
// columns; U+FE0E then narrows it to one and the cursor must come back, so that x ends at column
// 2. U+FE0F does the reverse to U+2764. Regional indicators pair from the left, so of three the
// last stands alone, still two columns wide.
INSTANTIATE_TEST_SUITE_P(
    Clusters, Graphemes,
    testing::Values(
        GraphemeCase{"family joined by zero width joiners", kFamily + "x", {{kFamily, 2}, {"x", 1}}, 3},
        GraphemeCase{"joiner before a letter that is no pictograph", QStringLiteral(u"\U0001F469\u200D\u4E2D"),
                     {{QStringLiteral(u"\U0001F469\u200D"), 2}, {QStringLiteral(u"\u4E2D"), 2}}, 4},
        GraphemeCase{"two flags", kFrance + kGermany, {{kFrance, 2}, {kGermany, 2}}, 4},
        GraphemeCase{"an odd regional indicator stands alone", kFrance + QStringLiteral(u"\U0001F1E9"),
                     {{kFrance, 2}, {QStringLiteral(u"\U0001F1E9"), 2}}, 4},
        GraphemeCase{"skin tone", QStringLiteral(u"\U0001F44D\U0001F3FDx"),
                     {{QStringLiteral(u"\U0001F44D\U0001F3FD"), 2}, {"x", 1}}, 3},
        GraphemeCase{"Hangul jamo make one syllable", QStringLiteral(u"\u1112\u1161\u11AB\u1100\u1161"),
                     {{QStringLiteral(u"\u1112\u1161\u11AB"), 2}, {QStringLiteral(u"\u1100\u1161"), 2}}, 4},
        GraphemeCase{"a syllable takes a final consonant", QStringLiteral(u"\uAC00\u11A8"),
                     {{QStringLiteral(u"\uAC00\u11A8"), 2}}, 2},
        GraphemeCase{"combining marks", QStringLiteral(u"e\u0301\u0323o"),
                     {{QStringLiteral(u"e\u0301\u0323"), 1}, {"o", 1}}, 2},
        GraphemeCase{"spacing mark", QStringLiteral(u"\u0915\u093E\u0916"),
                     {{QStringLiteral(u"\u0915\u093E"), 1}, {QStringLiteral(u"\u0916"), 1}}, 2},
        GraphemeCase{"prefix goes with what follows", QStringLiteral(u"\u0600\u0661\u0662"),
                     {{QStringLiteral(u"\u0600\u0661"), 1}, {QStringLiteral(u"\u0662"), 1}}, 2},
        GraphemeCase{"emoji presentation is wide", QStringLiteral(u"\u2764\uFE0Fx"),
                     {{QStringLiteral(u"\u2764\uFE0F"), 2}, {"x", 1}}, 3},
        GraphemeCase{"text presentation is narrow", QStringLiteral(u"\u231A\uFE0Ex"),
                     {{QStringLiteral(u"\u231A\uFE0E"), 1}, {"x", 1}}, 2},
        GraphemeCase{"a keycap", QStringLiteral(u"1\uFE0F\u20E3x"), {{QStringLiteral(u"1\uFE0F\u20E3"), 2}, {"x", 1}}, 3},
        GraphemeCase{"without a selector the table decides", QStringLiteral(u"\u2764\u231A"),
                     {{QStringLiteral(u"\u2764"), 1}, {QStringLiteral(u"\u231A"), 2}}, 3}),
    [](const testing::TestParamInfo<GraphemeCase> &info) {
        QString text = QString::fromLatin1(info.param.name);
        // The same rule as for any Google Test parameter name: letters, digits and underscores,
        // and no two alike.
        text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return text.toStdString();
    });

TEST(GraphemeEdges, AClusterEndsWhereTheCursorLeftIt)
{
    TerminalEmulator emulator(20, 3);
    // The cursor moves right between the two indicators, so they must not pair into a flag. Column
    // 2 stays blank between them, which glyphs does not show.
    emulator.feed(QStringLiteral(u"\U0001F1EB\x1b[C\U0001F1F7").toUtf8());
    EXPECT_EQ(glyphs(emulator, 0),
              (std::vector<Glyph>{{QStringLiteral(u"\U0001F1EB"), 2}, {QStringLiteral(u"\U0001F1F7"), 2}}));
    // The joiner would attach the next pictograph, but the new line ends the cluster, and the
    // second emoji stands alone on row 2.
    emulator.feed(QStringLiteral(u"\r\n\U0001F469\u200D\r\n\U0001F4BB").toUtf8());
    EXPECT_EQ(glyphs(emulator, 2), (std::vector<Glyph>{{QStringLiteral(u"\U0001F4BB"), 2}}));
}

TEST(GraphemeEdges, NoRoomToWidenLeavesTheGlyphNarrow)
{
    TerminalEmulator emulator(4, 2);
    // The heart takes the last of the 4 columns. The selector asks for two, so it is kept in the
    // cell's text while the width stays 1, and d wraps.
    emulator.feed(QStringLiteral(u"abc\u2764\uFE0Fd").toUtf8());
    EXPECT_EQ(glyphs(emulator, 0), (std::vector<Glyph>{{"a", 1}, {"b", 1}, {"c", 1}, {QStringLiteral(u"\u2764\uFE0F"), 1}}));
    EXPECT_EQ(glyphs(emulator, 1), (std::vector<Glyph>{{"d", 1}}));
}

TEST(GraphemeEdges, WideningCoversTheCellAfterAndWaitsAtTheEdge)
{
    TerminalEmulator emulator(4, 2);
    // Puts the cursor on c. The heart replaces c, and when the selector widens it, it covers d as
    // well. The glyph now reaches the edge, so the next one, x, goes to row 1.
    emulator.feed("abcd\r\x1b[2C");
    emulator.feed(QStringLiteral(u"\u2764\uFE0F").toUtf8());
    EXPECT_EQ(glyphs(emulator, 0), (std::vector<Glyph>{{"a", 1}, {"b", 1}, {QStringLiteral(u"\u2764\uFE0F"), 2}}));
    emulator.feed("x");
    EXPECT_EQ(glyphs(emulator, 1), (std::vector<Glyph>{{"x", 1}}));
}

TEST(GraphemeSelection, CopyingTakesWholeClusters)
{
    TerminalEmulator emulator(20, 3);
    // The columns are a at 0, the family at 1 and 2, the flag at 3 and 4, the accented e at 5 and
    // b at 6.
    emulator.feed((QStringLiteral(u"a") + kFamily + kFrance + QStringLiteral(u"e\u0301b")).toUtf8());
    const auto cell = [&emulator](int column) { return emulator.gridReference(column, 0); };
    EXPECT_EQ(emulator.copyText(TerminalSelection{cell(0), cell(19)}),
              QStringLiteral(u"a") + kFamily + kFrance + QStringLiteral(u"e\u0301b"));
    // Both ends of a selection are included, so one cell is enough to copy the whole family, all
    // 11 UTF-16 units of it.
    EXPECT_EQ(emulator.copyText(TerminalSelection{cell(1), cell(1)}), kFamily);
    EXPECT_EQ(emulator.copyText(TerminalSelection{cell(3), cell(5)}), kFrance + QStringLiteral(u"e\u0301"));
}

} // namespace
