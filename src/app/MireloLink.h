// The mirelo: addresses that the desktop opens with Mirelo (the end of a sign-in or connect flow).
#pragma once

#include <QByteArrayView>
#include <QUrl>

#include <optional>

// Far above any address Mirelo hands out.
inline constexpr qsizetype maxMireloLinkSize = 8 * 1024;

// The address in `bytes` when they are valid UTF-8 and a valid URL of the scheme "mirelo", written in
// lower case; nothing otherwise.
std::optional<QUrl> parseMireloLink(QByteArrayView bytes);
