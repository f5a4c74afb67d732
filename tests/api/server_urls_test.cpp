#include "api/ServerURLs.h"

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

TEST(ParseBaseURL, KeepsThePath)
{
    EXPECT_EQ(parseBaseURL(QStringLiteral("https://mirelo.app/base/path")), QUrl(QStringLiteral("https://mirelo.app/base/path")));
}

} // namespace

namespace {

// The application stops at start-up on a bad address, so the build's own must pass the rule.
TEST(ServerURLs, BuildConfiguredAddressesAreUsable)
{
    const ServerURLs urls = ServerURLs::fromBuild();
    EXPECT_EQ(urls.api.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(urls.web.host().isEmpty());
}

} // namespace
