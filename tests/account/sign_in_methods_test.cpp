/*
 * Checks the list of sign-in methods linked to an account and the names shown for them.
 * loadSignInMethods fetches the list, asks for the details of each entry except the password, and
 * builds one label per entry in the list's order. A list that cannot be used fails the whole load,
 * while details missing for one entry only leave its label empty.
 */
#include "WebAccountFixture.h"

namespace {

class SignInMethods : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }
};

TEST_F(SignInMethods, ListsEachLinkedSignInInTheServersOrderWithItsLabel)
{
    web.addLinkedAccount(ada, {QStringLiteral("a3"), QStringLiteral("github"), QString(), QStringLiteral("ada-gh")});
    web.addLinkedAccount(ada, {QStringLiteral("a1"), QStringLiteral("credential"), QString(), QString()});
    // Has both an address and a name, and the address wins as the label. a3 has only a name and
    // gets that; a4 has neither, so its label is empty.
    web.addLinkedAccount(ada, {QStringLiteral("a2"), QStringLiteral("google"), QStringLiteral("ada@gmail.test"), QStringLiteral("Ada")});
    web.addLinkedAccount(ada, {QStringLiteral("a4"), QStringLiteral("gitlab"), QString(), QString()});
    // a5 is unknown to the details endpoint: its label stays empty and the list goes on.
    server.http().handle("GET", "/web/api/auth/list-accounts", [](const HttpRequest &) {
        // Replaces the fake's own list to add a5 and a key named extra, which the decoder passes
        // over.
        return HttpResponse::json(R"([{"id":"a3","providerId":"github"},{"id":"a1","providerId":"credential"},)"
                                  R"({"id":"a2","providerId":"google","extra":true},{"id":"a4","providerId":"gitlab"},)"
                                  R"({"id":"a5","providerId":"apple"}])");
    });

    const auto methods = runTask(account.signInFlow().loadSignInMethods());
    ASSERT_TRUE(methods.has_value());
    // The password entry is labelled with the account's own address, which takes no request.
    const std::vector<SignInMethod> want{
        {QStringLiteral("a3"), QStringLiteral("github"), QStringLiteral("ada-gh")},
        {QStringLiteral("a1"), QStringLiteral("credential"), ada},
        {QStringLiteral("a2"), QStringLiteral("google"), QStringLiteral("ada@gmail.test")},
        {QStringLiteral("a4"), QStringLiteral("gitlab"), QString()},
        {QStringLiteral("a5"), QStringLiteral("apple"), QString()},
    };
    EXPECT_EQ(*methods, want);
    const QList<HttpRequest> details = web.requestsTo("GET", "api/auth/account-info");
    ASSERT_EQ(details.size(), 4) << "the password needs no details";
    EXPECT_EQ(details[0].path, "/web/api/auth/account-info?accountId=a3");
}

TEST_F(SignInMethods, AListThatFailsOrDoesNotDecodeFailsTheLoad)
{
    // The entry has no providerId, and one such entry is enough to fail the list.
    server.http().handle("GET", "/web/api/auth/list-accounts",
                         [](const HttpRequest &) { return HttpResponse::json(R"([{"id":"a1"}])"); });
    EXPECT_EQ(errorOf(runTask(account.signInFlow().loadSignInMethods())), ServerError::unknown());
    server.http().handle("GET", "/web/api/auth/list-accounts",
                         [](const HttpRequest &) { return HttpResponse::json(R"({"error":"nope","message":"No."})", 500); });
    EXPECT_EQ(errorOf(runTask(account.signInFlow().loadSignInMethods())), (ServerError{QStringLiteral("nope"), QStringLiteral("No."), {}}));
}

TEST(SignInMethodNames, KnownProvidersGetTheirBrand)
{
    // A provider without a brand, such as gitlab, comes back unchanged, and a name that is already
    // the brand stays as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"credential", "Password"}, {"google", "Google"}, {"apple", "Apple"},
        {"github", "GitHub"},       {"gitlab", "gitlab"}, {"GitHub", "GitHub"}, {"Google", "Google"},
    };
    for (const auto &[provider, want] : cases)
        EXPECT_EQ(SignInMethod::providerName(QString::fromLatin1(provider)), QString::fromLatin1(want)) << provider;
}

} // namespace
