// Bounding a text by its UTF-8 size without splitting a character.
#include "core/Utf8Prefix.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(Utf8Prefix, KeepsTheLongestRunOfWholeCharactersThatFits)
{
    const QString accented = QStringLiteral("e\u0301");   // e and a combining accent: one character, 3 bytes
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 18 bytes
    struct Case {
        const char *name;
        QString text;
        // Counted in UTF-8 bytes, whereas QString's own size counts UTF-16 units.
        qsizetype limit;
        QString kept;
    };
    // In the accent case the text takes 1 + 3 = 4 bytes. A limit of 3 has room for "a" and the
    // bare "e", but the accent would be lost, so the whole character goes. In the family case "x"
    // leaves 17 of 18 bytes, one too few.
    const Case cases[] = {
        {"fits", QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {"cut between letters", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"a two-byte letter across the limit", QStringLiteral("a\u00e9"), 2, QStringLiteral("a")},
        {"an accent stays with its letter", QStringLiteral("a") + accented, 3, QStringLiteral("a")},
        {"an emoji family stays whole", QStringLiteral("x") + family + QStringLiteral("y"), 18, QStringLiteral("x")},
        {"nothing fits", QStringLiteral("\u00e9"), 1, QString()},
        {"no room at all", QStringLiteral("abc"), 0, QString()},
        {"a long text cut before an accent just past the limit", QStringLiteral("abcd\u0301") + QString(5000, u'x'), 4,
         QStringLiteral("abc")},
        {"a long text cut between letters", QString(5000, u'x'), 1024, QString(1024, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QString compares a null and an empty string as equal, so the cases that keep nothing
        // accept either.
        EXPECT_EQ(utf8Prefix(c.text, c.limit), c.kept);
    }
}
