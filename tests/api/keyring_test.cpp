#include "api/KeyringSecretStore.h"
#include "api/SessionToken.h"
#include "support/RunTask.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The token that a load found; a keyring that could not be read fails the test.
std::optional<QString> stored(QCoro::Task<std::expected<StoredToken, QString>> loading)
{
    const std::expected<StoredToken, QString> loaded = runTask(std::move(loading));
    EXPECT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    return loaded ? loaded->value : std::nullopt;
}

// Reads the key and appends what it found, "unreadable" for a keyring that refused, as the answer comes.
QCoro::Task<> readInto(KeyringSecretStore *keyring, QString key, std::vector<std::optional<QByteArray>> *answers)
{
    auto reading = keyring->read(std::move(key));
    const std::expected<StoredSecret, QString> stored = co_await std::move(reading);
    answers->push_back(stored ? stored->value : QByteArrayLiteral("unreadable"));
}

// Needs a Secret Service on the session bus; tests/api/with_keyring.sh provides an unlocked gnome-keyring.
TEST(RealKeyring, KeepsReplacesAndForgetsTheSessionToken)
{
    if (qEnvironmentVariableIsEmpty("MIRELO_TEST_KEYRING"))
        GTEST_SKIP() << "run through with_keyring.sh";
    KeyringSecretStore keyring(QStringLiteral("mirelo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    SessionToken token(keyring);

    EXPECT_EQ(stored(token.load()), std::nullopt);
    ASSERT_TRUE(runTask(token.save(QStringLiteral("first"))).has_value());
    ASSERT_TRUE(runTask(token.save(QStringLiteral("second"))).has_value());
    EXPECT_EQ(stored(token.load()), QStringLiteral("second"));
    EXPECT_TRUE(runTask(token.remove()).has_value());
    EXPECT_EQ(stored(token.load()), std::nullopt);
    EXPECT_TRUE(runTask(token.remove()).has_value()) << "nothing left to remove is no failure";
}

// Reads asked for at once are all answered; one asked for after a write sees the write, even while a read
// asked for before it still waits for its turn.
TEST(RealKeyring, ReadsAskedTogetherAreAnsweredAndAReadAfterAWriteSeesIt)
{
    if (qEnvironmentVariableIsEmpty("MIRELO_TEST_KEYRING"))
        GTEST_SKIP() << "run through with_keyring.sh";
    KeyringSecretStore keyring(QStringLiteral("mirelo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    SessionToken token(keyring);
    ASSERT_TRUE(runTask(token.save(QStringLiteral("first"))).has_value());

    auto first = token.load();
    auto second = token.load();
    auto third = token.load();
    auto writing = keyring.write(QString::fromLatin1(SessionToken::account), QByteArrayLiteral("second"));
    auto fourth = token.load();
    EXPECT_EQ(stored(std::move(first)), QStringLiteral("first"));
    EXPECT_EQ(stored(std::move(second)), QStringLiteral("first"));
    EXPECT_EQ(stored(std::move(third)), QStringLiteral("first"));
    EXPECT_TRUE(runTask(std::move(writing)).has_value());
    EXPECT_EQ(stored(std::move(fourth)), QStringLiteral("second"));
    EXPECT_TRUE(runTask(token.remove()).has_value());
}

// Jobs asked for all at once run in the order asked: each read sees the write or the removal asked just
// before it, and the answers come in that order.
TEST(RealKeyring, JobsAskedTogetherRunInTheOrderAsked)
{
    if (qEnvironmentVariableIsEmpty("MIRELO_TEST_KEYRING"))
        GTEST_SKIP() << "run through with_keyring.sh";
    KeyringSecretStore keyring(QStringLiteral("mirelo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString key = QString::fromLatin1(SessionToken::account);
    std::vector<std::optional<QByteArray>> answers;

    auto firstWrite = keyring.write(key, QByteArrayLiteral("first"));
    auto firstRead = readInto(&keyring, key, &answers);
    auto secondWrite = keyring.write(key, QByteArrayLiteral("second"));
    auto secondRead = readInto(&keyring, key, &answers);
    auto removal = keyring.remove(key);
    auto lastRead = readInto(&keyring, key, &answers);
    EXPECT_TRUE(runTask(std::move(firstWrite)).has_value());
    EXPECT_TRUE(runTask(std::move(secondWrite)).has_value());
    EXPECT_TRUE(runTask(std::move(removal)).has_value());
    runTask(std::move(firstRead));
    runTask(std::move(secondRead));
    runTask(std::move(lastRead));
    EXPECT_EQ(answers, (std::vector<std::optional<QByteArray>>{QByteArrayLiteral("first"), QByteArrayLiteral("second"),
                                                               std::nullopt}));
}

// A read still waiting for the keyring when its store goes is answered, and touches nothing of the store.
TEST(Keyring, AReadOutlivesItsStore)
{
    auto keyring = std::make_unique<KeyringSecretStore>(QStringLiteral("mirelo-test-")
                                                        + QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::vector<std::optional<QByteArray>> answers;
    auto reading = readInto(keyring.get(), QString::fromLatin1(SessionToken::account), &answers);
    auto sharing = readInto(keyring.get(), QString::fromLatin1(SessionToken::account), &answers);
    keyring.reset();
    runTask(std::move(reading));
    runTask(std::move(sharing));
    EXPECT_EQ(answers.size(), 2U);
}

} // namespace
