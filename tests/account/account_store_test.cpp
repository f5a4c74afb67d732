/*
 * Checks how an AccountStore comes back after a start and how DesktopBrowser hands pages to a
 * browser command. Two stored records decide a start: a session token in the keyring and a JSON
 * account in the settings. The restore tests seed both before the store reads them, then compare
 * its state and, in places, the number of change signals. restore() does the work in one step,
 * while restoreStoredAccount() followed by confirmStoredSession() splits it so that the account
 * shows before the keyring has answered. The browser tests run small shell scripts through the
 * BROWSER variable.
 */
#include "WebAccountFixture.h"

#include "account/AccountRecords.h"
#include "account/BrowserOpener.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The keyring and the settings belong to the fixture while each test builds its own AccountStore
// on them, so they play the part of what survives between two runs of the program.
class AccountStoreStart : public ::testing::Test
{
protected:
    // Seeds the two records, runs restore() to its end and returns the state by value, because the
    // store is destroyed on return. It only adds records: a caller that loops must first remove
    // those of the previous pass, or a row without a token would find the old one.
    AccountStore::State restoredWith(bool token, std::optional<QByteArray> stored, bool keyringLocked = false)
    {
        // Assigned on each call, in both directions, so a locked keyring does not carry over into
        // the next row.
        keyring.failReads = keyringLocked;
        if (token)
            keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        // Without a value the key stays absent, which is a different case from a key with
        // unreadable text.
        if (stored)
            defaults.setValue(QStringLiteral("account"), QString::fromUtf8(*stored));
        AccountStore account(urls, keyring, defaults);
        runTask(account.restore());
        return account.state();
    }

    MemorySecretStore keyring;
    UserDefaults defaults;
    // The .test domain is reserved for testing, so these addresses name no public host.
    ServerURLs urls{QUrl(QStringLiteral("https://api.mirelo.test")), QUrl(QStringLiteral("https://mirelo.test"))};
};

TEST_F(AccountStoreStart, SignsInOnlyWithATokenAndAReadableAccount)
{
    const Account full{QStringLiteral("Ada"), QStringLiteral("ada@x"), QStringLiteral("ws-1"), QStringLiteral("Acme")};
    const Account bare{QStringLiteral("Ada"), QStringLiteral("ada@x"), std::nullopt, std::nullopt};
    const AccountStore::State out = AccountStore::SignedOut{};
    struct Case
    {
        const char *name;
        bool token;
        std::optional<QByteArray> stored;
        AccountStore::State want;
        bool keyringLocked = false;
    };
    // Keys are matched exactly: workspaceId is ignored like any unknown key and leaves the account
    // without a workspace. A known key with a value of the wrong type, such as the number 7, makes
    // the whole account unreadable instead. The locked rows show that an unreadable token counts
    // as present, but cannot make up for a missing account.
    const Case cases[] = {
        {"token and account", true, R"({"name":"Ada","email":"ada@x","workspaceID":"ws-1","workspaceName":"Acme"})",
         AccountStore::SignedIn{full}},
        {"no workspace keys", true, R"({"name":"Ada","email":"ada@x","extra":1})", AccountStore::SignedIn{bare}},
        {"workspaceId spelled differently", true, R"({"name":"Ada","email":"ada@x","workspaceId":"ws-1"})",
         AccountStore::SignedIn{bare}},
        {"account without token", false, R"({"name":"Ada","email":"ada@x"})", out},
        {"token without account", true, std::nullopt, out},
        {"no email", true, R"({"name":"Ada"})", out},
        {"workspace of the wrong type", true, R"({"name":"Ada","email":"ada@x","workspaceID":7})", out},
        {"not JSON", true, "{name", out},
        // A locked keyring is no lost session: its calls say what is wrong until it opens.
        {"keyring locked", true, R"({"name":"Ada","email":"ada@x"})", AccountStore::SignedIn{bare}, true},
        {"keyring locked, no account", true, std::nullopt, out, true},
    };
    for (const Case &c : cases) {
        // Both records go before each pass, since restoredWith() leaves absent what a row does not
        // give.
        keyring.items.clear();
        defaults.remove(QStringLiteral("account"));
        EXPECT_EQ(restoredWith(c.token, c.stored, c.keyringLocked), c.want) << c.name;
        // A restore that ends signed out still leaves the stored text where it was, even the text
        // it could not parse.
        EXPECT_EQ(defaults.contains(QStringLiteral("account")), c.stored.has_value()) << c.name << ": never deleted";
    }
}

