/*
 * Checks signing in through the browser, from the opened page to the stored session. signIn makes
 * a state value, opens the page and waits; handleCallback takes the link that comes back and
 * exchanges its code for a session token only if its state matches the pending one. On success the
 * token goes to the keyring and the account record to the defaults, while a failed exchange ends
 * signed out with a sentence for the user. The browser, the clock and the keyring are fakes that
 * the tests steer.
 */
#include "WebAccountFixture.h"

#include "account/AccountRecords.h"
#include "account/WebAddresses.h"
#include "support/Eventually.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <functional>

namespace {

// The sentences users see, compared word for word, so a changed wording in the app has to be
// changed here too.
const auto didNotStartHere = QStringLiteral("This sign-in did not start in this app. Sign in again.");
const auto linkExpired = QStringLiteral("The sign-in link expired or was already used. Sign in again.");
const auto unreachable = QStringLiteral("Mirelo cannot reach its server. Check your connection, then try again.");

class SignIn : public WebAccountFixture
{
protected:
    QUrl callbackWith(const QString &code, const QString &state) const
    {
        QUrl url(QStringLiteral("mirelo://auth/callback"));
        url.setQuery(QUrlQuery{{QStringLiteral("code"), code}, {QStringLiteral("state"), state}});
        return url;
    }

    void answerExchange(HttpResponse response)
    {
        server.http().handle("POST", "/web/api/app/token", [response](const HttpRequest &) { return response; });
    }
};

TEST_F(SignIn, BrowserRoundTripSignsInAndStoresTheSession)
{
    QSignalSpy activation(&account.signInFlow(), &AccountSignIn::activationRequested);
    const quint64 generation = account.generation();
    const quint64 noticeLoads = account.notices().noticeLoads();

    // Not awaited: the wait, the pending state and the opened page are all there once the call
    // returns.
    account.signInFlow().signIn(false);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::WaitingForBrowser{}));
    EXPECT_EQ(account.signInFlow().waitingSince(), *clock.now);
    ASSERT_TRUE(account.signInFlow().pendingState().has_value());
    // The state is a UUID written in capitals; the line after this one holds because upper-casing
    // it changes nothing.
    EXPECT_FALSE(QUuid::fromString(*account.signInFlow().pendingState()).isNull());
    EXPECT_EQ(*account.signInFlow().pendingState(), account.signInFlow().pendingState()->toUpper());

    const QUrl page = browser->opened->value(0);
    EXPECT_EQ(page.path(), QStringLiteral("/web/app/authorize"));
    const QUrlQuery query(page);
    // Exactly these two parameters in this order; the state goes along so that the callback can be
    // matched to this sign-in.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{QStringLiteral("redirect_uri"), QStringLiteral("mirelo://auth/callback")},
                                                  {QStringLiteral("state"), *account.signInFlow().pendingState()}}));

    // Stands in for the person in the browser and yields the link that leads back to the app.
    const std::optional<QUrl> callback = FakeWebApi::followToCallback(page);
    ASSERT_TRUE(callback.has_value());
    runTask(account.signInFlow().handleCallback(*callback));

    const Account want{QStringLiteral("Ada Lovelace"), ada, acme, QStringLiteral("Acme")};
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedIn{want}));
    EXPECT_EQ(activation.count(), 1);
    // A used state is cleared, so the same link cannot be matched a second time.
    EXPECT_EQ(account.signInFlow().pendingState(), std::nullopt);
    EXPECT_EQ(account.signInFlow().waitingSince(), std::nullopt);
    EXPECT_FALSE(account.signInFlow().signInPresented());
    EXPECT_EQ(account.generation(), generation) << "a sign-in does not move the generation";
    EXPECT_EQ(account.notices().noticeLoads(), noticeLoads + 1);
    EXPECT_EQ(accountFromJson(defaults.json(QStringLiteral("account"))), want);

    const HttpRequest exchange = web.requestsTo("POST", "api/app/token").value(0);
    // The exchange comes before any session exists, so it carries no authorization.
    EXPECT_FALSE(exchange.headers.contains("authorization"));
    EXPECT_FALSE(exchange.headers.contains("origin"));
    EXPECT_EQ(exchange.header("content-type"), "application/json");

    // The session survives a restart without asking the server.
    AccountStore restarted(server.urls(), keyring, defaults);
    const int before = web.requestCount();
    runTask(restarted.restore());
    EXPECT_EQ(restarted.state(), AccountStore::State(AccountStore::SignedIn{want}));
    EXPECT_EQ(web.requestCount(), before);
    // And the new session token carries server calls.
    EXPECT_TRUE(runTask(restarted.apiToken()).has_value());
}

