// Software updates from a feed on a loopback server, signed with a key made for the test: only a
// newer, correctly signed package reaches the installer, and only after the user consented.

#include "commands/CheckForUpdatesAction.h"
#include "updates/Updates.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Holds one Ed25519 key pair, generated anew for each object. A signature made by one ReleaseKey
// therefore does not verify under the public key of another, which is what the case signed with
// another key relies on.
class ReleaseKey
{
public:
    ReleaseKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    {
    }

    QString publicKeyBase64() const
    {
        // An Ed25519 public key is 32 raw bytes. The size variable works both ways: it tells
        // OpenSSL how much room the buffer has and receives the number of bytes written.
        QByteArray raw(32, '\0');
        size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size);
        return QString::fromLatin1(raw.toBase64());
    }

    QByteArray sign(const QByteArray &message) const
    {
        // Ed25519 signs a whole message in one call, so the context is used for a single
        // EVP_DigestSign and freed on return. The signature is always 64 bytes, which is why the
        // buffer has that fixed length.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t size = signature.size();
        // The digest argument has to be null for Ed25519, because the algorithm does its own
        // hashing and OpenSSL refuses a separate digest.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()), message.size());
        return signature;
    }

private:
    KeyPointer m_key;
};

// Signs the manifest built from the version and the SHA-256 of the package, not the package bytes
// themselves. One signature thus ties the two together: the same package under another version, or
// other bytes under the same version, needs a new signature.
QByteArray signedManifest(const ReleaseKey &key, const QString &version, const QByteArray &package)
{
    return key.sign(updateManifest(version, QCryptographicHash::hash(package, QCryptographicHash::Sha256)));
}

class UpdatesTest : public testing::Test
{
protected:
    // Runs before each test body. The fake script's empty loop leaves its last argument in a shell
    // variable, and that argument is the package path it copies. The records folder has to be
    // valid first, because its path is written into the script.
    void SetUp() override
    {
        ASSERT_TRUE(records.isValid());
        // Stands in for pkexec: keeps its arguments and a copy of the package it was given.
        installer.add(QStringLiteral("pkexec"), "for last; do :; done\n"
                                                "printf '%s\\n' \"$@\" > '" + QFile::encodeName(records.path()) + "/arguments'\n"
                                                "cp \"$last\" '" + QFile::encodeName(records.path()) + "/installed.deb'\n");
        // The handler reads the member when a request arrives, not when it is registered, so a
        // test can change the served bytes or the feed between checks without registering again.
        server.handle("GET", "/mirelo.deb", [this](const HttpRequest &) {
            HttpResponse response;
            response.body = served;
            return response;
        });
        server.handle("GET", "/feed.json", [this](const HttpRequest &) { return HttpResponse::json(feed); });
    }

    // Writes the feed that the next check will read. The signature and size are taken as given and
    // not derived from the served package, so a test can offer values that disagree with it.
    void offer(const QString &version, const QByteArray &signature, qint64 size)
    {
        feed = QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                         {QStringLiteral("url"), server.url().toString() + QStringLiteral("/mirelo.deb")},
                                         {QStringLiteral("size"), size},
                                         {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
                   .toJson();
    }

    // Settings under which a check works from end to end. Tests that need a refusal start from
    // these and spoil one part. With 0.1.0 as the current version, 0.2.0 counts as newer and 0.0.9
    // as older.
    UpdateSettings settings() const
    {
        UpdateSettings made;
        made.feedAddress = server.url().toString() + QStringLiteral("/feed.json");
        made.publicKey = key.publicKeyBase64();
        made.currentVersion = QVersionNumber(0, 1, 0);
        // Any program of the system's own packages.
        made.executablePath = QStringLiteral("/usr/bin/env");
        // The test server speaks plain http, so without this permission Updates would not start at
        // all.
        made.addresses.allowLoopbackHttp = true;
        return made;
    }

    // Meant for phases in which Updates comes to rest, such as offered, upToDate, installed or
    // failed. The result has to be asserted, since running out of time only shows as false.
    bool waitForPhase(Updates &updates, Updates::Phase phase)
    {
        return eventually([&] { return updates.phase() == phase; });
    }

    // Judged by the file that the fake pkexec writes. Nothing deletes it during a test, so in a
    // loop of cases a run in an earlier case would still be seen later.
    bool installerRan() const { return QFile::exists(QDir(records.path()).filePath(QStringLiteral("arguments"))); }

    // The scratch folders left in the private folder.
    QStringList scratchLeft() const
    {
        // A missing folder also gives an empty list, so the result is empty whether the scratch
        // folders were removed or never made.
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mirelo"))
            .entryList({QStringLiteral("mirelo-update*")}, QDir::Dirs);
    }

    ReleaseKey key;
    LoopbackHttpServer server;
    FakePrograms installer;
    ScratchDir records;
    // The block is 24 bytes long, so the package has 96000 bytes.
    QByteArray package = QByteArray("!<arch>\ndebian-binary   ").repeated(4000);
    // Has to be declared after the package, because members are initialised in the order of their
    // declaration and this one copies it.
    QByteArray served = package;
    QByteArray feed;
};

TEST_F(UpdatesTest, SignedNewerPackageGoesToTheInstallerAfterConsent)
{
    offer(QStringLiteral("0.2.0"), signedManifest(key, QStringLiteral("0.2.0"), package), package.size());
    Updates updates(settings());
    std::optional<UpdateOffer> asked;
    // Connected before the check is triggered, so that the request for consent cannot be missed.
    QObject::connect(&updates, &Updates::consentRequested, [&](const UpdateOffer &offered) { asked = offered; });
    QAction *checkAction = makeCheckForUpdatesAction(&updates, &updates);
    ASSERT_TRUE(updates.isStarted());
    ASSERT_TRUE(checkAction->isEnabled());

    checkAction->trigger();
    // The phase changes within trigger() itself, so it is checked here without waiting. The action
    // stays disabled while the check runs.
    EXPECT_EQ(updates.phase(), Updates::Phase::checking);
    EXPECT_FALSE(checkAction->isEnabled());
    ASSERT_TRUE(waitForPhase(updates, Updates::Phase::offered)) << updates.message().toStdString();
    EXPECT_TRUE(checkAction->isEnabled());
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->version, QStringLiteral("0.2.0"));
    EXPECT_EQ(server.requestCount(), 1) << "nothing is downloaded before the user consents";