// The stored account is shown before the slow keyring answers; the answer then keeps it, or ends a
// session the keyring no longer holds, unless something decided meanwhile.
TEST_F(AccountStoreStart, ShowsTheStoredAccountBeforeTheKeyringAnswers)
{
    const Account ada{QStringLiteral("Ada"), QStringLiteral("ada@x"), std::nullopt, std::nullopt};
    // What happens between showing the stored account and the keyring's answer.
    enum class Meanwhile { nothing, signOut, otherWorkspace };
    struct Case
    {
        const char *name;
        bool token;
        Meanwhile meanwhile;
        bool keyringLocked = false;
        AccountStore::State want;
    };
    const Case cases[] = {
        {"session kept", true, Meanwhile::nothing, false, AccountStore::SignedIn{ada}},
        {"session gone", false, Meanwhile::nothing, false, AccountStore::SignedOut{}},
        {"keyring locked", true, Meanwhile::nothing, true, AccountStore::SignedIn{ada}},
        {"signed out meanwhile", true, Meanwhile::signOut, false, AccountStore::SignedOut{}},
        {"other workspace meanwhile, session gone", false, Meanwhile::otherWorkspace, false,
         AccountStore::SignedIn{Account{ada.name, ada.email, QStringLiteral("ws-2"), QStringLiteral("Globex")}}},
    };
    for (const Case &c : cases) {
        keyring.items.clear();
        if (c.token)
            keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        keyring.failReads = c.keyringLocked;
        defaults.setValue(QStringLiteral("account"), QStringLiteral(R"({"name":"Ada","email":"ada@x"})"));
        // Holds back keyring reads until release(), which makes the slow keyring repeatable. It is
        // declared before the store and so is destroyed after it.
        Latch keyringAnswers;
        keyring.readsWaitFor = &keyringAnswers;
        AccountStore account(urls, keyring, defaults);
        QSignalSpy changes(&account, &AccountStore::stateChanged);

        // Called directly, without runTask, while the latch is still closed: the answer cannot
        // depend on the keyring.
        ASSERT_TRUE(account.restoreStoredAccount()) << c.name;
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedIn{ada})) << c.name;
        // The task is kept and finished further down, as it cannot complete while the latch is
        // closed.
        auto confirming = account.confirmStoredSession();
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedIn{ada})) << c.name << ": before the answer";
        // Both steps are decisions newer than the stored account, and the keyring's answer must
        // not undo them. In the ws-2 row the token is missing, yet the store stays signed in to
        // Globex.
        if (c.meanwhile == Meanwhile::signOut)
            account.signOut();
        else if (c.meanwhile == Meanwhile::otherWorkspace)
            account.workspaces().setWorkspace(QStringLiteral("ws-2"), QStringLiteral("Globex"));
        // Released only now, so the decision above is sure to come before the answer.
        keyringAnswers.release();
        runTask(std::move(confirming));
        EXPECT_EQ(account.state(), c.want) << c.name;
        // Showing the stored account is the first change. A second comes from the ended session or
        // from the decision made meanwhile; an answer that merely confirms, or comes too late to
        // matter, adds none.
        EXPECT_EQ(changes.count(), c.want == AccountStore::State(AccountStore::SignedIn{ada}) ? 1 : 2) << c.name;
    }
}

TEST_F(AccountStoreStart, RestoresNothingWithoutAReadableStoredAccount)
{
    // Never released in this test, so each result is reached without the keyring. The token is
    // there all the same, which leaves the account record as the reason for refusing.
    Latch keyringAnswers;
    keyring.readsWaitFor = &keyringAnswers;
    keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
    for (const char *stored : {"", "{name", R"({"name":"Ada"})"}) {
        defaults.remove(QStringLiteral("account"));
        // An empty text is not stored at all, so such a pass tests an absent key and not an empty
        // value.
        if (*stored)
            defaults.setValue(QStringLiteral("account"), QString::fromUtf8(stored));
        AccountStore account(urls, keyring, defaults);
        EXPECT_FALSE(account.restoreStoredAccount()) << stored;
        EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{})) << stored;
    }
}

TEST_F(AccountStoreStart, AccountRecordRoundTrips)
{
    const Account accounts[] = {
        {QStringLiteral("Ada"), QStringLiteral("ada@x"), QStringLiteral("ws-1"), QStringLiteral("Acme")},
        {QStringLiteral("Ada"), QStringLiteral("ada@x"), std::nullopt, std::nullopt},
    };
    for (const Account &account : accounts)
        EXPECT_EQ(accountFromJson(accountToJson(account)), account);
    // No workspace is written as a missing key, the form that the restore cases read back as an
    // account without a workspace.
    EXPECT_FALSE(accountToJson(accounts[1]).contains(QStringLiteral("workspaceID")));
}

TEST_F(AccountStoreStart, WritesThatChangeNothingNotifyNobody)
{
    AccountStore account(urls, keyring, defaults);
    QSignalSpy state(&account, &AccountStore::stateChanged);
    // A new store is signed out already, so this write equals the current state. The next one
    // differs and shows that the spy does count.
    account.setState(AccountStore::SignedOut{});
    EXPECT_EQ(state.count(), 0);
    account.setState(AccountStore::WaitingForBrowser{});
    EXPECT_EQ(state.count(), 1);
}

