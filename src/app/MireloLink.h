// The mirelo: addresses that the desktop opens with Mirelo (the end of a sign-in or connect flow).
#pragma once

#include <QByteArrayView>
#include <QUrl>

#include <optional>

// Far above any address Mirelo hands out.
inline constexpr qsizetype maxMireloLinkSize = 8 * 1024;

// Whether `bytes` begin with the scheme "mirelo:" in any letter case: a scheme is case-insensitive, so
// "MIRELO://auth/callback?code=…" is the same address, and as much a secret on a command line.
bool hasMireloScheme(QByteArrayView bytes);

// The address in `bytes` when they are valid UTF-8 and a valid URL of the scheme "mirelo", in any letter
// case; nothing otherwise. The address's scheme is "mirelo", in lower case.
std::optional<QUrl> parseMireloLink(QByteArrayView bytes);
