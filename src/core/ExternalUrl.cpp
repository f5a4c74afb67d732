#include "core/ExternalUrl.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

bool isOpenableExternalUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openExternalUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isOpenableExternalUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}
