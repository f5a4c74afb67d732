#include "updates/UpdateFeed.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr qsizetype ed25519KeyBytes = 32;
constexpr qsizetype ed25519SignatureBytes = 64;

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
    return allowLoopbackHttp && url.scheme() == QLatin1StringView("http")
        && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

std::optional<QVersionNumber> parseUpdateVersion(const QString &text)
{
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
    offer.version = feed.value(QLatin1StringView("version")).toString();
    if (!parseUpdateVersion(offer.version))
        return std::unexpected(unusableFeed());

    offer.url = QUrl(feed.value(QLatin1StringView("url")).toString(), QUrl::StrictMode);
    if (!rule.allows(offer.url))
        return std::unexpected(unusableFeed());

    const QJsonValue size = feed.value(QLatin1StringView("size"));
    offer.size = size.toInteger(-1);
    if (!size.isDouble() || offer.size <= 0 || offer.size > largestUpdateBytes)
        return std::unexpected(unusableFeed());

    const auto signature = QByteArray::fromBase64Encoding(feed.value(QLatin1StringView("signature")).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != ed25519SignatureBytes)
        return std::unexpected(unusableFeed());
    offer.signature = *signature;
    return offer;
}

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
    if (publicKey.size() != ed25519KeyBytes || signature.size() != ed25519SignatureBytes)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), publicKey.size()),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            signature.size(), reinterpret_cast<const unsigned char *>(message.data()),
                            message.size())
        == 1;
}
