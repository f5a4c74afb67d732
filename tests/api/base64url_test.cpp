/*
 * Checks decodeBase64URL against a table of texts, each with the bytes it must give or with no
 * value where the text must be refused.
 */
#include "api/Base64URL.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct Base64Case
{
    const char *name;
    QString text;
    std::optional<QByteArray> want;
};

// A single character past a group of four is refused because its 6 bits cannot fill a byte: QUJDR
// is ABC with one character left over.
TEST(DecodeBase64URL, AcceptsBothAlphabetsPaddedOrNot)
{
    // The bytes fb ff bf split into the 6-bit values 62, 63, 62, 63, which read -_-_ or +/+/.
    const QByteArray awkward("\xfb\xff\xbf", 3); // uses both characters that differ between the alphabets
    const Base64Case cases[] = {
        {"empty text", QString(), QByteArray()},
        {"unpadded", QStringLiteral("QQ"), QByteArray("A")},
        {"padded", QStringLiteral("QQ=="), QByteArray("A")},
        {"partly padded", QStringLiteral("QQ="), QByteArray("A")},
        {"two bytes", QStringLiteral("QUI"), QByteArray("AB")},
        {"url alphabet", QStringLiteral("-_-_"), awkward},
        {"standard alphabet", QStringLiteral("+/+/"), awkward},
        {"longer", QStringLiteral("eyJhIjoxfQ"), QByteArray("{\"a\":1}")},
        {"one character over a group", QStringLiteral("QUJDR"), std::nullopt},
        {"three padding characters", QStringLiteral("Q==="), std::nullopt},
        {"padding inside", QStringLiteral("QQ==QQ=="), std::nullopt},
        {"line break", QStringLiteral("QU\nI"), std::nullopt},
        {"space", QStringLiteral("QU I"), std::nullopt},
        {"outside the alphabet", QStringLiteral("QU*I"), std::nullopt},
        {"non-ASCII", QStringLiteral("QUé"), std::nullopt},
    };
    for (const Base64Case &c : cases)
        EXPECT_EQ(decodeBase64URL(c.text), c.want) << c.name;
}

} // namespace
