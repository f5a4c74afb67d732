#include "api/SessionToken.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

class SessionTokenTest : public ::testing::Test
{
protected:
    MemorySecretStore keyring;
    SessionToken token{keyring};
};

TEST_F(SessionTokenTest, SavedTokenLoadsBack)
{
    EXPECT_EQ(runTask(token.load()), std::nullopt);
    EXPECT_TRUE(runTask(token.save(QStringLiteral("first-é"))).has_value());
    EXPECT_TRUE(runTask(token.save(QStringLiteral("second"))).has_value());
    EXPECT_EQ(runTask(token.load()), QStringLiteral("second"));
    EXPECT_EQ(keyring.items.keys(), QStringList{QStringLiteral("mirelo-session")});
}

TEST_F(SessionTokenTest, RemovingTwiceIsQuiet)
{
    runTask(token.save(QStringLiteral("abc")));
    runTask(token.remove());
    runTask(token.remove());
    EXPECT_EQ(runTask(token.load()), std::nullopt);
}

TEST_F(SessionTokenTest, InvalidUtf8LoadsAsNothing)
{
    keyring.items.insert(QStringLiteral("mirelo-session"), QByteArray("\xff\xfe", 2));
    EXPECT_EQ(runTask(token.load()), std::nullopt);
}

// A sign-in must not look complete when the keyring refused the token, and no older token may survive.
TEST_F(SessionTokenTest, FailedWriteIsReportedAndLeavesNoToken)
{
    runTask(token.save(QStringLiteral("old")));
    keyring.failWrites = true;
    const std::expected<void, QString> saved = runTask(token.save(QStringLiteral("new")));
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().isEmpty());
    EXPECT_EQ(runTask(token.load()), std::nullopt);
}

TEST(SessionTokenService, IsTheApplicationIdWithSession)
{
    EXPECT_TRUE(SessionToken::keyringService().endsWith(QLatin1StringView(".session")));
    EXPECT_GT(SessionToken::keyringService().count(u'.'), 2);
}

} // namespace