    // This call is the user's consent. The single request counted so far was for the feed.
    updates.install();
    ASSERT_TRUE(waitForPhase(updates, Updates::Phase::installed)) << updates.message().toStdString();
    EXPECT_EQ(updates.message(), QStringLiteral("Mirelo 0.2.0 is installed. Quit Mirelo and open it again to use it."));
    QFile arguments(QDir(records.path()).filePath(QStringLiteral("arguments")));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The script ends each argument with a newline, so four arguments split into five parts, the
    // last one empty.
    const QList<QByteArray> given = arguments.readAll().split('\n');
    ASSERT_EQ(given.size(), 5);
    EXPECT_EQ(given.mid(0, 3), (QList<QByteArray>{"/usr/bin/apt-get", "install", "--yes"}));
    EXPECT_TRUE(given[3].endsWith("/mirelo-0.2.0.deb")) << given[3].toStdString();
    QFile installed(QDir(records.path()).filePath(QStringLiteral("installed.deb")));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // The script's own copy is compared, because the downloaded file is gone together with its
    // scratch folder by now.
    EXPECT_EQ(installed.readAll(), package);
    EXPECT_TRUE(scratchLeft().isEmpty());
    EXPECT_TRUE(updates.canCheck());
}

TEST_F(UpdatesTest, PackagesThatDoNotMatchTheirSignatureAreRefused)
{
    const ReleaseKey otherKey;
    QByteArray tampered = package;
    // Offset 100 falls on the fifth byte of a 24-byte block (100 - 4 * 24 = 4), where a 'c'
    // becomes 'X'. The length stays the same, so only the hash can tell the difference.
    tampered[100] = 'X';
    struct Case {
        const char *name;
        QByteArray served;
        QByteArray signature;
        qint64 size;
    };
    // Each case offers 0.2.0 and spoils one thing. In the last one the body has 96004 bytes
    // against the 96000 offered, although the signature fits the offered package.
    const Case cases[] = {
        {"a byte changed", tampered, signedManifest(key, QStringLiteral("0.2.0"), package), package.size()},
        {"an old package under a new number", package, signedManifest(key, QStringLiteral("0.0.9"), package), package.size()},
        {"signed with another key", package, signedManifest(otherKey, QStringLiteral("0.2.0"), package), package.size()},
        {"longer than offered", package + "tail", signedManifest(key, QStringLiteral("0.2.0"), package), package.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        served = c.served;
        offer(QStringLiteral("0.2.0"), c.signature, c.size);
        Updates updates(settings());
        updates.checkForUpdates();
        // Even a wrong signature gets as far as an offer: it covers the package's hash, which can
        // only be computed after the download.
        ASSERT_TRUE(waitForPhase(updates, Updates::Phase::offered)) << updates.message().toStdString();
        updates.install();
        ASSERT_TRUE(waitForPhase(updates, Updates::Phase::failed));
        EXPECT_EQ(updates.message(), QStringLiteral("Mirelo could not verify the downloaded update, so it did not "
                                                    "install it. Try again later."));
        EXPECT_FALSE(installerRan());
        EXPECT_TRUE(scratchLeft().isEmpty());
    }
}

TEST_F(UpdatesTest, NoDowngrade)
{
    // The current version itself and an older one, both correctly signed, so the version alone
    // decides the outcome.
    for (const QString &version : {QStringLiteral("0.1.0"), QStringLiteral("0.0.9")}) {
        SCOPED_TRACE(version.toStdString());
        offer(version, signedManifest(key, version, package), package.size());
        Updates updates(settings());
        bool asked = false;
        QObject::connect(&updates, &Updates::consentRequested, [&] { asked = true; });
        updates.checkForUpdates();
        ASSERT_TRUE(waitForPhase(updates, Updates::Phase::upToDate)) << updates.message().toStdString();
        EXPECT_EQ(updates.message(), QStringLiteral("Mirelo 0.1.0 is the newest version."));
        EXPECT_FALSE(asked);
        // With no offer pending, install() has nothing to act on and leaves the phase as it was.
        updates.install();
        EXPECT_EQ(updates.phase(), Updates::Phase::upToDate);
    }
}

TEST_F(UpdatesTest, CopiesOutsideThePackageManagerDoNotReplaceThemselves)
{
    offer(QStringLiteral("0.2.0"), signedManifest(key, QStringLiteral("0.2.0"), package), package.size());
    UpdateSettings outside = settings();
    // The fake pkexec is a real file that no system package owns, so it stands for a copy
    // installed by other means.
    outside.executablePath = installer.binDir() + QStringLiteral("/pkexec");
    Updates updates(outside);
    updates.checkForUpdates();
    ASSERT_TRUE(waitForPhase(updates, Updates::Phase::failed));
    EXPECT_EQ(updates.message(), QStringLiteral("Mirelo 0.2.0 is available. This copy of Mirelo was not installed from a "
                                                "package, so install the new version the way you installed this one."));
    // Only the feed was requested. The package is not downloaded when it could not be installed.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdatesTest, NotStartedWithoutAUsableFeedAndKey)
{
    struct Case {
        const char *name;
        QString feed;
        QString key;
        bool allowLoopbackHttp;
    };
    const QString feedAddress = settings().feedAddress;
    const Case cases[] = {
        {"no feed", QString(), key.publicKeyBase64(), true},
        {"no key", feedAddress, QString(), true},
        {"key of the wrong length", feedAddress, QStringLiteral("c2hvcnQ="), true},
        {"key that is not base64", feedAddress, QStringLiteral("not base64!"), true},
        {"plain http in the product", feedAddress, key.publicKeyBase64(), false},
        {"a feed without a host", QStringLiteral("https:///feed.json"), key.publicKeyBase64(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from working settings each time, so whatever the case replaces is the reason for
        // not starting.
        UpdateSettings given = settings();
        given.feedAddress = c.feed;
        given.publicKey = c.key;
        given.addresses.allowLoopbackHttp = c.allowLoopbackHttp;
        Updates updates(given);
        EXPECT_FALSE(updates.isStarted());
        EXPECT_FALSE(makeCheckForUpdatesAction(&updates, &updates)->isEnabled());
        // A direct call has to be harmless too, not just the disabled action: the phase stays idle
        // and, as the count after the loop shows, no request goes out.
        updates.checkForUpdates();
        EXPECT_EQ(updates.phase(), Updates::Phase::idle);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(UpdateFeedTest, FeedsThatCannotBeUsed)
{
    const UpdateAddressRule https;
    // Parsing has no key to check against, so any 64 bytes pass as a signature here. Only the
    // length matters.
    const QByteArray signature = QByteArray(64, 's').toBase64();
    // The size goes in without quotes, so a case can pass its own quotes and turn the number into
    // a JSON string.
    const auto feed = [&](const QByteArray &version, const QByteArray &url, const QByteArray &size) {
        return "{\"version\":\"" + version + "\",\"url\":\"" + url + "\",\"size\":" + size + ",\"signature\":\"" + signature + "\"}";
    };
    // Shows that the builder makes a usable feed, so the refusals below come from the part each
    // case changes.
    EXPECT_TRUE(parseUpdateFeed(feed("1.4.0", "https://cdn.example/m.deb", "10"), https));
    struct Case {
        const char *name;
        QByteArray json;
    };
    const Case cases[] = {
        {"not JSON", "<rss/>"},
        {"version with a suffix", feed("1.4.0-rc1", "https://cdn.example/m.deb", "10")},
        {"package over plain http", feed("1.4.0", "http://cdn.example/m.deb", "10")},
        {"package from a file", feed("1.4.0", "file:///tmp/m.deb", "10")},
        {"no size", feed("1.4.0", "https://cdn.example/m.deb", "\"10\"")},
        {"too large", feed("1.4.0", "https://cdn.example/m.deb", "4294967296")},
        {"short signature", "{\"version\":\"1.4.0\",\"url\":\"https://cdn.example/m.deb\",\"size\":10,\"signature\":\"c2ln\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseUpdateFeed(c.json, https);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), QStringLiteral("Mirelo could not read the update feed. Try again later."));
    }
}

} // namespace
