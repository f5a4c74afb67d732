/*
 * Checks the rewriting of font tables on small made-up font files, then the fonts that MireloFont
 * hands out from the bundled faces. The table tests build a file with fontWithTables, pass it
 * through a rewrite and read numbers back with fieldOf, both relying on tables being stored in the
 * order given. The MireloFont tests share one process-wide cache of mono fonts, so they count its
 * growth and not its size.
 */
#include "ui/FontTables.h"
#include "ui/MireloFont.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A font file with just a table directory and the named tables, each `length` bytes of zeros.
QByteArray fontWithTables(const std::vector<std::pair<QByteArray, quint32>> &tables)
{
    // A 12-byte header and 16 bytes per record, then the tables without padding. With tables of
    // 96, 8 and 36 bytes the directory ends at 60, and the tables start at 60, 156 and 164 in a
    // file of 200.
    QByteArray font(12 + 16 * qsizetype(tables.size()), '\0');
    qToBigEndian<quint16>(quint16(tables.size()), reinterpret_cast<uchar *>(font.data()) + 4);
    for (size_t i = 0; i < tables.size(); ++i) {
        // Taken anew in each turn, because the append below can move the array's memory.
        auto *record = reinterpret_cast<uchar *>(font.data()) + 12 + 16 * i;
        memcpy(record, tables[i].first.constData(), 4);
        // The size before the append is where this table will start. The checksum at byte 4 of the
        // record stays zero.
        qToBigEndian<quint32>(quint32(font.size()), record + 8);
        qToBigEndian<quint32>(tables[i].second, record + 12);
        font.append(QByteArray(tables[i].second, '\0'));
    }
    return font;
}

qint16 fieldOf(const QByteArray &font, int tableIndex, int offset)
{
    const auto *bytes = reinterpret_cast<const uchar *>(font.constData());
    // The table's start is read from its directory record, so `offset` counts from the start of
    // the table and not of the file.
    const quint32 table = qFromBigEndian<quint32>(bytes + 12 + 16 * tableIndex + 8);
    return qFromBigEndian<qint16>(bytes + table + offset);
}

TEST(FontTables, RewritesTheVerticalMetricsOfBothTables)
{
    const QByteArray font = fontWithTables({{"OS/2", 96}, {"glyf", 8}, {"hhea", 36}});
    const std::optional<QByteArray> rewritten = rewriteMetrics(font, 970, 230);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->size(), font.size());
    // In hhea, ascender, descender and line gap stand at 4, 6 and 8, and the descender is
    // negative. OS/2 has the typographic pair at 68 and 70 with the same signs, but its Windows
    // descent at 76 is a positive distance.
    EXPECT_EQ(fieldOf(*rewritten, 2, 4), 970);
    EXPECT_EQ(fieldOf(*rewritten, 2, 6), -230);
    EXPECT_EQ(fieldOf(*rewritten, 2, 8), 0);
    EXPECT_EQ(fieldOf(*rewritten, 0, 68), 970);
    EXPECT_EQ(fieldOf(*rewritten, 0, 70), -230);
    EXPECT_EQ(fieldOf(*rewritten, 0, 74), 970);
    EXPECT_EQ(fieldOf(*rewritten, 0, 76), 230);
    // The other table is untouched.
    EXPECT_EQ(rewritten->mid(rewritten->size() - 36 - 8, 8), QByteArray(8, '\0'));
}

TEST(FontTables, AMissingTableKeepsTheOtherRewrite)
{
    const std::optional<QByteArray> onlyHhea = rewriteMetrics(fontWithTables({{"hhea", 36}}), 970, 230);
    ASSERT_TRUE(onlyHhea);
    EXPECT_EQ(fieldOf(*onlyHhea, 0, 4), 970);
    // With neither table present the font comes back unchanged, which differs from the empty
    // result for a damaged file.
    const QByteArray neither = fontWithTables({{"glyf", 40}});
    EXPECT_EQ(rewriteMetrics(neither, 970, 230), neither);
}

TEST(FontTables, RefusesOffsetsBeyondTheEndOfTheFile)
{
    struct Case
    {
        const char *name;
        QByteArray font;
    };
    // The last field written, at 76, ends at byte 78, so a table of 70 bytes can't hold it.
    QByteArray shortOs2 = fontWithTables({{"OS/2", 70}});
    QByteArray directoryCut = fontWithTables({{"hhea", 36}, {"OS/2", 96}}).left(20);
    QByteArray offsetOutside = fontWithTables({{"hhea", 36}});
    // Added in 32 bits, this offset plus the length 36 wraps round to 20, which would look like a
    // place inside the 64-byte file. The bounds check must not be fooled by that.
    qToBigEndian<quint32>(0xFFFFFFF0u, reinterpret_cast<uchar *>(offsetOutside.data()) + 12 + 8);
    QByteArray countTooLarge = fontWithTables({{"hhea", 36}});
    qToBigEndian<quint16>(0xFFFF, reinterpret_cast<uchar *>(countTooLarge.data()) + 4);
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"header cut short", QByteArray(6, '\0')},
        {"table directory cut short", directoryCut},
        {"more records than the file holds", countTooLarge},
        {"table offset outside the file", offsetOutside},
        {"OS/2 too short for its fields", shortOs2},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(rewriteMetrics(c.font, 970, 230)) << c.name;
    EXPECT_FALSE(withoutSubstitutions(directoryCut));
    EXPECT_FALSE(withFamilyRenamed(countTooLarge, "Mono", "Code"));
    QByteArray nameOutside = fontWithTables({{"name", 36}});
    // Here the offset is valid but the length of 1000 runs past the end.
    qToBigEndian<quint32>(1000u, reinterpret_cast<uchar *>(nameOutside.data()) + 12 + 12);
    EXPECT_FALSE(withFamilyRenamed(nameOutside, "Mono", "Code"));
}

