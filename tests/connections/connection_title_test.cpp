/*
 * Checks how connections, providers and callback addresses are turned into titles, names and
 * values. Each test walks a table whose rows build their own input, so the rows can stand in any
 * order. connectionTitle() is tried with separate parts and with a whole connection, where an
 * Atlassian account is first shortened as siteName() does it. The FlowRules helpers name a
 * provider's vendor and items and read the first matching query item of a callback.
 */
#include "connections/ConnectionTitle.h"
#include "connections/FlowStep.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// The title is the provider's name and the label, or the account when trimming leaves the label
// empty. Only spaces and tabs are trimmed, so a lone line break counts as a label. A knowledge
// source with a label drops the provider's name: " Handbook " gives "Handbook", while "Support" on
// Jira gives "Jira Support". With neither label nor account the separating space stays, as in
// "Slack ".
TEST(ConnectionTitleTest, NamesAConnectionByItsLabelOrAccount)
{
    const struct Case {
        const char *name;
        v1::Provider provider;
        QString label;
        QString account;
        QString want;
    } cases[] = {
        {"work label", v1::PROVIDER_JIRA, QStringLiteral("Support"), QStringLiteral("acme"), QStringLiteral("Jira Support")},
        {"label trimmed of spaces and tabs", v1::PROVIDER_LINEAR, QStringLiteral(" \tCore\t "), QStringLiteral("acme"),
         QStringLiteral("Linear Core")},
        {"blank label gives the account", v1::PROVIDER_JIRA, QStringLiteral(" \t "), QStringLiteral("acme"),
         QStringLiteral("Jira acme")},
        {"line breaks are not blank", v1::PROVIDER_JIRA, QStringLiteral("\n"), QStringLiteral("acme"),
         QStringLiteral("Jira \n")},
        {"knowledge label alone", v1::PROVIDER_CONFLUENCE, QStringLiteral(" Handbook "), QStringLiteral("acme"),
         QStringLiteral("Handbook")},
        {"knowledge without label", v1::PROVIDER_NOTION, QString(), QStringLiteral("Acme HQ"),
         QStringLiteral("Notion Acme HQ")},
        {"code host", v1::PROVIDER_GITHUB, QString(), QStringLiteral("acme-org"), QStringLiteral("GitHub acme-org")},
        {"unknown provider", static_cast<v1::Provider>(42), QString(), QStringLiteral("x"), QStringLiteral("Provider x")},
        {"nothing at all", v1::PROVIDER_SLACK, QString(), QString(), QStringLiteral("Slack ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionTitle(c.provider, c.label, c.account), c.want) << c.name;
}

// For Jira and Confluence the account is cut at its dots and the first piece that is not empty
// wins, so ".wiki.example.com" gives "wiki". "..." has no such piece and comes back whole. GitHub
// and Linear keep their account as it is: "acme.io" stays "acme.io".
TEST(ConnectionTitleTest, AtlassianSitesAreNamedByTheFirstPieceOfTheirHost)
{
    const struct Case {
        v1::Provider provider;
        const char *account;
        QString wantSite;
    } cases[] = {
        {v1::PROVIDER_JIRA, "acme.atlassian.net", QStringLiteral("acme")},
        {v1::PROVIDER_CONFLUENCE, ".wiki.example.com", QStringLiteral("wiki")},
        {v1::PROVIDER_JIRA, "...", QStringLiteral("...")},
        {v1::PROVIDER_JIRA, "", QString()},
        {v1::PROVIDER_GITHUB, "acme.io", QStringLiteral("acme.io")},
        {v1::PROVIDER_LINEAR, "acme.team", QStringLiteral("acme.team")},
    };
    for (const Case &c : cases) {
        v1::Connection connection;
        connection.set_provider(c.provider);
        connection.set_account(c.account);
        // A null QString equals an empty one, so the row with no account accepts either.
        EXPECT_EQ(siteName(connection), c.wantSite) << c.account;
    }

    v1::Connection jira;
    jira.set_provider(v1::PROVIDER_JIRA);
    jira.set_account("acme.atlassian.net");
    EXPECT_EQ(connectionTitle(jira), QStringLiteral("Jira acme"));
    jira.set_label("Support");
    EXPECT_EQ(connectionTitle(jira), QStringLiteral("Jira Support"));
}

// Unknown numbers are named like the unspecified provider, except where the sign-in page is Atlassian's.
TEST(ConnectionTitleTest, ProvidersNameTheirSignInPageAndWhatTheyHold)
{
    const struct Case {
        // An int, so that the table can hold 42, which names none of the providers; the loop casts
        // it.
        int provider;
        const char *vendor;
        const char *items;
    } cases[] = {
        {v1::PROVIDER_GITHUB, "GitHub", "tickets"},  {v1::PROVIDER_JIRA, "Atlassian", "tickets"},
        {v1::PROVIDER_CONFLUENCE, "Atlassian", "pages"}, {v1::PROVIDER_NOTION, "Notion", "pages"},
        {v1::PROVIDER_LINEAR, "Linear", "issues"},    {v1::PROVIDER_SLACK, "Slack", "tickets"},
        {v1::PROVIDER_UNSPECIFIED, "Provider", "tickets"}, {42, "Provider", "tickets"},
    };
    for (const Case &c : cases) {
        const auto provider = static_cast<v1::Provider>(c.provider);
        EXPECT_EQ(FlowRules::vendorName(provider), QString::fromLatin1(c.vendor)) << c.provider;
        EXPECT_EQ(FlowRules::itemsNoun(provider), QString::fromLatin1(c.items)) << c.provider;
    }
}

// The provider must be spelled in lower case: "GitHub" gives nullopt. When a key is repeated the
// first item counts, and percent escapes are decoded, so "result=a%2Fb&result=c" gives "a/b". A
// key without a value and a missing key both read as an empty string.
TEST(ConnectionTitleTest, ACallbackNamesItsProviderInLowerCaseByItsFirstItem)
{
    const struct Case {
        const char *address;
        std::optional<v1::Provider> provider;
        const char *result;
    } cases[] = {
        {"mirelo://connections/callback?provider=github&result=r1", v1::PROVIDER_GITHUB, "r1"},
        {"mirelo://connections/callback?provider=GitHub&result=r1", std::nullopt, "r1"},
        {"mirelo://connections/callback?provider=confluence&provider=jira", v1::PROVIDER_CONFLUENCE, ""},
        {"mirelo://connections/callback?result=a%2Fb&result=c", std::nullopt, "a/b"},
        {"mirelo://connections/callback?provider&result", std::nullopt, ""},
        {"mirelo://connections/callback", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromLatin1(c.address));
        EXPECT_EQ(FlowRules::callbackProvider(url), c.provider) << c.address;
        EXPECT_EQ(FlowRules::queryValue(url, QStringLiteral("result")), QString::fromLatin1(c.result)) << c.address;
    }
}

} // namespace
