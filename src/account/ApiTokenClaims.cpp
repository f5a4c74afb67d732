#include "account/ApiTokenClaims.h"

#include "api/Base64URL.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

std::optional<ApiTokenClaims> readApiTokenClaims(QStringView token)
{
    const qsizetype firstDot = token.indexOf(u'.');
    if (firstDot < 0)
        return std::nullopt;
    const qsizetype secondDot = token.indexOf(u'.', firstDot + 1);
    const QStringView payload = token.sliced(firstDot + 1, (secondDot < 0 ? token.size() : secondDot) - firstDot - 1);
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
        result.expiry = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    }
    return result;
}

QDateTime reuseMoment(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    const QDateTime expires = expiry.value_or(now.addSecs(300));
    return std::min(expires.addSecs(-60), now.addSecs(60));
}
