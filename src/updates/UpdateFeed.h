// The software-update feed and what makes an update trustworthy.
//
// The feed is a JSON object:
//   {"version": "1.4.0", "url": "https://…/mirelo_1.4.0_amd64.deb", "size": 48213504,
//    "signature": "<base64 Ed25519 signature>"}
// The signature is made with the release key over the manifest
//   "mirelo-update-v1\n" + version + "\n" + lower-case hex SHA-256 of the file + "\n",
// so it vouches for the file and for the version it claims: an older package cannot be offered
// again under a newer number.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <expected>
#include <optional>

// Where updates may come from: https with a host. Tests may also allow plain http on 127.0.0.1;
// the application never does.
struct UpdateAddressRule {
    bool allowLoopbackHttp = false;

    bool allows(const QUrl &url) const;
};

struct UpdateOffer {
    QString version;
    QUrl url;
    qint64 size = 0;
    QByteArray signature;

    bool operator==(const UpdateOffer &) const = default;
};

// Updates larger than this are refused before any byte is fetched.
inline constexpr qint64 largestUpdateBytes = qint64(1) << 30;

// The offer of a feed, or the sentence that says why the feed cannot be used.
std::expected<UpdateOffer, QString> parseUpdateFeed(QByteArrayView json, const UpdateAddressRule &rule);

// Only dotted numbers ("1.4.0"): a version with a suffix compares in surprising ways.
std::optional<QVersionNumber> parseUpdateVersion(const QString &text);

QByteArray updateManifest(const QString &version, const QByteArray &sha256);

// The release key: the raw 32-byte Ed25519 public key in base64; none when the text is not one.
std::optional<QByteArray> decodeUpdatePublicKey(const QString &base64);

bool verifyEd25519(const QByteArray &publicKey, QByteArrayView message, const QByteArray &signature);
