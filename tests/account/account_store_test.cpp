#include "WebAccountFixture.h"

#include "account/AccountRecords.h"
#include "account/BrowserOpener.h"
#include "support/FakePrograms.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class AccountStoreStart : public ::testing::Test
{
protected:
    AccountStore::State restoredWith(bool token, std::optional<QByteArray> stored)
    {
        if (token)
            keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        if (stored)
            defaults.setValue(QStringLiteral("account"), QString::fromUtf8(*stored));
        AccountStore account(urls, keyring, defaults);
        runTask(account.restore());
        return account.state();
    }

    MemorySecretStore keyring;
    UserDefaults defaults;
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
    };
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
    };
    for (const Case &c : cases) {
        keyring.items.clear();
        defaults.remove(QStringLiteral("account"));
        EXPECT_EQ(restoredWith(c.token, c.stored), c.want) << c.name;
        EXPECT_EQ(defaults.contains(QStringLiteral("account")), c.stored.has_value()) << c.name << ": never deleted";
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
    EXPECT_FALSE(accountToJson(accounts[1]).contains(QStringLiteral("workspaceID")));
}

TEST_F(AccountStoreStart, WritesThatChangeNothingNotifyNobody)
{
    AccountStore account(urls, keyring, defaults);
    QSignalSpy state(&account, &AccountStore::stateChanged);
    account.setState(AccountStore::SignedOut{});
    EXPECT_EQ(state.count(), 0);
    account.setState(AccountStore::WaitingForBrowser{});
    EXPECT_EQ(state.count(), 1);
}

TEST_F(AccountStoreStart, FirstCollapseFlagIsReadAtStart)
{
    defaults.setValue(QStringLiteral("firstCollapseSeen"), true);
    AccountStore account(urls, keyring, defaults);
    EXPECT_TRUE(account.firstCollapseSeenHere());
}

class Generation : public WebAccountFixture
{
};

TEST_F(Generation, SignOutAndWorkspaceChangesRaiseItByOneAndSignInLeavesIt)
{
    startSignedInAcme();
    const quint64 start = account.generation();
    account.setWorkspace(globex, QStringLiteral("Globex"));
    EXPECT_EQ(account.generation(), start + 1);
    account.signOut();
    EXPECT_EQ(account.generation(), start + 2);
    signInThroughBrowser();
    EXPECT_EQ(account.generation(), start + 2);
}

TEST(DesktopBrowser, UsesBrowserWhenSetAndXdgOpenOtherwise)
{
    const QUrl page(QStringLiteral("https://mirelo.test/app/authorize?state=A%20B"));
    const QString address = page.toString(QUrl::FullyEncoded);
    struct Case
    {
        const char *name;
        std::optional<QString> browser;
        QStringList want;
    };
    const Case cases[] = {
        {"unset", std::nullopt, {QStringLiteral("xdg-open"), address}},
        {"empty", QString(), {QStringLiteral("xdg-open"), address}},
        {"plain command", QStringLiteral("firefox"), {QStringLiteral("firefox"), address}},
        {"with arguments", QStringLiteral("\"my browser\" --new-tab"), {QStringLiteral("my browser"), QStringLiteral("--new-tab"), address}},
        {"placeholder", QStringLiteral("browse --url=%s --quiet"), {QStringLiteral("browse"), QStringLiteral("--url=") + address, QStringLiteral("--quiet")}},
        {"list takes the first", QStringLiteral(":w3m:lynx"), {QStringLiteral("w3m"), address}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        if (c.browser)
            environment.insert(QStringLiteral("BROWSER"), *c.browser);
        EXPECT_EQ(DesktopBrowser(environment).commandFor(page), c.want) << c.name;
    }
}

TEST(DesktopBrowser, HandsWebPagesToTheBrowserAndNothingElse)
{
    QTemporaryDir scratch;
    const QString log = scratch.filePath(QStringLiteral("opened"));
    FakePrograms programs;
    const QString script = programs.add(QStringLiteral("fake-browser"), "printf '%s\\n' \"$1\" >> \"$OPENED_LOG\"\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BROWSER"), script);
    environment.insert(QStringLiteral("OPENED_LOG"), log);
    DesktopBrowser browser(environment);

    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "mirelo://auth/callback", "https://"})
        EXPECT_FALSE(browser.open(QUrl(QString::fromLatin1(refused)))) << refused;
    ASSERT_TRUE(browser.open(QUrl(QStringLiteral("https://mirelo.test/app/authorize?state=S"))));

    EXPECT_TRUE(QTest::qWaitFor([&log] { return QFile::exists(log) && QFileInfo(log).size() > 0; }, 10000));
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "https://mirelo.test/app/authorize?state=S\n");
}

} // namespace
