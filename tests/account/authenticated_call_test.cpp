/*
 * Checks what the store makes of the outcome of a remote call. A call first needs an API token,
 * cached or fetched with the session token, and then sends the request with it, so either of two
 * requests can fail. The tests set the server's reply, make the call and compare the error the
 * caller gets with the changes in the store: the cached token, the lost-workspace notice and the
 * unreachable flag. The suite at the end deletes the store while a call is waiting.
 */
#include "AccountFixture.h"
#include "support/ServerErrors.h"

#include "api/RemoteMethods.h"

#include <QSignalSpy>

namespace {

using Rpc::ConnectionService::ListConnections;
using mirelo::v1::ListConnectionsResponse;

// The message is fixed, so the comparisons below also show that the server's own text reaches the
// caller unchanged.
ConnectErrorReply error(const char *code, std::optional<QString> reason = {})
{
    return {QString::fromLatin1(code), QStringLiteral("The server says no."), std::move(reason)};
}

ServerError asServerError(const ConnectErrorReply &reply)
{
    return {reply.code, reply.message, reply.reason};
}

class AuthenticatedCall : public AccountFixture
{
};

TEST_F(AuthenticatedCall, ReusesTheApiTokenWithinItsWindow)
{
    server.respond(ListConnections, {});

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(call(ListConnections).has_value());

    // Three calls cost one token request. The session token goes to the token endpoint only, while
    // the calls themselves carry the API token.
    ASSERT_EQ(server.tokenRequests(), QList<QByteArray>{QByteArray("Bearer ") + sessionToken});
    ASSERT_TRUE(account.jwt().has_value());
    for (const RecordedCall &call : server.calls())
        EXPECT_EQ(call.headers.value("authorization"), "Bearer " + account.jwt()->token.toUtf8());
}

TEST_F(AuthenticatedCall, UnauthenticatedDropsTheTokenAndTheNextCallFetchesAnother)
{
    server.respond(ListConnections, {});
    ASSERT_TRUE(call(ListConnections).has_value());
    const QString firstToken = account.jwt()->token;

    // Carries the reason of a lost workspace on purpose: with this code it must have no effect, so
    // the code has to be looked at first.
    const ConnectErrorReply refused = error("unauthenticated", QStringLiteral("not_a_member"));
    server.fail(ListConnections, refused);
    QSignalSpy jwtChanged(&account, &AccountStore::jwtChanged);
    // The refusal goes back to the caller and the call is not repeated with a new token. Only the
    // next call fetches one.
    EXPECT_EQ(errorOf(call(ListConnections)), asServerError(refused));
    EXPECT_FALSE(account.jwt().has_value());
    EXPECT_EQ(jwtChanged.count(), 1);
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt) << "the reason is not looked at for unauthenticated";

    server.respond(ListConnections, {});
    ASSERT_TRUE(call(ListConnections).has_value());
    EXPECT_EQ(server.tokenRequests().size(), 2);
    EXPECT_NE(account.jwt()->token, firstToken);
}

