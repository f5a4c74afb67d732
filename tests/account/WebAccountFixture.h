#pragma once

#include "account/AccountStore.h"
#include "account/BrowserOpener.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"
#include "support/ServerErrors.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

// The browser of a test: it keeps the pages it was asked to open.
struct RecordingBrowser final : BrowserOpener
{
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    bool refuse = false;

    bool open(const QUrl &url, std::function<void()> = {}) override
    {
        opened->append(url);
        return !refuse;
    }
};

// A clock that moves only when the test says so; it starts on a whole second, as token expiries count.
struct ManualClock
{
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC));

    AccountStore::Clock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(int seconds) { *now = now->addSecs(seconds); }
};

// An account store in front of the fake web side, with Ada as the person who signs in and two workspaces.
class WebAccountFixture : public ::testing::Test
{
protected:
    static inline const QString ada = QStringLiteral("ada@example.com");

    WebAccountFixture()
    {
        web.addPerson({QStringLiteral("Ada Lovelace"), ada});
        acme = web.addWorkspace(QStringLiteral("Acme"), {ada});
        globex = web.addWorkspace(QStringLiteral("Globex"), {ada});
        web.signInOnTheWeb(ada);
        auto opener = std::make_unique<RecordingBrowser>();
        browser = opener.get();
        account.signInFlow().setBrowserOpener(std::move(opener));
        account.setClock(clock.clock());
    }

    // Starts a sign-in and plays the browser: the page signs Ada in and hands the callback to the store.
    void signInThroughBrowser(bool signUp = false)
    {
        account.signInFlow().signIn(signUp);
        ASSERT_FALSE(browser->opened->isEmpty());
        const std::optional<QUrl> callback = FakeWebApi::followToCallback(browser->opened->last());
        ASSERT_TRUE(callback.has_value());
        runTask(account.signInFlow().handleCallback(*callback));
    }

    // Signed in as Ada without the browser, as after a restart.
    void startSignedIn(Account signedIn)
    {
        keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(signedIn.email).toUtf8());
        account.setState(AccountStore::SignedIn{std::move(signedIn)});
    }
    void startSignedInAcme() { startSignedIn({QStringLiteral("Ada Lovelace"), ada, acme, QStringLiteral("Acme")}); }

    const Account &current() const
    {
        const Account *signedIn = account.account();
        if (!signedIn)
            throw std::runtime_error("not signed in");
        return *signedIn;
    }

    MemorySecretStore keyring;
    UserDefaults defaults;
    FakeConnectServer server;
    FakeWebApi web{server};
    ManualClock clock;
    QString acme;
    QString globex;
    AccountStore account{server.urls(), keyring, defaults};
    RecordingBrowser *browser = nullptr;
};
