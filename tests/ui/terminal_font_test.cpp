/*
 * Checks that the terminal's four faces are fixed-pitch fonts of one family and size, and that a
 * palette counts as dark when its text is lighter than its window.
 */
#include "ui/Appearance.h"
#include "ui/MireloFont.h"

#include <QFontInfo>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using MireloFont::TerminalFace;

TEST(TerminalFont, FixedPitchFacesAtSixteenPixels)
{
    struct Case
    {
        TerminalFace face;
        bool bold;
        bool italic;
    };
    const Case cases[] = {
        {TerminalFace::Regular, false, false},
        {TerminalFace::Bold, true, false},
        {TerminalFace::Italic, false, true},
        {TerminalFace::BoldItalic, true, true},
    };
    for (const Case &expected : cases) {
        const QFont font = MireloFont::terminal(expected.face);
        // QFontInfo describes the font that was really matched, not the one asked for, so a
        // substitute without the wanted pitch, weight or slant is noticed.
        const QFontInfo info(font);
        EXPECT_EQ(font.pixelSize(), 16);
        EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
        EXPECT_EQ(info.bold(), expected.bold);
        EXPECT_EQ(info.italic(), expected.italic);
    }
    EXPECT_EQ(MireloFont::terminal(TerminalFace::Regular).family(),
              MireloFont::terminal(TerminalFace::BoldItalic).family());
}

TEST(Appearance, DarkWhenTextIsLighterThanTheWindow)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    EXPECT_FALSE(isDarkAppearance(light));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    // Text at 0xdd on a window at 0x1e is the lighter of the two, hence dark; black on white above
    // is the opposite case.
    dark.setColor(QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd));
    EXPECT_TRUE(isDarkAppearance(dark));
}

} // namespace