TEST_F(AuthenticatedCall, NotAMemberRecordsTheLostWorkspace)
{
    struct Case
    {
        const char *name;
        AccountStore::State state;
        QString want;
    };
    const Account named{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")};
    Account unnamed = named;
    unnamed.workspaceName.reset();
    // Only a signed-in account with a workspace name can supply the name; the other states use the
    // general wording. The state does not hold a call back either: the signed-out and waiting rows
    // still get the server's own refusal.
    const Case cases[] = {
        {"signed in with a workspace name", AccountStore::SignedIn{named}, QStringLiteral("Acme")},
        {"signed in without one", AccountStore::SignedIn{unnamed}, QStringLiteral("the workspace")},
        {"signed out", AccountStore::SignedOut{}, QStringLiteral("the workspace")},
        {"waiting for the browser", AccountStore::WaitingForBrowser{}, QStringLiteral("the workspace")},
    };
    const ConnectErrorReply lost = error("permission_denied", QStringLiteral("not_a_member"));
    server.fail(ListConnections, lost);
    for (const Case &c : cases) {
        // Cleared on each pass, as three rows expect the same text and could otherwise pass on the
        // value of the row before.
        account.notices().setRemovedFrom(std::nullopt);
        account.setState(c.state);
        EXPECT_EQ(errorOf(call(ListConnections)), asServerError(lost)) << c.name;
        EXPECT_EQ(account.notices().removedFrom(), c.want) << c.name;
        // A lost membership is no fault of the token, which stays cached, unlike after
        // unauthenticated.
        EXPECT_TRUE(account.jwt().has_value()) << c.name;
    }
}

TEST_F(AuthenticatedCall, RecordingTheSameWorkspaceNotifiesOnce)
{
    signIn();
    server.fail(ListConnections, error("permission_denied", QStringLiteral("not_a_member")));
    // The second call records the name that is already there, and an unchanged value sends no
    // signal.
    QSignalSpy removedFromChanged(&account.notices(), &AccountNotices::removedFromChanged);
    call(ListConnections);
    call(ListConnections);
    EXPECT_EQ(removedFromChanged.count(), 1);
}

TEST_F(AuthenticatedCall, OtherErrorsReachTheCallerAndChangeNothing)
{
    signIn();
    // Two of these are near misses: the code and the reason differ from the handled ones only in
    // upper and lower case, and so must not match.
    const ConnectErrorReply cases[] = {
        error("not_found"),
        error("Unauthenticated"),
        error("permission_denied", QStringLiteral("NOT_A_MEMBER")),
        error("failed_precondition", QStringLiteral("head_moved")),
    };
    for (const ConnectErrorReply &reply : cases) {
        server.fail(ListConnections, reply);
        EXPECT_EQ(errorOf(call(ListConnections)), asServerError(reply)) << qPrintable(reply.code);
        EXPECT_TRUE(account.jwt().has_value()) << qPrintable(reply.code);
        EXPECT_EQ(account.notices().removedFrom(), std::nullopt) << qPrintable(reply.code);
    }
    // One token served all four calls, so none of the errors dropped it on the way.
    EXPECT_EQ(server.tokenRequests().size(), 1);
}

TEST_F(AuthenticatedCall, NoAnswerMarksTheServerUnreachableUntilTheNextAnswer)
{
    signIn();
    server.respond(ListConnections, {});
    ASSERT_TRUE(call(ListConnections).has_value());
    EXPECT_FALSE(account.serverUnreachable());
    QSignalSpy changed(&account, &AccountStore::serverUnreachableChanged);

    // The API token is still fresh, so only the call itself goes unanswered.
    const quint16 port = server.http().port();
    server.http().stopListening();
    EXPECT_EQ(errorOf(call(ListConnections)), ServerError::unavailable());
    EXPECT_TRUE(account.serverUnreachable());
    EXPECT_NE(account.account(), nullptr) << "no answer is no lost session";

    // Another workspace drops the token, and now the token request is the one that goes unanswered.
    account.workspaces().setWorkspace(QStringLiteral("ws-1"), QStringLiteral("Acme"));
    EXPECT_EQ(errorOf(call(ListConnections)), ServerError::unavailable());
    EXPECT_TRUE(account.serverUnreachable());
    // Two calls went unanswered but the flag was already set at the second, so only the first is a
    // change. The count of 2 at the end adds the return to reachable.
    EXPECT_EQ(changed.count(), 1);

    // Any answer, a refusal too, shows the server is there.
    QString problem;
    ASSERT_TRUE(server.http().listenOn(port, &problem)) << problem.toStdString();
    server.fail(ListConnections, error("internal"));
    EXPECT_FALSE(call(ListConnections).has_value());
    EXPECT_FALSE(account.serverUnreachable());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(AuthenticatedCall, WithoutASessionTokenNothingIsSent)
{
    // Takes away the session token from the keyring, which leaves no way to get an API token. The
    // call ends before either of its two requests, with the client's own sentence.
    keyring.items.clear();
    server.respond(ListConnections, {});
    QSignalSpy jwtChanged(&account, &AccountStore::jwtChanged);

    EXPECT_EQ(errorOf(call(ListConnections)),
              (ServerError{QStringLiteral("unauthenticated"), QStringLiteral("Sign in to Mirelo to analyze a review."),
                           std::nullopt}));
    EXPECT_EQ(jwtChanged.count(), 1) << "clearing notifies even when no token was cached";
    EXPECT_TRUE(server.tokenRequests().isEmpty());
    EXPECT_TRUE(server.calls().isEmpty());
}

} // namespace

namespace {

// The store owns the network sessions; deleting it mid-call must end the call, not strand the caller.
class StoreGoneMidCall : public ::testing::TestWithParam<const char *>
{
protected:
    // These members outlive the store, which the test creates and deletes by itself, so the store
    // never sees its keyring, settings or server go first.
    MemorySecretStore keyring;
    UserDefaults defaults;
    FakeConnectServer server;
};

TEST_P(StoreGoneMidCall, CallEndsUnavailable)
{
    keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
    HttpResponse silent;
    silent.neverAnswer = true;
    // Picks the request that stays unanswered. In the second case the token has to be issued, or
    // the call would never get as far as its own request.
    if (GetParam() == QLatin1StringView("token fetch")) {
        server.answerTokenRequests(silent);
    } else {
        server.issueApiTokens({});
        server.handleRaw(QStringLiteral("mirelo.v1.ConnectionService"), QStringLiteral("ListConnections"), silent);
    }

    // Held by a plain pointer because it is deleted from a timer callback, in the middle of the
    // call.
    auto *account = new AccountStore(server.urls(), keyring, defaults);
    auto calling = account->call(ListConnections, {});
    // The callback runs from the event loop while runTask waits, and the 100 ms let the call reach
    // its silent request first. The expected error can then only come from the deletion, as the
    // server never answers.
    QTimer::singleShot(100, account, [account] { delete account; });
    EXPECT_EQ(errorOf(runTask(std::move(calling))), ServerError::unavailable());
}

// GoogleTest allows only letters, digits and underscores in test names, and the parameters contain
// a space, so the names are chosen by index.
INSTANTIATE_TEST_SUITE_P(Waits, StoreGoneMidCall, ::testing::Values("token fetch", "connect call"),
                         [](const auto &info) { return info.index == 0 ? "tokenFetch" : "connectCall"; });

} // namespace
