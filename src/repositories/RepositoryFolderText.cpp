/*
 * Cuts a folder's URL down to its last path component, or to the shortened path of its parent; a
 * trailing slash changes neither.
 */
#include "repositories/RepositoryFolderText.h"

#include "core/Paths.h"

QString repositoryName(const QUrl &folder)
{
    return folder.adjusted(QUrl::StripTrailingSlash).fileName();
}

QString repositoryParentText(const QUrl &folder)
{
    const QUrl parent = folder.adjusted(QUrl::StripTrailingSlash).adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    const QString path = parent.path();
    return Paths::abbreviatedPath(path.isEmpty() ? QStringLiteral("/") : path);
}
