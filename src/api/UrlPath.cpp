/*
 * Appends to the base's percent-encoded path, so an escape such as %2F in it survives.
 */
#include "api/UrlPath.h"

QUrl urlUnder(const QUrl &base, const QString &relativePath)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + relativePath, QUrl::TolerantMode);
    return url;
}
