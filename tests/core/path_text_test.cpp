// File names carried in a QString without losing bytes that are not UTF-8.
#include "core/PathText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(PathText, EveryNameComesBackAsItsBytesAndIsShownWithReplacementCharacters)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool holdsBytes;
        QString shown;
    };
    // Each byte that is not part of valid UTF-8 is shown as one replacement character: "\xe2\x82z"
    // gives two and then the z. A replacement character that was really in the name is valid
    // UTF-8, so it must not count as a held byte.
    const Case cases[] = {
        {"UTF-8", "/work/caf\xc3\xa9 \xf0\x9f\x98\x80", false, QString::fromUtf8("/work/caf\xc3\xa9 \xf0\x9f\x98\x80")},
        {"a replacement character of its own", "\xef\xbf\xbd", false, QStringLiteral("\uFFFD")},
        {"Latin-1", "/work/caf\xe9", true, QStringLiteral("/work/caf\uFFFD")},
        {"a cut character", "a\xc3", true, QStringLiteral("a\uFFFD")},
        {"a lead byte before ASCII", "\xe2\x82z", true, QStringLiteral("\uFFFD\uFFFDz")},
        {"an overlong slash", "\xc0\xaf", true, QStringLiteral("\uFFFD\uFFFD")},
        {"a surrogate written as UTF-8", "\xed\xb3\xa9", true, QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", true, QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"a continuation byte alone, then UTF-8", "\x80\xc3\xa9", true, QStringLiteral("\uFFFD\u00E9")},
        {"empty", "", false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One decoded text serves all three checks: it must give back the exact bytes, tell
        // whether it carries any that are not UTF-8, and have a form fit for display.
        const QString text = PathText::decoded(c.bytes);
        EXPECT_EQ(PathText::encoded(text), c.bytes);
        EXPECT_EQ(PathText::holdsBytes(text), c.holdsBytes);
        EXPECT_EQ(PathText::shown(text), c.shown);
    }
    // Names that differ only in such bytes stay apart.
    EXPECT_NE(PathText::decoded("caf\xe9"), PathText::decoded("caf\xe8"));
}
