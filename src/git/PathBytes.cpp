/*
 * Keeps paths as bytes for file system calls and turns them into text for display.
 */
#include "git/PathBytes.h"

#include <QFile>

#include <system_error>

namespace PathBytes {

std::filesystem::path native(const QByteArray &path)
{
    return std::filesystem::path(path.toStdString());
}

bool exists(const QByteArray &path)
{
    std::error_code error;
    return !path.isEmpty() && std::filesystem::exists(native(path), error);
}

// "/a/b//" gives "b", "b" gives "b" because lastIndexOf returns -1, and "/" gives an empty result.
QByteArray lastComponent(const QByteArray &path)
{
    QByteArrayView rest(path);
    while (rest.size() > 1 && rest.endsWith('/'))
        rest.chop(1);
    return rest.sliced(rest.lastIndexOf('/') + 1).toByteArray();
}

QByteArray ofLocalUrl(const QUrl &url)
{
    QByteArray path = QFile::encodeName(url.toLocalFile());
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Bytes that are not UTF-8 become replacement characters, so the result may no longer name the
// file.
QString shown(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

} // namespace PathBytes
