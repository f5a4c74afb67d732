#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <filesystem>

// Paths are kept as the bytes git and the file system use: a name that is not
// UTF-8 does not survive a trip through QString. They are decoded only to be shown.
namespace PathBytes {

std::filesystem::path native(const QByteArray &path);
// Something is at `path`, following a final symbolic link.
bool exists(const QByteArray &path);
// A folder is at `path`, following a final symbolic link.
bool isDirectory(const QByteArray &path);
QByteArray lastComponent(const QByteArray &path);
// The bytes of a folder or file address (file:), as the file system names it, without a folder's
// trailing slash (the root keeps its own).
QByteArray ofLocalUrl(const QUrl &url);
// The address (file:) of the path; bytes that are not UTF-8 stay in it percent-encoded.
QUrl localUrl(const QByteArray &path);
// For display: invalid sequences become U+FFFD.
QString shown(const QByteArray &path);

} // namespace PathBytes
