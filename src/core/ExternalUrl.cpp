/*
 * Lets an outside address through only as a strictly parsed http or https URL with a host;
 * anything else becomes an empty QUrl.
 */
#include "core/ExternalUrl.h"

#include <QString>
#include <QUrl>

bool isOpenableExternalUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl openableExternalUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isOpenableExternalUrl(url) ? url : QUrl();
}
