/*
 * Checks the parsers that turn raw bytes into addresses: one for a single link, and one for the
 * message that hands over several, one to a line up to an empty line. decode() returns nothing
 * until the empty line has come, and a list, possibly empty, after it, so a reader can tell an
 * unfinished message from one without links.
 */
#include "app/HandOffMessage.h"
#include "app/MireloLink.h"

#include <gtest/gtest.h>

namespace {

TEST(MireloLink, AcceptsOnlyValidUtf8MireloURLs)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool valid;
    };
    // The NUL case gives its length, 13 + 1 + 1 = 15, because the array would otherwise end at the
    // NUL. C0 AF is an overlong form of the slash, which strict UTF-8 forbids. The last case is
    // over the limit by its prefix, 14 bytes.
    const Case cases[] = {
        {"sign-in callback", "mirelo://auth/callback?code=abc&state=xyz", true},
        {"connect flow", "mirelo://connections/done?flow=1", true},
        {"non-ASCII text", "mirelo://auth/callback?state=\xc3\xa9t\xc3\xa9", true},
        {"not UTF-8", "mirelo:\xff\xfe", false},
        {"overlong UTF-8", "mirelo://auth/\xc0\xaf", false},
        {"another scheme", "https://evil.example/not-ours", false},
        // A scheme is case-insensitive: the desktop hands such an address over as Mirelo's own.
        {"scheme in capitals", "MIRELO://auth/callback?code=abc", true},
        {"scheme in mixed case", "MiReLo://connections/callback?provider=github", true},
        {"a longer scheme", "mirelox://auth/callback", false},
        {"a space", "mirelo://auth/callback?code=a b", false},
        {"a control character", "mirelo://auth/callback?code=\x01", false},
        {"a NUL byte", QByteArray("mirelo://auth\0x", 15), false},
        {"bad percent escape", "mirelo://auth/%zz", false},
        {"too long", "mirelo://auth/" + QByteArray(maxMireloLinkSize, 'a'), false},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> link = parseMireloLink(c.bytes);
        EXPECT_EQ(link.has_value(), c.valid) << c.name;
        if (link) {
            EXPECT_EQ(link->scheme(), QStringLiteral("mirelo")) << c.name;
        }
    }
}

TEST(HandOffMessage, CarriesAddressesUpToTheEmptyLine)
{
    const QList<QUrl> links{QUrl(QStringLiteral("mirelo://auth/callback?code=1")),
                            QUrl(QStringLiteral("mirelo://connections/done"))};
    EXPECT_EQ(HandOffMessage::decode(HandOffMessage::encode(links)), links);
    EXPECT_EQ(HandOffMessage::decode(HandOffMessage::encode({})), QList<QUrl>());

    struct Case
    {
        const char *name;
        QByteArray received;
        std::optional<QList<QUrl>> want;
    };
    const QUrl callback(QStringLiteral("mirelo://auth/callback?code=1"));
    // A broken line costs only itself, not the message. An empty first line already ends the
    // message, so the address after it is ignored.
    const Case cases[] = {
        {"nothing yet", "", std::nullopt},
        {"no empty line yet", "mirelo://auth/callback?code=1\n", std::nullopt},
        {"line cut short", "mirelo://auth/call", std::nullopt},
        {"foreign and broken lines left out",
         "https://evil.example/\nmirelo:\xff\xfe\nmirelo://auth/callback?code=1\n\n", QList<QUrl>{callback}},
        {"only the first message counts", "\nmirelo://auth/callback?code=1\n\n", QList<QUrl>()},
        {"empty lines ask once", QByteArray(64 * 1024, '\n'), QList<QUrl>()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HandOffMessage::decode(c.received), c.want) << c.name;

    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "mirelo://auth/callback?code=" + QByteArray::number(i) + '\n';
    // Each line ends in one newline, so the one added here makes the empty line. Of the codes 0 to
    // 99 the first 16 are kept, which makes 15 the last.
    const std::optional<QList<QUrl>> bounded = HandOffMessage::decode(many + '\n');
    ASSERT_TRUE(bounded.has_value());
    ASSERT_EQ(bounded->size(), HandOffMessage::maxLinks);
    EXPECT_EQ(bounded->last(), QUrl(QStringLiteral("mirelo://auth/callback?code=15")));
}

} // namespace