TEST(MireloFont, BundledFacesAreLoaded)
{
    EXPECT_TRUE(MireloFont::hasInter());
    EXPECT_EQ(QFontInfo(MireloFont::ui(13)).family(), "Inter");
    EXPECT_TRUE(MireloFont::hasBundledMono());
    // QFontInfo tells which font was really matched, so a substitute for a face that failed to
    // load shows up here.
    const QFontInfo mono(MireloFont::mono(13));
    EXPECT_EQ(mono.family(), "MireloCodeMono");
    EXPECT_TRUE(mono.fixedPitch());
    EXPECT_EQ(QFontInfo(MireloFont::mono(13, QFont::Bold)).weight(), 700);
}

TEST(MireloFont, MonoLinesAreExactlyTheirRewrittenHeightWithNoGap)
{
    // At 20 pixels, 0.97 and 0.23 of the size give 19.4 and 4.6, a line of 24 in all. The
    // tolerance of 0.5 leaves room for rounding to whole pixels.
    const QFontMetricsF metrics(MireloFont::mono(20));
    EXPECT_NEAR(metrics.ascent(), 19.4, 0.5);
    EXPECT_NEAR(metrics.descent(), 4.6, 0.5);
    EXPECT_NEAR(metrics.leading(), 0, 0.01);
}

TEST(MireloFont, MonoShowsEveryCharacterWithoutLigatures)
{
    const QFont font = MireloFont::mono(13);
    // Shapes the text and returns its glyph numbers. A line has to be created between beginLayout
    // and endLayout, or there would be no glyph runs to read.
    auto glyphs = [&](const QString &text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> indexes;
        for (const QGlyphRun &run : layout.glyphRuns())
            indexes += run.glyphIndexes();
        return indexes;
    };
    for (const QString &pair : {QStringLiteral("->"), QStringLiteral("!="), QStringLiteral("=>"), QStringLiteral("www")}) {
        // A ligature or a contextual form would give other glyph numbers for the pair than for its
        // characters shaped one by one.
        QList<quint32> separate;
        for (QChar c : pair)
            separate += glyphs(QString(c));
        EXPECT_EQ(glyphs(pair), separate) << pair.toStdString();
    }
}

TEST(MireloFont, MonoFontsAreMadeOncePerSizeAndWeightNumber)
{
    // Other tests may already have filled the cache, so growth is counted from here.
    const int before = MireloFont::monoCacheSize();
    const QFont light = MireloFont::mono(31, QFont::Light);
    const QFont regular = MireloFont::mono(31, QFont::Normal);
    const QFont heavy = MireloFont::mono(31, QFont::Black);
    EXPECT_EQ(light, regular);
    EXPECT_EQ(heavy, regular);
    EXPECT_EQ(MireloFont::monoCacheSize(), before + 1);
    // 30.5 also rounds to 31 pixels but gets an entry of its own, so the cache goes by the size
    // asked for. The two zeros below differ in sign and must share one entry.
    MireloFont::mono(30.5);
    EXPECT_EQ(MireloFont::monoCacheSize(), before + 2);
    MireloFont::mono(-0.0);
    MireloFont::mono(0.0);
    EXPECT_EQ(MireloFont::monoCacheSize(), before + 3);
}

TEST(MireloFont, SizesAndLineSpacing)
{
    EXPECT_EQ(MireloFont::regular13().pixelSize(), 13);
    EXPECT_EQ(MireloFont::semibold22().weight(), QFont::DemiBold);
    // Fractional sizes round halves up, the same way everywhere.
    EXPECT_EQ(MireloFont::ui(12.5).pixelSize(), 13);
    // Rounding halves to even would give 6 here, so this tells the two ways apart.
    EXPECT_EQ(MireloFont::ui(6.5).pixelSize(), 7);
    EXPECT_EQ(MireloFont::mono(12.4).pixelSize(), 12);
    EXPECT_GE(MireloFont::lineSpacing13(), 0);
    // A line height of 1 is less than the font needs by itself; the extra spacing stops at 0 and
    // does not turn negative.
    EXPECT_EQ(MireloFont::lineSpacing(13, 1), 0);
    EXPECT_NEAR(MireloFont::lineSpacing14() + QFontMetricsF(MireloFont::ui(14)).lineSpacing(), 22, 0.01);
}

} // namespace
