// Reads any bytes as the token endpoint's answer and as an API token, whole or as the claims of a
// well-formed one, and checks what the token's reuse relies on.
#include "FuzzCheck.h"
#include "account/AccountRecords.h"
#include "account/ApiTokenClaims.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Passes over a body that gives no token, whatever the body holds. When one is returned, the same
// bytes are parsed again with Qt's own JSON reader, so the result is compared with a second
// reading and not with itself.
void checkTokenAnswer(QByteArrayView body)
{
    const std::optional<QString> token = tokenFromJson(body);
    if (!token)
        return;
    const QJsonObject object = QJsonDocument::fromJson(body.toByteArray()).object();
    require(object.value(QLatin1StringView("token")).toString() == *token, "the token is the answer's \"token\"");
    for (const QJsonValue &value : object)
        require(value.isString(), "a token answer holds only texts");
}

// `payload` is the claims object when the caller built the token itself, and null when the token
// is raw input. Without it there is nothing to compare the claims with, so just the rules for the
// expiry and the reuse moment are checked.
void checkClaims(const QString &token, const std::optional<QJsonObject> &payload)
{
    const std::optional<ApiTokenClaims> claims = readApiTokenClaims(token);
    if (!claims)
        return;
    if (payload) {
        require(claims->hasWorkspace == payload->contains(QLatin1StringView("workspaceId")), "a workspace when it is claimed");
        // A missing "exp" reads as an undefined value and a quoted number as a string. Neither is
        // a double, so both must leave the expiry empty.
        require(claims->expiry.has_value() == payload->value(QLatin1StringView("exp")).isDouble(), "an expiry when it is a number");
    }
    // A fixed time instead of the clock, so that a kept input gives the same outcome on each run.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    if (claims->expiry)
        require(claims->expiry->isValid(), "an expiry is a valid time");
    // Also called without an expiry, which must still give a valid moment. The bound is on one
    // side: the moment may lie before `now`, but not more than 60 seconds after it.
    const QDateTime reuse = reuseMoment(claims->expiry, now);
    require(reuse.isValid() && reuse <= now.addSecs(60), "a token is reused for a minute at most");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest = fuzzBytes(data + 1, size - 1);
    checkTokenAnswer(rest);
    // The first byte chooses: the bytes are the whole token, or the claims inside a well-formed one.
    if (data[0] & 1) {
        const QJsonDocument document = QJsonDocument::fromJson(rest.toByteArray());
        // The input becomes the middle of three parts joined by dots, in unpadded base64url. The
        // bytes {} become "e30", for example: an object without claims, which must be read with no
        // workspace and no expiry.
        const QString token = QStringLiteral("eyJhbGciOiJFUzI1NiJ9.")
                              + QString::fromLatin1(rest.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                                                 | QByteArray::OmitTrailingEquals))
                              + QStringLiteral(".c2lnbmF0dXJl");
        // An empty object still counts as a payload. An array or malformed JSON leaves it null,
        // and the token must then be refused.
        const std::optional<QJsonObject> payload =
            document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
        require(readApiTokenClaims(token).has_value() == payload.has_value(),
                "claims are read exactly when they are a JSON object");
        checkClaims(token, payload);
    } else {
        checkClaims(QString::fromUtf8(rest), std::nullopt);
    }
    return 0;
}
