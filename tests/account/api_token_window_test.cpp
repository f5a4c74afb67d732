/*
 * Follows the cached API token through time and workspace changes, using a clock that the tests
 * move by hand. The token endpoint is replaced so that each request mints a different token;
 * comparing two tokens then tells a cached one from a fetched one, and the number of requests
 * confirms it. A test installs its endpoint first, as the handler must be in place before the
 * store asks for a token.
 */
#include "WebAccountFixture.h"

#include <QTest>

namespace {

class ApiTokenWindow : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }

    // The expiry is worked out when a request arrives, from the clock as it stands then, so a
    // token fetched after advance() gets its full time. Without a value the exp claim is left out.
    void issueTokensExpiringIn(std::optional<int> seconds)
    {
        server.http().handle("GET", "/web/api/auth/token", [this, seconds](const HttpRequest &) {
            // The running number makes each token text unique, even when two are minted at the
            // same moment of the test clock.
            QJsonObject claims{{QStringLiteral("workspaceId"), acme}, {QStringLiteral("jti"), ++issued}};
            if (seconds)
                claims.insert(QStringLiteral("exp"), clock.now->toSecsSinceEpoch() + *seconds);
            return HttpResponse::json(R"({"token":")" + FakeConnectServer::makeJwt(claims).toUtf8() + "\"}");
        });
    }

    int tokenRequests() const { return int(web.requestsTo("GET", "api/auth/token").size()); }

    int issued = 0;
};

TEST_F(ApiTokenWindow, ReusedForAMinuteAndNotAtItsEnd)
{
    issueTokensExpiringIn(3600);
    const QString first = runTask(account.apiToken()).value();
    // With an hour to live the token may be reused for 60 seconds. At 59 it still is; one second
    // later the limit is reached, and the limit itself no longer counts.
    clock.advance(59);
    EXPECT_EQ(runTask(account.apiToken()), first);
    EXPECT_EQ(tokenRequests(), 1);
    clock.advance(1);
    EXPECT_NE(runTask(account.apiToken()), first) << "reuseUntil equal to now is stale";
    EXPECT_EQ(tokenRequests(), 2);
}

TEST_F(ApiTokenWindow, ATokenNearItsExpiryIsUsedOnce)
{
    issueTokensExpiringIn(30);
    const QString first = runTask(account.apiToken()).value();
    // Expiry at 30 less the margin of 60 gives -30: the token is already stale when it is cached.
    // The first caller still receives it, and the next one fetches again.
    EXPECT_EQ(account.jwt()->reusableUntil, clock.now->addSecs(-30));
    EXPECT_NE(runTask(account.apiToken()), first);
    EXPECT_EQ(tokenRequests(), 2);
}

TEST_F(ApiTokenWindow, WithoutAnExpiryItCountsFiveMinutes)
{
    issueTokensExpiringIn(std::nullopt);
    runTask(account.apiToken());
    // Five minutes less the one-minute margin would allow 240 seconds, but reuse is capped at 60,
    // so the cap is what shows here.
    EXPECT_EQ(account.jwt()->reusableUntil, clock.now->addSecs(60));
}

TEST_F(ApiTokenWindow, AWorkspaceSwitchDuringTheFetchMintsAFreshToken)
{
    bool switched = false;
    server.http().handle("GET", "/web/api/auth/token", [this, &switched](const HttpRequest &) {
        // Switches on the first request only. A switch during each fetch would make each answer
        // outdated, and the store would have to ask again every time.
        if (!switched) {
            switched = true;
            account.workspaces().setWorkspace(globex, QStringLiteral("Globex"));
        }
        // Both answers name Globex, so the claims cannot give the first token away as outdated;
        // the switch during its fetch has to. Token 1 is dropped and token 2 is both returned and
        // cached.
        const QJsonObject claims{{QStringLiteral("workspaceId"), globex}, {QStringLiteral("jti"), ++issued}};
        return HttpResponse::json(R"({"token":")" + FakeConnectServer::makeJwt(claims).toUtf8() + "\"}");
    });
    const QString token = runTask(account.apiToken()).value();
    EXPECT_EQ(tokenRequests(), 2);
    EXPECT_EQ(account.jwt()->token, token);
    EXPECT_EQ(token, FakeConnectServer::makeJwt({{QStringLiteral("workspaceId"), globex}, {QStringLiteral("jti"), 2}}));
}

TEST_F(ApiTokenWindow, TwoCallersWithAnEmptyCacheEachFetchTheirOwn)
{
    issueTokensExpiringIn(3600);
    // Both calls are made before either has finished. The second does not wait for the first or
    // share its result, so two requests go out and two tokens come back.
    auto first = account.apiToken();
    auto second = account.apiToken();
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(tokenRequests(), 2);
}

TEST_F(ApiTokenWindow, AWorkspaceLostOnTheServerIsNoticedFromTheToken)
{
    struct Case
    {
        const char *name;
        Account signedIn;
        std::optional<QString> want;
    };
    // Without a name the notice falls back to a general wording. An account without a workspace
    // has none to lose, so a token that lacks the claim says nothing new.
    const Case cases[] = {
        {"named workspace", {QStringLiteral("Ada"), ada, QStringLiteral("ws-gone"), QStringLiteral("Gone")}, QStringLiteral("Gone")},
        {"unnamed workspace", {QStringLiteral("Ada"), ada, QStringLiteral("ws-gone"), std::nullopt}, QStringLiteral("the workspace")},
        {"no workspace", {QStringLiteral("Ada"), ada, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const Case &c : cases) {
        web.removeMember(acme, ada);
        account.notices().setRemovedFrom(std::nullopt);
        account.setState(AccountStore::SignedIn{c.signedIn});
        // The loss is noticed from a newly fetched token, so the one cached in the previous pass
        // must not answer; setting the workspace drops it.
        account.workspaces().setWorkspace(c.signedIn.workspaceID, c.signedIn.workspaceName);
        EXPECT_TRUE(runTask(account.apiToken()).has_value()) << c.name << ": the token is still used";
        EXPECT_EQ(account.notices().removedFrom(), c.want) << c.name;
    }
}

} // namespace
