/*
 * Gives tests a store wired to an in-memory keyring and a fake server; tests that need a signed-in
 * account call signIn() first, since the constructor prepares only the token and the server.
 */
#pragma once

#include "account/AccountStore.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"

#include <QDateTime>

#include <gtest/gtest.h>

// An account store whose keyring holds a session token and whose server issues API tokens for it.
class AccountFixture : public ::testing::Test
{
protected:
    static constexpr auto sessionToken = "session-1";

    AccountFixture()
    {
        keyring.items.insert(QStringLiteral("mirelo-session"), sessionToken);
        server.issueApiTokens(tokenClaims());
    }

    static QJsonObject tokenClaims()
    {
        // Expiry is in seconds since the epoch, one hour after the fixture is built.
        return {{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}};
    }

    // Sets the state directly, without a sign-in flow. Pass std::nullopt for a workspace without a
    // name.
    void signIn(std::optional<QString> workspaceName = QStringLiteral("Acme"))
    {
        account.setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), std::move(workspaceName)}});
    }

    template<RemoteMethodDescriptor Method>
    std::expected<typename Method::Response, ServerError> call(Method method, typename Method::Request request = {})
    {
        return runTask(account.call(method, std::move(request)));
    }

    // The account's constructor takes these three, so they must stay declared before it.
    MemorySecretStore keyring;
    UserDefaults defaults;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};
};
