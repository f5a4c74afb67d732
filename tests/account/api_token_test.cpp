/*
 * Checks how the store trades its session token for an API token, and how the claims of that token
 * are read. The fixture tests set the fake server's answer, run apiToken() and then look at the
 * result together with what the store keeps: the cached token, the state, the notices and the
 * keyring. An unusable answer is reported as an unavailable server, a refused or replaced session
 * as a request to sign in, and an unreadable keyring as a keyring problem. The last two tests call
 * the claim functions directly, with no store or server.
 */
#include "AccountFixture.h"
#include "support/ServerErrors.h"

#include "account/ApiTokenClaims.h"

#include <QJsonDocument>

namespace {

// The sentence is the client's own: the 401 that leads to it below has an empty body.
const ServerError signInError{QStringLiteral("unauthenticated"), QStringLiteral("Sign in to Mirelo to analyze a review."),
                              std::nullopt};

// Takes any status with any body, so a case can pair an error status with a valid token.
HttpResponse answer(int status, QByteArray body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class ApiToken : public AccountFixture
{
};

TEST_F(ApiToken, UnusableAnswersCountAsAnUnreachableServer)
{
    const QByteArray token = FakeConnectServer::makeJwt(tokenClaims()).toUtf8();
    HttpResponse redirect = answer(302, {});
    redirect.addHeader("Location", server.urls().web.toString().toUtf8() + "elsewhere");
    struct Case
    {
        const char *name;
        HttpResponse response;
    };
    // The first row carries a valid token under status 500, so the status has to be checked and
    // not just the body. The other rows with status 200 each fail at a different step: parsing, a
    // missing token, a token that is no text, and a top level that is no object.
    const Case cases[] = {
        {"server error", answer(500, R"({"token":")" + token + "\"}")},
        {"not JSON", answer(200, "<html></html>")},
        {"no token", answer(200, R"({"session":"x"})")},
        {"token of another type", answer(200, R"({"token":5})")},
        {"JSON array", answer(200, "[]")},
        {"redirect", redirect},
    };
    for (const Case &c : cases) {
        server.answerTokenRequests(c.response);
        EXPECT_EQ(errorOf(runTask(account.apiToken())), ServerError::unavailable()) << c.name;
        EXPECT_FALSE(account.jwt().has_value()) << c.name;
    }
    // Six cases, six requests: besides the redirect not being followed, no failed answer is
    // retried, and none leaves a token behind that would spare the next request.
    EXPECT_EQ(server.tokenRequests().size(), std::size(cases)) << "the redirect was followed";
}

// The answer is an object of texts; other text members are ignored, a member of another type spoils it.
TEST_F(ApiToken, TokenAnswerIsAnObjectOfTexts)
{
    const QByteArray token = FakeConnectServer::makeJwt(tokenClaims()).toUtf8();
    server.answerTokenRequests(answer(200, R"({"expires":"soon","token":")" + token + "\"}"));
    EXPECT_EQ(runTask(account.apiToken()), QString::fromLatin1(token));

    // Signing out drops the cached token, which would otherwise answer the second call without a
    // fetch. The session token is then put back so that there is something to fetch with.
    account.signOut();
    keyring.items.insert(QStringLiteral("mirelo-session"), sessionToken);
    // The token itself is as good as before; the number in a member nobody reads is enough to
    // refuse the whole answer.
    server.answerTokenRequests(answer(200, R"({"expires":12,"token":")" + token + "\"}"));
    EXPECT_EQ(errorOf(runTask(account.apiToken())), ServerError::unavailable());
}

TEST_F(ApiToken, RefusedSessionSignsOutLocally)
{
    signIn();
    // The notice and the stored account are set only so that their removal can be seen below.
    account.notices().setRemovedFrom(QStringLiteral("Old workspace"));
    defaults.setValue(QStringLiteral("account"), QStringLiteral("{}"));
    server.answerTokenRequests(answer(401, {}));

    EXPECT_EQ(errorOf(runTask(account.apiToken())), signInError);

    // One 401 clears all that belonged to the session: the state, the notice, the cached API
    // token, the keyring item and the stored account. Anything left over could bring the refused
    // session back at the next start or show its notice to the next user.
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_TRUE(account.signInFlow().sessionExpired());
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
    EXPECT_FALSE(account.jwt().has_value());
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("account")));
}

TEST_F(ApiToken, SessionTokenReplacedDuringTheFetchIsNotTrusted)
{
    // The handler runs while the store waits for the answer, so the swap falls between its two
    // reads of the keyring. The fetched token belongs to the old session, while the keyring now
    // holds session-2, and it must not be cached for that one.
    server.http().handle("GET", "/web/api/auth/token", [this](const HttpRequest &) {
        keyring.items.insert(QStringLiteral("mirelo-session"), "session-2");
        return answer(200, R"({"token":")" + FakeConnectServer::makeJwt(tokenClaims()).toUtf8() + "\"}");
    });
    EXPECT_EQ(errorOf(runTask(account.apiToken())), signInError);
    EXPECT_FALSE(account.jwt().has_value());
}

