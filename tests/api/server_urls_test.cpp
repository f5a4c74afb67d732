/*
 * Checks which server addresses the client accepts, first one at a time through parseBaseURL, then
 * as the API and web pair through checkServerURLs, and last the pair built into this program. A
 * single address gives an optional QUrl. The pair gives either both URLs or a sentence that names
 * the setting at fault.
 */
#include "api/ServerURLs.h"
#include "core/BuildConfig.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseBaseURL, RequiresHttpsWrittenInLowerCaseAndAHost)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"https://api.mirelo.app", true},
        {"https://api.mirelo.app/v2/", true},
        {"https://127.0.0.1:8443", true},
        {"", false},
        {"not a url", false},
        {"http://api.mirelo.app", false},
        {"HTTPS://api.mirelo.app", false},
        {"Https://api.mirelo.app", false},
        {"https:///path-only", false},
        {"https:api.mirelo.app", false},
        {"https://exa mple.com", false},
        {" https://api.mirelo.app", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseBaseURL(QString::fromUtf8(c.text)).has_value(), c.valid) << c.text;
}

TEST(ParseBaseURL, PlainHttpOnlyToTheLoopbackAddressAndOnlyWhenAllowed)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8765/rpc", true},
        {"http://127.0.0.1/web/", true},
        {"https://api.mirelo.app", true},
        {"http://localhost:8765", false},
        {"http://127.0.0.2:8765", false},
        {"http://127.0.0.1.example.com", false},
        {"http://user@127.0.0.1.evil:80", false},
        {"http://[::1]:8765", false},
        {"HTTP://127.0.0.1", false},
        {"http://api.mirelo.app", false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(parseBaseURL(text, LoopbackHttp::allowed).has_value(), c.valid) << c.text;
        // Without the extra argument plain http must fail even for loopback. The https row is left
        // out because it is valid either way.
        if (text.startsWith(QLatin1StringView("http:"))) {
            EXPECT_FALSE(parseBaseURL(text).has_value()) << c.text;
        }
    }
}

TEST(ParseBaseURL, KeepsThePath)
{
    // An empty optional is unequal to a QUrl, so this also fails if the address is refused.
    EXPECT_EQ(parseBaseURL(QStringLiteral("https://mirelo.app/base/path")), QUrl(QStringLiteral("https://mirelo.app/base/path")));
}

TEST(CheckServerURLs, NamesTheSettingThatIsWrong)
{
    struct Case
    {
        const char *name;
        const char *api;
        const char *web;
        const char *wantNamed; // nullptr: both are usable
    };
    const Case cases[] = {
        {"both usable", "https://api.example", "https://example/base", nullptr},
        {"api over http", "http://Insecure.example", "https://example", "MIRELO_API_URL is \"http://Insecure.example\""},
        {"web not a URL", "https://api.example", "notaurl", "MIRELO_WEB_URL is \"notaurl\""},
        {"web without a host", "https://api.example", "https:///path", "MIRELO_WEB_URL"},
        {"both wrong names the first", "", "notaurl", "MIRELO_API_URL is \"\""},
    };
    for (const Case &c : cases) {
        const std::expected<ServerURLs, QString> urls = checkServerURLs(QString::fromUtf8(c.api), QString::fromUtf8(c.web));
        // ASSERT guards the accesses after it, since reading the URLs of a failed result, or the
        // error of a good one, is undefined. It also ends the test, so later rows don't run.
        if (!c.wantNamed) {
            ASSERT_TRUE(urls.has_value()) << c.name;
            EXPECT_EQ(urls->api, QUrl(QString::fromUtf8(c.api))) << c.name;
            EXPECT_EQ(urls->web, QUrl(QString::fromUtf8(c.web))) << c.name;
            continue;
        }
        ASSERT_FALSE(urls.has_value()) << c.name;
        EXPECT_TRUE(urls.error().startsWith(QStringLiteral("Mirelo was built with an unusable server address"))) << c.name;
        // The capital in "Insecure" shows that the message quotes the text as given, because QUrl
        // would have put the host in lower case.
        EXPECT_TRUE(urls.error().contains(QString::fromUtf8(c.wantNamed))) << c.name << ": " << urls.error().toStdString();
    }
}

// The application stops at start-up on a bad address, so the build's own must pass the rule.
TEST(CheckServerURLs, BuildConfiguredAddressesAreUsable)
{
    const std::expected<ServerURLs, QString> urls = checkBuildServerURLs();
    ASSERT_TRUE(urls.has_value()) << urls.error().toStdString();
    // A scheme other than https is accepted in a build for tests alone, and there just for the
    // loopback address.
    if (urls->api.scheme() != QStringLiteral("https")) {
        EXPECT_TRUE(BuildConfig::loopbackHttpForTests);
        EXPECT_EQ(urls->api.host(), QStringLiteral("127.0.0.1"));
    }
    EXPECT_FALSE(urls->web.host().isEmpty());
    EXPECT_EQ(ServerURLs::fromBuild().api, urls->api);
}

} // namespace
