/*
 * Turns the bytes of a feed into an UpdateOffer and checks Ed25519 signatures with libcrypto calls
 * looked up at run time. parseUpdateFeed() checks only the form of the fields; whether the
 * signature is genuine can be told only once the package has arrived. The caller then hashes the
 * file, passes version and digest to updateManifest(), and gives that text with the key from
 * decodeUpdatePublicKey() to verifyEd25519(). The one shared state is the table of library calls,
 * filled once and then only read.
 */
#include "updates/UpdateFeed.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <memory>

namespace {

constexpr qsizetype ed25519KeyBytes = 32;
constexpr qsizetype ed25519SignatureBytes = 64;

// The calls of libcrypto that check a signature. The library is loaded when the first signature is checked,
// not with the program: only an update needs it, and loading and relocating it took part of every start.
struct Ed25519Calls
{
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    // One missing symbol makes the whole table unusable, so ask this before calling through any of
    // the pointers.
    bool found() const { return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify; }
};

template<typename Function>
void resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
}

// The library of the OpenSSL version the build was made with; without it no signature is good.
const Ed25519Calls &ed25519Calls()
{
    // Runs once, on the first call. A failed load is remembered too and is not tried again until
    // the program restarts.
    static const Ed25519Calls calls = [] {
        Ed25519Calls loaded;
        // The major version selects the file, such as libcrypto.so.3 for 3. The QLibrary object
        // may go out of scope because its destructor does not unload, so the pointers stay valid.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        if (!library.load())
            return loaded;
        resolve(library, "EVP_PKEY_new_raw_public_key", loaded.newRawPublicKey);
        resolve(library, "EVP_PKEY_free", loaded.freeKey);
        resolve(library, "EVP_MD_CTX_new", loaded.newContext);
        resolve(library, "EVP_MD_CTX_free", loaded.freeContext);
        resolve(library, "EVP_DigestVerifyInit", loaded.verifyInit);
        resolve(library, "EVP_DigestVerify", loaded.verify);
        return loaded;
    }();
    return calls;
}

QString unusableFeed()
{
    return QStringLiteral("Mirelo could not read the update feed. Try again later.");
}

} // namespace

bool UpdateAddressRule::allows(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1StringView("https"))
        return true;
    // QHostAddress parses literal addresses only, so the name localhost gives a null address and
    // is refused.
    return allowLoopbackHttp && url.scheme() == QLatin1StringView("http")
        && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

std::optional<QVersionNumber> parseUpdateVersion(const QString &text)
{
    // Nine digits a part stay within an int (999999999 < 2147483647). "1.4.0" passes, "1.4.0-rc1"
    // does not.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!dotted.match(text).hasMatch())
        return std::nullopt;
    return QVersionNumber::fromString(text);
}

std::expected<UpdateOffer, QString> parseUpdateFeed(QByteArrayView json, const UpdateAddressRule &rule)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(unusableFeed());
    const QJsonObject feed = document.object();

    UpdateOffer offer;
    // A missing key or a value that is no string reads as an empty string, which the pattern
    // refuses.
    offer.version = feed.value(QLatin1StringView("version")).toString();
    if (!parseUpdateVersion(offer.version))
        return std::unexpected(unusableFeed());

    offer.url = QUrl(feed.value(QLatin1StringView("url")).toString(), QUrl::StrictMode);
    if (!rule.allows(offer.url))
        return std::unexpected(unusableFeed());

    const QJsonValue size = feed.value(QLatin1StringView("size"));
    // A fraction such as 1.5 also gives -1 and is refused.
    offer.size = size.toInteger(-1);
    if (!size.isDouble() || offer.size <= 0 || offer.size > largestUpdateBytes)
        return std::unexpected(unusableFeed());

    // Without the abort option the decoder skips characters that are not base64, and damaged text
    // could still decode.
    const auto signature = QByteArray::fromBase64Encoding(feed.value(QLatin1StringView("signature")).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != ed25519SignatureBytes)
        return std::unexpected(unusableFeed());
    offer.signature = *signature;
    return offer;
}

// Signer and verifier must build the same bytes: a change to the prefix, the order or a line end
// invalidates existing signatures. `sha256` is the raw digest, whose 32 bytes become 64 hex
// characters.
QByteArray updateManifest(const QString &version, const QByteArray &sha256)
{
    return "mirelo-update-v1\n" + version.toLatin1() + '\n' + sha256.toHex() + '\n';
}

std::optional<QByteArray> decodeUpdatePublicKey(const QString &base64)
{
    const auto key = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != ed25519KeyBytes)
        return std::nullopt;
    return *key;
}

bool verifyEd25519(const QByteArray &publicKey, QByteArrayView message, const QByteArray &signature)
{
    const Ed25519Calls &openssl = ed25519Calls();
    if (!openssl.found() || publicKey.size() != ed25519KeyBytes || signature.size() != ed25519SignatureBytes)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(openssl.freeKey)> key(
        openssl.newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                publicKey.size()),
        openssl.freeKey);
    const std::unique_ptr<EVP_MD_CTX, decltype(openssl.freeContext)> context(openssl.newContext(), openssl.freeContext);
    // Ed25519 takes no separate digest, hence the null arguments, and it needs the whole message
    // in one call.
    if (!key || !context || openssl.verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match. A mismatch gives 0 and other errors may give a negative value, which a
    // plain truth test would accept.
    return openssl.verify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()), signature.size(),
                          reinterpret_cast<const unsigned char *>(message.data()), message.size())
        == 1;
}