TEST_F(SignIn, SignUpContinuesToTheAuthorisationPage)
{
    account.signInFlow().signIn(true);
    const QUrl page = browser->opened->value(0);
    EXPECT_EQ(page.path(), QStringLiteral("/web/sign-up"));
    const QList<std::pair<QString, QString>> items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
    // The sign-up page gets a single parameter, next, which holds the authorisation page's address
    // together with that page's own query.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].first, QStringLiteral("next"));
    EXPECT_TRUE(items[0].second.startsWith(QStringLiteral("/web/app/authorize?"))) << items[0].second.toStdString();

    // Handed over the way the application's router does it.
    const std::optional<QUrl> callback = FakeWebApi::followToCallback(page);
    ASSERT_TRUE(callback.has_value());
    account.signInFlow().handleURL(*callback);
    EXPECT_TRUE(eventually([this] { return account.account() != nullptr; }));
}

TEST_F(SignIn, CallbacksThatDoNotAnswerThisSignInAreRefusedWithoutARequest)
{
    struct Case
    {
        const char *name;
        std::function<QUrl(const QString &pending)> url;
    };
    // Each link has one thing wrong. The state must match letter for letter, so the pending one in
    // small letters is refused, and an empty code is refused just like a missing one.
    const Case cases[] = {
        {"foreign state", [this](const QString &) { return callbackWith(QStringLiteral("c"), QStringLiteral("other")); }},
        {"state in another case", [this](const QString &p) { return callbackWith(QStringLiteral("c"), p.toLower()); }},
        {"empty code", [this](const QString &p) { return callbackWith(QString(), p); }},
        {"no state", [](const QString &) { return QUrl(QStringLiteral("mirelo://auth/callback?code=c")); }},
        {"no code", [](const QString &p) { return QUrl(QStringLiteral("mirelo://auth/callback?state=") + p); }},
    };
    for (const Case &c : cases) {
        account.signInFlow().signIn(false);
        const QString pending = *account.signInFlow().pendingState();
        runTask(account.signInFlow().handleCallback(c.url(pending)));
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{})) << c.name;
        EXPECT_EQ(account.signInFlow().message(), didNotStartHere) << c.name;
        EXPECT_TRUE(account.signInFlow().signInPresented()) << c.name;
        EXPECT_EQ(account.signInFlow().waitingSince(), std::nullopt) << c.name;
        // A refused link must not cancel the real one, which may still come from the browser.
        EXPECT_EQ(account.signInFlow().pendingState(), pending) << c.name << ": the pending sign-in stays open";
        // Clears the message so that the next case cannot pass on this one's.
        account.signInFlow().dismissSignInMessage();
    }
    EXPECT_TRUE(web.requestsTo("POST", "api/app/token").isEmpty());
}

TEST_F(SignIn, OtherAddressesAreIgnoredEntirely)
{
    account.signInFlow().signIn(false);
    QSignalSpy activation(&account.signInFlow(), &AccountSignIn::activationRequested);
    QSignalSpy state(&account, &AccountStore::stateChanged);
    // Another host, another scheme, and a scheme that only begins like the app's. None is a
    // sign-in callback, so there is neither an activation nor a change of state, and the wait goes
    // on.
    for (const char *address : {"mirelo://connections/done?code=c", "https://auth/callback?code=c", "MIRELO2://auth/x"})
        runTask(account.signInFlow().handleCallback(QUrl(QString::fromLatin1(address))));
    EXPECT_EQ(activation.count(), 0);
    EXPECT_EQ(state.count(), 0);
    EXPECT_TRUE(account.signInFlow().waitingSince().has_value());
}

