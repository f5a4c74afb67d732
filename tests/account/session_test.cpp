/*
 * Checks how a signed-in session ends and how it is checked against the server. Signing out takes
 * effect on this machine without any request; it raises the generation and drops the cached API
 * token. checkSession asks for a new API token, at most once per given interval, and loads the
 * notices along with it. A session the server has ended signs the user out, whereas a server that
 * cannot be reached leaves the user signed in.
 */
#include "WebAccountFixture.h"

#include <QSignalSpy>

namespace {

class Session : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }
};

TEST_F(Session, SignOutForgetsTheSessionHereAndKeepsTheLists)
{
    runTask(account.workspaces().loadWorkspaces());
    ASSERT_TRUE(runTask(account.apiToken()).has_value());
    account.notices().setRemovedFrom(QStringLiteral("Acme"));
    defaults.setJson(QStringLiteral("account"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Ada")}});
    const quint64 generation = account.generation();
    const int requests = web.requestCount();

    // Not awaited, so the checks that follow show that the sign-out has taken effect by the time
    // the call returns.
    account.signOut();

    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_EQ(account.generation(), generation + 1);
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
    EXPECT_FALSE(account.jwt().has_value());
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("account")));
    EXPECT_EQ(account.workspaces().list().size(), 2u);
    EXPECT_EQ(web.requestCount(), requests) << "nothing is sent";
    EXPECT_EQ(account.signInFlow().message(), std::nullopt);
    EXPECT_FALSE(account.signInFlow().signInPresented());

    // A restart must find nothing to restore from, neither in the keyring nor in the defaults.
    AccountStore restarted(server.urls(), keyring, defaults);
    runTask(restarted.restore());
    EXPECT_EQ(restarted.state(), AccountStore::State(AccountStore::SignedOut{}));
}

// A locked keyring must not keep the user signed in, nor leave the session token there unsaid.
TEST_F(Session, SignOutHappensWhenTheKeyringKeepsTheTokenAndSaysSo)
{
    keyring.failRemovals = true;

    runTask(account.signOut());

    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("account")));
    EXPECT_FALSE(account.jwt().has_value());
    // The token is still there, which is why the message has to tell the user.
    EXPECT_TRUE(keyring.items.contains(QStringLiteral("mirelo-session")));
    EXPECT_EQ(account.signInFlow().message(),
              QStringLiteral("You are signed out, but Mirelo could not remove your session from the system keyring. "
                             "Unlock the keyring, then sign in and sign out again to remove it."));
    EXPECT_TRUE(account.signInFlow().signInPresented());
}

TEST_F(Session, ARequestUnderWayDuringSignOutIsDiscarded)
{
    // The token request answers after the user signed out: its token must not be cached.
    server.http().handle("GET", "/web/api/auth/token", [this](const HttpRequest &) {
        account.signOut();
        return HttpResponse::json(R"({"token":"late"})");
    });
    // The caller gets an error in place of the late token, since that token belongs to a session
    // already given up here.
    EXPECT_EQ(errorOf(runTask(account.apiToken())).value().code, QStringLiteral("unauthenticated"));
    EXPECT_FALSE(account.jwt().has_value());
}

TEST_F(Session, CheckAsksTheServerAtMostOncePerInterval)
{
    // An interval of zero is always over, so this check goes out at once.
    runTask(account.checkSession(std::chrono::seconds(0)));
    EXPECT_EQ(account.lastCheck(), *clock.now);
    EXPECT_EQ(web.requestsTo("GET", "api/auth/token").size(), 1);
    EXPECT_EQ(web.requestsTo("GET", "api/app/notices").size(), 1);

    // 3599 of 3600 seconds have passed, one short of the hour, so the server is left alone.
    clock.advance(3599);
    runTask(account.checkSession(std::chrono::hours(1)));
    EXPECT_EQ(web.requestsTo("GET", "api/auth/token").size(), 1);

    // Now exactly 3600 seconds have passed, and that is enough: the limit itself counts as over.
    clock.advance(1);
    runTask(account.checkSession(std::chrono::hours(1)));
    EXPECT_EQ(web.requestsTo("GET", "api/auth/token").size(), 2) << "the cached token does not count as a check";
    runTask(account.checkSession(std::chrono::seconds(0)));
    EXPECT_EQ(web.requestsTo("GET", "api/auth/token").size(), 3);
}

TEST_F(Session, ASessionEndedElsewhereSignsOutOnTheNextCheck)
{
    // Ended only on the server; the keyring still holds the token until the check is refused.
    web.endSession(QString::fromUtf8(keyring.items.value(QStringLiteral("mirelo-session"))));
    QSignalSpy expired(&account.signInFlow(), &AccountSignIn::sessionExpiredChanged);
    runTask(account.checkSession(std::chrono::seconds(0)));
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_TRUE(account.signInFlow().sessionExpired());
    EXPECT_EQ(expired.count(), 1);
    EXPECT_TRUE(keyring.items.isEmpty());
}

TEST_F(Session, AnUnreachableServerChangesOnlyTheCheckTime)
{
    // Caches a token first, so that the missing one below is the check's doing.
    ASSERT_TRUE(runTask(account.apiToken()).has_value());
    HttpResponse dropped;
    dropped.closeWithoutAnswer = true;
    server.http().handle("GET", "/web/api/auth/token", [dropped](const HttpRequest &) { return dropped; });
    runTask(account.checkSession(std::chrono::seconds(0)));
    EXPECT_NE(account.account(), nullptr);
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    // The check gives up the cached token in order to ask anew, and no answer came to replace it.
    EXPECT_FALSE(account.jwt().has_value());
    EXPECT_TRUE(account.lastCheck().has_value());
}

TEST_F(Session, NoCheckWhileSignedOut)
{
    account.signOut();
    runTask(account.checkSession(std::chrono::seconds(0)));
    EXPECT_EQ(account.lastCheck(), std::nullopt);
    EXPECT_EQ(web.requestCount(), 0);
}

} // namespace
