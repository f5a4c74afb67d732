/*
 * Checks which outside addresses may be opened, once through the yes-or-no question on a parsed
 * URL and once through the function that takes plain text and answers with a URL, empty when
 * refused.
 */
#include "core/ExternalUrl.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(ExternalUrl, OnlyWebAddressesWithAHostOpen)
{
    struct Case {
        const char *text;
        bool openable;
    };
    const Case cases[] = {
        {"https://github.com/acme/repo/pull/1", true},
        {"http://example.com", true},
        {"HTTPS://example.com/x", true},
        {"https://", false},
        {"https:///path-only", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mirelo://auth/callback", false},
        {"ftp://example.com/file", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isOpenableExternalUrl(QUrl(QString::fromUtf8(c.text), QUrl::StrictMode)), c.openable) << c.text;
}

TEST(ExternalUrl, RefusedAddressesGiveNoAddressToOpen)
{
    EXPECT_TRUE(openableExternalUrl(QStringLiteral("file:///etc/passwd")).isEmpty());
    EXPECT_TRUE(openableExternalUrl(QStringLiteral("not a url")).isEmpty());
    EXPECT_EQ(openableExternalUrl(QStringLiteral(" https://example.com/a ")), QUrl(QStringLiteral("https://example.com/a")));
}