TEST_F(AccountStoreStart, FirstCollapseFlagIsReadAtStart)
{
    // Must be set before the store is built: no restore runs here, so construction has to be
    // enough to make the flag available.
    defaults.setValue(QStringLiteral("firstCollapseSeen"), true);
    AccountStore account(urls, keyring, defaults);
    EXPECT_TRUE(account.onboarding().firstCollapseSeenHere());
}

class Generation : public WebAccountFixture
{
};

TEST_F(Generation, SignOutAndWorkspaceChangesRaiseItByOneAndSignInLeavesIt)
{
    startSignedInAcme();
    // The counts are relative to this value, so the test does not depend on how often the
    // fixture's own start raised the number.
    const quint64 start = account.generation();
    account.workspaces().setWorkspace(globex, QStringLiteral("Globex"));
    EXPECT_EQ(account.generation(), start + 1);
    account.signOut();
    EXPECT_EQ(account.generation(), start + 2);
    signInThroughBrowser();
    EXPECT_EQ(account.generation(), start + 2);
}

TEST(DesktopBrowser, HandsWebPagesToTheBrowserAndNothingElse)
{
    ScratchDir scratch;
    const QString log = scratch.filePath(QStringLiteral("opened"));
    FakePrograms programs;
    // The script appends its first argument to the file named by OPENED_LOG. The log thus proves
    // that the address arrived as one argument and that the given environment reached the program.
    // Appending keeps earlier lines, so a refused address that was opened after all would spoil
    // the comparison at the end.
    const QString script = programs.add(QStringLiteral("fake-browser"), "printf '%s\\n' \"$1\" >> \"$OPENED_LOG\"\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BROWSER"), script);
    environment.insert(QStringLiteral("OPENED_LOG"), log);
    DesktopBrowser browser(environment);

    // A local file, a script, a custom scheme and an https address without a host: the scheme
    // alone is not enough to pass.
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "mirelo://auth/callback", "https://"})
        EXPECT_FALSE(browser.open(QUrl(QString::fromLatin1(refused)))) << refused;
    ASSERT_TRUE(browser.open(QUrl(QStringLiteral("https://mirelo.test/app/authorize?state=S"))));

    // The browser is a separate process, so its log is polled for. The size counts as well as the
    // existence, because the shell creates the file before printf has written to it.
    EXPECT_TRUE(eventually([&log] { return QFile::exists(log) && QFileInfo(log).size() > 0; }));
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "https://mirelo.test/app/authorize?state=S\n");
}

// xdg-open on a desktop with no browser exits with status 3 after the page was handed over; the sign-in
// must not wait for a callback that can never come.
TEST(DesktopBrowser, ASignInWhoseBrowserCommandFailsEndsWithASentence)
{
    FakePrograms programs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Starts properly and then fails, so the failure can only be known from the exit status.
    environment.insert(QStringLiteral("BROWSER"), programs.add(QStringLiteral("no-browser"), "exit 3\n"));
    MemorySecretStore keyring;
    UserDefaults defaults;
    AccountStore account({QUrl(QStringLiteral("https://api.mirelo.test")), QUrl(QStringLiteral("https://mirelo.test"))},
                         keyring, defaults);
    // Replaced before signIn(), which then hands its page to this opener.
    account.signInFlow().setBrowserOpener(std::make_unique<DesktopBrowser>(environment));

    account.signInFlow().signIn(false);
    // At this point the command has been started but its exit not yet handled, so the flow is
    // waiting; the message arrives later, through the event loop.
    EXPECT_TRUE(std::holds_alternative<AccountStore::WaitingForBrowser>(account.state()));
    ASSERT_TRUE(eventually([&] { return account.signInFlow().message().has_value(); }));
    EXPECT_TRUE(std::holds_alternative<AccountStore::SignedOut>(account.state()));
    EXPECT_EQ(*account.signInFlow().message(),
              QStringLiteral("Mirelo could not open your browser. Set BROWSER or install xdg-open, then try again."));
    // The failed attempt is dropped whole, so nothing of it is pending when the user tries again.
    EXPECT_FALSE(account.signInFlow().pendingState().has_value());
}

// A program that cannot be started is reported by open() itself, unlike one that starts and exits
// with an error, which is only noticed afterwards.
TEST(DesktopBrowser, AMissingBrowserCommandIsRefusedAtOnce)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BROWSER"), QStringLiteral("/nonexistent/browser"));
    EXPECT_FALSE(DesktopBrowser(environment).open(QUrl(QStringLiteral("https://mirelo.test/app/authorize?state=S"))));
}

} // namespace
