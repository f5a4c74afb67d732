/*
 * Runs SessionToken against an in-memory keyring and checks what save, load and remove report when
 * the keyring works and when it refuses. A load has three outcomes: a token, no token, or an error
 * for a keyring that can't be read. The calls are coroutines, which runTask runs to their end, so
 * a test can look at the keyring straight afterwards.
 */
#include "api/SessionToken.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

// The token that a load found; a keyring that could not be read fails the test.
std::optional<QString> storedValue(QCoro::Task<std::expected<StoredToken, QString>> loading)
{
    const std::expected<StoredToken, QString> loaded = runTask(std::move(loading));
    // The streamed text is evaluated on failure alone, so error() isn't called on a result that
    // holds a value.
    EXPECT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    return loaded ? loaded->value : std::nullopt;
}

class SessionTokenTest : public ::testing::Test
{
protected:
    // The keyring is declared first because token is built from it, and members are destroyed in
    // reverse order.
    MemorySecretStore keyring;
    SessionToken token{keyring};
};

TEST_F(SessionTokenTest, SavedTokenLoadsBack)
{
    EXPECT_EQ(storedValue(token.load()), std::nullopt);
    EXPECT_TRUE(runTask(token.save(QStringLiteral("first-é"))).has_value());
    EXPECT_TRUE(runTask(token.save(QStringLiteral("second"))).has_value());
    EXPECT_EQ(storedValue(token.load()), QStringLiteral("second"));
    // The second save replaces the first, which leaves a single item in the keyring.
    EXPECT_EQ(keyring.items.keys(), QStringList{QStringLiteral("mirelo-session")});
}

TEST_F(SessionTokenTest, RemovingTwiceIsQuiet)
{
    runTask(token.save(QStringLiteral("abc")));
    EXPECT_TRUE(runTask(token.remove()).has_value());
    // The token is already gone here, and removing nothing still counts as success.
    EXPECT_TRUE(runTask(token.remove()).has_value());
    EXPECT_EQ(storedValue(token.load()), std::nullopt);
}

TEST_F(SessionTokenTest, RefusedRemovalIsReportedAndKeepsTheToken)
{
    runTask(token.save(QStringLiteral("abc")));
    keyring.failRemovals = true;
    const std::expected<void, QString> removed = runTask(token.remove());
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), QString::fromLatin1(KeyringText::unremovable));
    EXPECT_EQ(storedValue(token.load()), QStringLiteral("abc"));
}

TEST_F(SessionTokenTest, InvalidUtf8LoadsAsNothing)
{
    // The bytes ff and fe never occur in UTF-8. They go straight into the keyring because save
    // takes a QString, and the load succeeds with no token instead of failing.
    keyring.items.insert(QStringLiteral("mirelo-session"), QByteArray("\xff\xfe", 2));
    EXPECT_EQ(storedValue(token.load()), std::nullopt);
}

TEST_F(SessionTokenTest, UnreadableKeyringIsNotMistakenForNoToken)
{
    runTask(token.save(QStringLiteral("abc")));
    // Set after the save, so the token is there and just the reading fails.
    keyring.failReads = true;
    const std::expected<StoredToken, QString> loaded = runTask(token.load());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), QString::fromLatin1(KeyringText::unreadable));
}

// A sign-in must not look complete when the keyring refused the token, and no older token may survive.
TEST_F(SessionTokenTest, FailedWriteIsReportedAndLeavesNoToken)
{
    runTask(token.save(QStringLiteral("old")));
    keyring.failWrites = true;
    const std::expected<void, QString> saved = runTask(token.save(QStringLiteral("new")));
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().isEmpty());
    // Reads still work, so finding nothing shows that "old" was dropped when "new" was refused.
    EXPECT_EQ(storedValue(token.load()), std::nullopt);
}

TEST(SessionTokenService, IsTheApplicationIdWithSession)
{
    EXPECT_TRUE(SessionToken::keyringService().endsWith(QLatin1StringView(".session")));
    // One dot belongs to ".session", so the application id in front of it has at least two.
    EXPECT_GT(SessionToken::keyringService().count(u'.'), 2);
}

} // namespace
