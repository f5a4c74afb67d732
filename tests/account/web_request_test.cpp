#include "WebAccountFixture.h"

#include "account/WebAddresses.h"

#include <QJsonDocument>

namespace {

class WebRequest : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }

    std::expected<QByteArray, ServerError> request(QString path, QString prefix, QueryItems query = {},
                                                   std::optional<QJsonObject> body = {})
    {
        auto answer = runTask(account.webRequest(std::move(path), std::move(prefix), std::move(query), std::move(body)));
        if (!answer)
            return std::unexpected(answer.error());
        return answer->bytes;
    }
};

TEST_F(WebRequest, GetCarriesOnlyTheSessionTokenAndPostAddsOriginAndType)
{
    ASSERT_TRUE(request(QStringLiteral("organization/list"), QStringLiteral("api/auth")).has_value());
    const HttpRequest get = web.requestsTo("GET", "api/auth/organization/list").value(0);
    EXPECT_EQ(get.header("authorization"), "Bearer " + keyring.items.value(QStringLiteral("mirelo-session")));
    EXPECT_FALSE(get.headers.contains("origin"));
    EXPECT_FALSE(get.headers.contains("content-type"));
    EXPECT_TRUE(get.body.isEmpty());

    const QJsonObject body{{QStringLiteral("organizationId"), globex}};
    ASSERT_TRUE(request(QStringLiteral("organization/set-active"), QStringLiteral("api/auth"), {}, body).has_value());
    const HttpRequest post = web.requestsTo("POST", "api/auth/organization/set-active").value(0);
    EXPECT_EQ(post.header("origin"), web.origin().toUtf8());
    EXPECT_EQ(post.header("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(post.body).object(), body);
    EXPECT_EQ(web.activeWorkspace(ada), globex);
}

TEST_F(WebRequest, QueryItemsKeepTheirOrderAndEncoding)
{
    request(QStringLiteral("account-info"), QStringLiteral("api/auth"),
            {{QStringLiteral("b"), QStringLiteral("1 & 2")}, {QStringLiteral("a"), QStringLiteral("x+y/é")}});
    request(QStringLiteral("account-info"), QStringLiteral("api/auth"));
    const QList<HttpRequest> sent = web.requestsTo("GET", "api/auth/account-info");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/web/api/auth/account-info?b=1%20%26%202&a=x%2By%2F%C3%A9");
    EXPECT_EQ(sent[1].path, "/web/api/auth/account-info") << "an empty query adds no \"?\"";
}

TEST_F(WebRequest, WithoutASessionTokenNothingIsSent)
{
    keyring.items.clear();
    EXPECT_EQ(errorOf(request(QStringLiteral("notices"), QStringLiteral("api/app"))),
              (ServerError{QStringLiteral("unauthenticated"), QStringLiteral("Sign in to Mirelo to analyze a review."),
                           std::nullopt}));
    EXPECT_EQ(web.requestCount(), 0);
}

TEST_F(WebRequest, AnswersBecomeTheBodyOrTheUsersError)
{
    const QString unknown = QStringLiteral("Mirelo could not finish the request. Try again.");
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        std::expected<QByteArray, ServerError> want;
    };
    const Case cases[] = {
        {"204 empty", 204, {}, QByteArray()},
        {"299 is success", 299, "x", QByteArray("x")},
        {"code and message", 409, R"({"code":"slug_taken","message":"Taken."})",
         std::unexpected(ServerError{QStringLiteral("slug_taken"), QStringLiteral("Taken."), {}})},
        {"numeric code falls back to error", 400, R"({"code":7,"error":"bad_name"})",
         std::unexpected(ServerError{QStringLiteral("bad_name"), unknown, {}})},
        {"empty message falls back", 409, R"({"code":"slug_taken","message":""})",
         std::unexpected(ServerError{QStringLiteral("slug_taken"), unknown, {}})},
        {"neither falls back to the status", 418, R"({"message":5})",
         std::unexpected(ServerError{QStringLiteral("418"), unknown, {}})},
        {"HTML", 500, "<html>oops</html>", std::unexpected(ServerError{QStringLiteral("500"), unknown, {}})},
        {"JSON array", 502, "[1]", std::unexpected(ServerError{QStringLiteral("502"), unknown, {}})},
        {"redirect is not followed", 302, {}, std::unexpected(ServerError{QStringLiteral("302"), unknown, {}})},
    };
    for (const Case &c : cases) {
        HttpResponse response = HttpResponse::json(c.body, c.status);
        if (c.status == 302)
            response.addHeader("Location", "/web/api/app/elsewhere");
        server.http().handle("GET", "/web/api/app/probe", [response](const HttpRequest &) { return response; });
        EXPECT_EQ(request(QStringLiteral("probe"), QStringLiteral("api/app")), c.want) << c.name;
    }
    EXPECT_EQ(web.requestsTo("GET", "api/app/elsewhere").size(), 0);
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
}

TEST_F(WebRequest, NoAnswerIsAnUnreachableServer)
{
    HttpResponse dropped;
    dropped.closeWithoutAnswer = true;
    server.http().handle("GET", "/web/api/app/probe", [dropped](const HttpRequest &) { return dropped; });
    EXPECT_EQ(errorOf(request(QStringLiteral("probe"), QStringLiteral("api/app"))), ServerError::unavailable());
}

TEST_F(WebRequest, NotAMemberRecordsTheWorkspaceAtAnswerTime)
{
    const auto notMember = [this](Account who) {
        account.notices().setRemovedFrom(std::nullopt);
        account.setState(AccountStore::SignedIn{std::move(who)});
        return request(QStringLiteral("organization/set-active"), QStringLiteral("api/auth"),
                       {}, QJsonObject{{QStringLiteral("organizationId"), QStringLiteral("ws-unknown")}});
    };
    EXPECT_EQ(errorOf(notMember(current())).value().code, QStringLiteral("not_a_member"));
    EXPECT_EQ(account.notices().removedFrom(), QStringLiteral("Acme"));

    notMember({QStringLiteral("Ada"), ada, acme, std::nullopt});
    EXPECT_EQ(account.notices().removedFrom(), QStringLiteral("the workspace"));

    // A 401 is the caller's business: the store stays signed in.
    keyring.items.insert(QStringLiteral("mirelo-session"), "forgotten");
    EXPECT_EQ(errorOf(request(QStringLiteral("notices"), QStringLiteral("api/app"))).value().code,
              QStringLiteral("unauthenticated"));
    EXPECT_NE(account.account(), nullptr);
}

TEST(WebAddresses, OriginIsSchemeHostAndPortOnly)
{
    struct Case
    {
        const char *base;
        const char *want;
    };
    const Case cases[] = {
        {"https://mirelo.example/", "https://mirelo.example"},
        {"https://mirelo.example/app/", "https://mirelo.example"},
        {"https://user:secret@mirelo.example:8443/web", "https://mirelo.example:8443"},
        {"http://[::1]:9000/web/", "http://[::1]:9000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(originOf(QUrl(QString::fromLatin1(c.base))), QString::fromLatin1(c.want)) << c.base;
}

TEST(WebAddresses, InvitationIdentifiersStayOneSegment)
{
    EXPECT_EQ(pathSegment(QStringLiteral("inv-1")), QStringLiteral("inv-1"));
    EXPECT_EQ(pathSegment(QStringLiteral("a/../b?c#d")), QStringLiteral("a%2F..%2Fb%3Fc%23d"));
    for (const char *refused : {"", ".", ".."})
        EXPECT_EQ(pathSegment(QString::fromLatin1(refused)), std::nullopt) << refused;
    EXPECT_EQ(webURL(QUrl(QStringLiteral("https://m.example/web/")), QStringLiteral("api/app/invitations/a%2Fb"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://m.example/web/api/app/invitations/a%2Fb"));
}

} // namespace