TEST_F(SignIn, CallbackBeforeAnySignInIsRefused)
{
    runTask(account.signInFlow().handleCallback(callbackWith(QStringLiteral("c"), QStringLiteral("s"))));
    EXPECT_EQ(account.signInFlow().message(), didNotStartHere);
    EXPECT_TRUE(web.requestsTo("POST", "api/app/token").isEmpty());
}

TEST_F(SignIn, TheSameLinkTwiceKeepsTheFirstSignIn)
{
    account.signInFlow().signIn(false);
    const std::optional<QUrl> callback = FakeWebApi::followToCallback(browser->opened->value(0));
    ASSERT_TRUE(callback.has_value());
    runTask(account.signInFlow().handleCallback(*callback));
    // The first use cleared the pending state, so the second finds nothing to match. Because the
    // user is already signed in, the session is kept and a milder message shown, and no second
    // exchange is sent.
    runTask(account.signInFlow().handleCallback(*callback));

    EXPECT_NE(account.account(), nullptr);
    EXPECT_EQ(account.signInFlow().message(), QStringLiteral("This sign-in link was already used. You are still signed in as ada@example.com."));
    EXPECT_TRUE(account.signInFlow().signInPresented());
    EXPECT_EQ(web.requestsTo("POST", "api/app/token").size(), 1);
}

TEST_F(SignIn, FailedExchangesSignOutWithTheirSentence)
{
    HttpResponse dropped;
    dropped.closeWithoutAnswer = true;
    struct Case
    {
        const char *name;
        HttpResponse answer;
        QString want;
    };
    // A status other than 200 gives the expired-link sentence, even with a complete body as in the
    // 201 case. No answer, or a body that cannot be used, gives the connection sentence instead. A
    // workspace may be absent, but one without a name spoils the whole answer.
    const Case cases[] = {
        {"201 is not 200", HttpResponse::json(R"({"token":"t","user":{"name":"A","email":"a@x"}})", 201), linkExpired},
        {"used code", HttpResponse::json(R"({"error":"invalid_code"})", 400), linkExpired},
        {"no answer", dropped, unreachable},
        {"no user", HttpResponse::json(R"({"token":"t"})"), unreachable},
        {"workspace without a name", HttpResponse::json(R"({"token":"t","user":{"name":"A","email":"a@x"},"workspace":{"id":"w"}})"), unreachable},
        {"not JSON", HttpResponse::json("<html/>"), unreachable},
    };
    for (const Case &c : cases) {
        answerExchange(c.answer);
        account.signInFlow().signIn(false);
        runTask(account.signInFlow().handleCallback(callbackWith(QStringLiteral("c"), *account.signInFlow().pendingState())));
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{})) << c.name;
        EXPECT_EQ(account.signInFlow().message(), c.want) << c.name;
        EXPECT_TRUE(account.signInFlow().signInPresented()) << c.name;
        // Neither the account record nor the token may stay behind, or a restart could find traces
        // of a sign-in that never completed.
        EXPECT_FALSE(defaults.contains(QStringLiteral("account"))) << c.name;
        EXPECT_TRUE(keyring.items.isEmpty()) << c.name;
    }
}

TEST_F(SignIn, ExchangeWithoutWorkspaceSignsInWithoutOne)
{
    // Spliced into the answer: the first leaves the workspace key out, the second sets it to null,
    // and both sign in without a workspace.
    for (const char *workspace : {"", R"(,"workspace":null)"}) {
        answerExchange(HttpResponse::json(QByteArray(R"({"token":"t","user":{"name":"Ada","email":"ada@x"})") + workspace + "}"));
        account.signInFlow().signIn(false);
        runTask(account.signInFlow().handleCallback(callbackWith(QStringLiteral("c"), *account.signInFlow().pendingState())));
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@x"), {}, {}}}))
            << workspace;
    }
}