// A locked keyring is not a lost session: the user stays signed in and is told about the keyring, both
// when the token is first read and when it is read again after the fetch.
TEST_F(ApiToken, UnreadableKeyringKeepsTheUserSignedInAndSaysSo)
{
    const ServerError keyringError{QStringLiteral("unavailable"), QString::fromLatin1(KeyringText::unreadable),
                                   std::nullopt};
    signIn();
    keyring.failReads = true;
    EXPECT_EQ(errorOf(runTask(account.apiToken())), keyringError);
    // The keyring is read before anything is sent, so a failed read costs no request.
    EXPECT_TRUE(server.tokenRequests().isEmpty());

    keyring.failReads = false;
    // Here the first read succeeds and the keyring locks during the fetch. The server's valid
    // token is then not handed out, because the session it belongs to can no longer be confirmed.
    server.http().handle("GET", "/web/api/auth/token", [this](const HttpRequest &) {
        keyring.failReads = true;
        return answer(200, R"({"token":")" + FakeConnectServer::makeJwt(tokenClaims()).toUtf8() + "\"}");
    });
    EXPECT_EQ(errorOf(runTask(account.apiToken())), keyringError);

    EXPECT_TRUE(std::holds_alternative<AccountStore::SignedIn>(account.state()));
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    EXPECT_EQ(keyring.items.value(QStringLiteral("mirelo-session")), sessionToken);
}

TEST_F(ApiToken, TokenWithoutWorkspaceMarksTheWorkspaceLostAndIsStillUsed)
{
    signIn(QStringLiteral("Acme"));
    // The server leaves this claim out for a user without a workspace. The store is signed in to
    // Acme, and the mismatch is what tells it that the workspace is lost.
    QJsonObject claims = tokenClaims();
    claims.remove(QStringLiteral("workspaceId"));
    server.issueApiTokens(claims);

    EXPECT_TRUE(runTask(account.apiToken()).has_value());
    EXPECT_EQ(account.notices().removedFrom(), QStringLiteral("Acme"));
    EXPECT_TRUE(account.jwt().has_value());
}

TEST_F(ApiToken, TokenWithWorkspaceLeavesTheWorkspaceAlone)
{
    signIn(QStringLiteral("Acme"));
    EXPECT_TRUE(runTask(account.apiToken()).has_value());
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
}

// The reuse moment is the earlier of now plus 60 seconds and expiry minus 60 seconds. With 3600
// seconds left that is 60 against 3540, so 60; with 90 left it is 60 against 30, so 30. With 30
// left it lies 30 seconds in the past, which means the token is never reused.
TEST(ApiTokenClaimsTest, ReusesAMinuteAtMostAndStopsAMinuteBeforeExpiry)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case
    {
        const char *name;
        std::optional<QDateTime> expiry;
        QDateTime want;
    };
    const Case cases[] = {
        {"expires in an hour", now.addSecs(3600), now.addSecs(60)},
        {"expires in ninety seconds", now.addSecs(90), now.addSecs(30)},
        {"expires in thirty seconds", now.addSecs(30), now.addSecs(-30)},
        {"no expiry", std::nullopt, now.addSecs(60)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reuseMoment(c.expiry, now), c.want) << c.name;
}

TEST(ApiTokenClaimsTest, ReadsExpiryAndWorkspacePresence)
{
    // Joins the three parts of a JWT with only the payload varied. JWT parts are base64url without
    // padding, hence the two encoding options.
    const auto jwt = [](const char *payloadJson) {
        return QStringLiteral("e30.") + QString::fromLatin1(QByteArray(payloadJson).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + QStringLiteral(".sig");
    };
    const std::optional<ApiTokenClaims> full = readApiTokenClaims(jwt(R"({"exp":1800000000,"workspaceId":null})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->expiry, QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    EXPECT_TRUE(full->hasWorkspace) << "only presence counts";

    // An expiry of the wrong type counts as no expiry and does not spoil the token, unlike a wrong
    // type in the answer that carries it.
    const std::optional<ApiTokenClaims> bare = readApiTokenClaims(jwt(R"({"exp":"soon"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->expiry, std::nullopt);
    EXPECT_FALSE(bare->hasWorkspace);

    // Refused for three reasons in turn: no separate parts, a payload that is not base64url, and a
    // payload that is JSON but no object.
    EXPECT_FALSE(readApiTokenClaims(QStringLiteral("not-a-jwt")).has_value());
    EXPECT_FALSE(readApiTokenClaims(QStringLiteral("e30.%%%.sig")).has_value());
    EXPECT_FALSE(readApiTokenClaims(jwt("[1]")).has_value());
}

} // namespace
