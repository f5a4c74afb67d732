#include "ui/ExternalLinks.h"

#include "core/ExternalUrl.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

bool openExternalUrl(const QString &text)
{
    const QUrl url = openableExternalUrl(text);
    return !url.isEmpty() && QDesktopServices::openUrl(url);
}
