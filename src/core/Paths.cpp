#include "core/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString mireloFolder(QStandardPaths::StandardLocation location)
{
    // GenericXxxLocation gives the bare XDG folder; the application's own subfolder is added here
    // so that the layout does not depend on the organisation name.
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("mirelo"));
}

} // namespace

namespace Paths {

QString configDir()
{
    return mireloFolder(QStandardPaths::GenericConfigLocation);
}

QString dataDir()
{
    return mireloFolder(QStandardPaths::GenericDataLocation);
}

QString cacheDir()
{
    return mireloFolder(QStandardPaths::GenericCacheLocation);
}

QString abbreviatedPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Paths
