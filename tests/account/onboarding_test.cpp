/*
 * Checks who decides whether the first-collapse note is still to be shown. Signed in, the server's
 * record decides: the note waits for loadOnboarding, and marking it seen is posted in the
 * background. Signed out, a flag in the local defaults decides and no request is made. Loads that
 * fail, answer for another account or bring JSON of the wrong shape leave no record behind.
 */
#include "WebAccountFixture.h"
#include "support/Eventually.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

class Onboarding : public WebAccountFixture
{
};

TEST_F(Onboarding, TheServersRecordDecidesWhileSignedIn)
{
    startSignedInAcme();
    EXPECT_FALSE(account.onboarding().needsFirstCollapseNote()) << "nothing is shown before the server answered";
    struct Case
    {
        const char *name;
        // The outer optional tells a missing key from a JSON null; both mean not seen, while the
        // other values count as seen, even 0.
        std::optional<QJsonValue> seenAt;
        bool wantNote;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"null", QJsonValue::Null, true},
        {"a date", QStringLiteral("2026-01-02T03:04:05Z"), false},
        {"any other value", 0, false},
    };
    for (const Case &c : cases) {
        account.signOut();
        startSignedInAcme();
        if (c.seenAt)
            web.setFirstCollapseSeenAt(ada, *c.seenAt);
        ASSERT_TRUE(runTask(account.onboarding().loadOnboarding()).has_value()) << c.name;
        EXPECT_EQ(account.onboarding().needsFirstCollapseNote(), c.wantNote) << c.name;
    }
}

TEST_F(Onboarding, ASeenMarkIsNeitherReadAgainNorLost)
{
    startSignedInAcme();
    account.onboarding().markFirstCollapseSeen();
    EXPECT_FALSE(account.onboarding().needsFirstCollapseNote());
    // The mark took effect above at once; the post follows by itself, so the test has to wait for
    // it.
    ASSERT_TRUE(eventually([this] { return web.requestsTo("POST", "api/app/onboarding").size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(web.requestsTo("POST", "api/app/onboarding")[0].body).object(),
              (QJsonObject{{QStringLiteral("mark"), QStringLiteral("first_collapse_seen_at")}}));
    // The local flag belongs to the signed-out case; writing it here would carry Ada's mark over
    // to whoever uses the machine signed out.
    EXPECT_FALSE(defaults.contains(QStringLiteral("firstCollapseSeen")));

    ASSERT_TRUE(runTask(account.onboarding().loadOnboarding()).has_value());
    EXPECT_TRUE(web.requestsTo("GET", "api/app/onboarding").isEmpty()) << "a seen mark is never read again";
}

TEST_F(Onboarding, SignedOutTheFlagOnThisMachineDecidesAndSurvivesARestart)
{
    EXPECT_TRUE(account.onboarding().needsFirstCollapseNote());
    QSignalSpy changed(&account.onboarding(), &AccountOnboarding::onboardingChanged);
    account.onboarding().markFirstCollapseSeen();
    account.onboarding().markFirstCollapseSeen();
    // The second call changes nothing and so stays silent.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(account.onboarding().needsFirstCollapseNote());
    EXPECT_EQ(web.requestCount(), 0);

    // A new store shares only the defaults and the keyring with the old one, so the mark must have
    // been written there.
    AccountStore restarted(server.urls(), keyring, defaults);
    EXPECT_FALSE(restarted.onboarding().needsFirstCollapseNote());
}

TEST_F(Onboarding, AnAnswerForAnotherAccountIsDropped)
{
    startSignedInAcme();
    server.http().handle("GET", "/web/api/app/onboarding", [this](const HttpRequest &) {
        // Another person signs in while the record is on its way.
        account.setState(AccountStore::SignedIn{{QStringLiteral("Bob"), QStringLiteral("bob@x"), {}, {}}});
        return HttpResponse::json("{}");
    });
    // Dropping the answer is no error: the load succeeds and just leaves no record.
    ASSERT_TRUE(runTask(account.onboarding().loadOnboarding()).has_value());
    EXPECT_FALSE(account.onboarding().record().has_value());
}

TEST_F(Onboarding, FailuresReachTheCaller)
{
    startSignedInAcme();
    server.http().handle("GET", "/web/api/app/onboarding", [](const HttpRequest &) { return HttpResponse::json("{oops"); });
    EXPECT_EQ(errorOf(runTask(account.onboarding().loadOnboarding())), ServerError::unknown());
    // Text that does not parse is an error; an array parses and is merely passed over.
    server.http().handle("GET", "/web/api/app/onboarding", [](const HttpRequest &) { return HttpResponse::json("[]"); });
    EXPECT_TRUE(runTask(account.onboarding().loadOnboarding()).has_value());
    EXPECT_FALSE(account.onboarding().record().has_value()) << "JSON that is no object changes nothing";
}

} // namespace
