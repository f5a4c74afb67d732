/*
 * Reads the expiry and the workspace claim out of a JSON Web Token without checking its signature,
 * then derives from an expiry how long the token may be reused.
 */
#include "account/ApiTokenClaims.h"

#include "api/Base64URL.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

std::optional<ApiTokenClaims> readApiTokenClaims(QStringView token)
{
    // Header, claims and signature; empty pieces do not count.
    const QList<QStringView> pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    const QStringView payload = pieces.at(1);
    const std::optional<QByteArray> json = decodeBase64URL(payload);
    if (!json)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject claims = document.object();

    ApiTokenClaims result;
    result.hasWorkspace = claims.contains(QLatin1StringView("workspaceId"));
    if (const QJsonValue exp = claims.value(QLatin1StringView("exp")); exp.isDouble()) {
        // Bounded so that an absurd claim cannot overflow the conversion.
        const double seconds = std::clamp(exp.toDouble(), -1e12, 1e12);
        // The claim counts seconds and Qt wants milliseconds: the bound of 1e12 becomes 1e15,
        // which a qint64 holds.
        result.expiry = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    }
    return result;
}

QDateTime reuseMoment(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    const QDateTime expires = expiry.value_or(now.addSecs(300));
    // An expiry 90 seconds ahead gives 30 seconds of reuse; one 30 seconds ahead gives a moment
    // already past.
    return std::min(expires.addSecs(-60), now.addSecs(60));
}