TEST_F(SignIn, AKeyringThatRefusesTheTokenLeavesTheUserSignedOut)
{
    // The exchange itself works; only storing the token fails. Without a stored token the sign-in
    // would not survive a restart, so it is given up and no account record is kept.
    keyring.failWrites = true;
    signInThroughBrowser();
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_EQ(account.signInFlow().message(),
              QStringLiteral("Mirelo could not keep your sign-in in the keyring. Unlock the keyring, then sign in again."));
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("account")));
}

TEST_F(SignIn, AnExpiredSessionKeepsTheSignInSheetAwayUntilASignInCompletes)
{
    // A token the server does not know, with the signed-in state set directly, so the request for
    // an API token is refused and marks the session as expired.
    keyring.items.insert(QStringLiteral("mirelo-session"), "ended-on-the-web");
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, acme, QStringLiteral("Acme")}});
    EXPECT_FALSE(runTask(account.apiToken()).has_value());
    ASSERT_TRUE(account.signInFlow().sessionExpired());

    account.signInFlow().signIn(false);
    runTask(account.signInFlow().handleCallback(callbackWith(QStringLiteral("c"), QStringLiteral("foreign"))));
    EXPECT_EQ(account.signInFlow().message(), didNotStartHere);
    EXPECT_FALSE(account.signInFlow().signInPresented()) << "the session sheet offers sign-in itself";

    // Set while the session is expired, to show that a completed sign-in forgets a lost workspace
    // as well.
    account.notices().setRemovedFrom(QStringLiteral("Acme"));
    signInThroughBrowser();
    EXPECT_NE(account.account(), nullptr);
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
    // Signing in leaves no API token cached; one is fetched when a call needs it.
    EXPECT_FALSE(account.jwt().has_value());
}

TEST_F(SignIn, WaitingTimesOutAfterTenMinutesAndCancelRefusesTheLateCallback)
{
    account.signInFlow().signIn(false);
    // One second short of the limit is still waiting; the limit itself already counts as timed
    // out.
    clock.advance(AccountSignIn::browserWaitLimitSeconds - 1);
    EXPECT_FALSE(account.signInFlow().browserWaitTimedOut());
    clock.advance(1);
    EXPECT_TRUE(account.signInFlow().browserWaitTimedOut());

    // Starting again restarts the count with a new state value.
    const QString first = *account.signInFlow().pendingState();
    account.signInFlow().signIn(false);
    EXPECT_FALSE(account.signInFlow().browserWaitTimedOut());
    // A new state per attempt means that a link from the first page no longer fits.
    EXPECT_NE(account.signInFlow().pendingState(), first);
    EXPECT_EQ(browser->opened->size(), 2);

    // Taken from the second page, so the link carries the newest state and only the cancelling
    // below can make it unwelcome.
    const std::optional<QUrl> late = FakeWebApi::followToCallback(browser->opened->last());
    account.signInFlow().cancelSignIn();
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_EQ(account.signInFlow().waitingSince(), std::nullopt);
    // After cancelling, even this well-formed link is treated like one that did not start here,
    // and its code is not exchanged.
    runTask(account.signInFlow().handleCallback(*late));
    EXPECT_EQ(account.signInFlow().message(), didNotStartHere);
    EXPECT_TRUE(web.requestsTo("POST", "api/app/token").isEmpty());
}

TEST_F(SignIn, ABrowserThatCannotOpenEndsTheWait)
{
    browser->refuse = true;
    account.signInFlow().signIn(false);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    EXPECT_EQ(account.signInFlow().message(),
              QStringLiteral("Mirelo could not open your browser. Set BROWSER or install xdg-open, then try again."));
    EXPECT_TRUE(account.signInFlow().signInPresented());
    // Unlike after a refused callback, no page is open that could still answer, so the state is
    // dropped too.
    EXPECT_EQ(account.signInFlow().pendingState(), std::nullopt);
}

} // namespace
