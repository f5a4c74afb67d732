/*
 * Works on paths as raw bytes, going through QString only for URLs and display. The file system
 * checks follow links and answer false for an empty path.
 */
#include "core/PathBytes.h"


#include <system_error>

namespace PathBytes {

std::filesystem::path native(const QByteArray &path)
{
    return std::filesystem::path(path.toStdString());
}

bool exists(const QByteArray &path)
{
    // Taking an error code keeps exists from throwing; a failed lookup, such as a denied one,
    // reads as false.
    std::error_code error;
    return !path.isEmpty() && std::filesystem::exists(native(path), error);
}

bool isDirectory(const QByteArray &path)
{
    std::error_code error;
    return !path.isEmpty() && std::filesystem::is_directory(native(path), error);
}

QByteArray lastComponent(const QByteArray &path)
{
    QByteArrayView rest(path);
    // "a/b//" gives "b", a name without a slash comes back whole, and "/" gives an empty result.
    while (rest.size() > 1 && rest.endsWith('/'))
        rest.chop(1);
    return rest.sliced(rest.lastIndexOf('/') + 1).toByteArray();
}

QByteArray ofLocalUrl(const QUrl &url)
{
    // The encoded form keeps bytes that are not UTF-8, which the decoded one turns into U+FFFD.
    QByteArray path = url.isLocalFile() ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                        : QByteArray();
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QUrl localUrl(const QByteArray &path)
{
    const QString text = QString::fromUtf8(path);
    if (text.toUtf8() == path)
        return QUrl::fromLocalFile(text);
    // An absolute path after an empty host, as QUrl::fromLocalFile writes it.
    const QString scheme = path.startsWith('/') ? QStringLiteral("file://") : QStringLiteral("file:");
    return QUrl(scheme + QString::fromLatin1(path.toPercentEncoding("/")), QUrl::StrictMode);
}

QString shown(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

} // namespace PathBytes
