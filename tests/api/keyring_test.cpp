#include "api/KeyringSecretStore.h"
#include "api/SessionToken.h"
#include "support/RunTask.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Needs a Secret Service on the session bus; tests/api/with_keyring.sh provides an unlocked gnome-keyring.
TEST(RealKeyring, KeepsReplacesAndForgetsTheSessionToken)
{
    if (qEnvironmentVariableIsEmpty("MIRELO_TEST_KEYRING"))
        GTEST_SKIP() << "run through with_keyring.sh";
    KeyringSecretStore keyring(QStringLiteral("mirelo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    SessionToken token(keyring);

    EXPECT_EQ(runTask(token.load(), 30s), std::nullopt);
    ASSERT_TRUE(runTask(token.save(QStringLiteral("first")), 30s).has_value());
    ASSERT_TRUE(runTask(token.save(QStringLiteral("second")), 30s).has_value());
    EXPECT_EQ(runTask(token.load(), 30s), QStringLiteral("second"));
    runTask(token.remove(), 30s);
    EXPECT_EQ(runTask(token.load(), 30s), std::nullopt);
}

} // namespace
