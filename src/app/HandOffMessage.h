// What a later launch sends to the running instance over the single-instance channel: one address per
// line, then an empty line; the running instance answers with an acknowledgement once it took them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace HandOffMessage {

// Bounds the work one connection can cause: a launch has one or two addresses.
inline constexpr qsizetype maxSize = 64 * 1024;
inline constexpr int maxLinks = 16;

inline constexpr char acknowledgement[] = "ok\n";

// The first maxLinks of `links`, each a line, and the empty line that ends the message.
QByteArray encode(const QList<QUrl> &links);

// The valid mirelo: addresses of a complete message (at most maxLinks, in order; anything else is left
// out), or nothing while the empty line that ends it has not arrived.
std::optional<QList<QUrl>> decode(QByteArrayView received);

} // namespace HandOffMessage
