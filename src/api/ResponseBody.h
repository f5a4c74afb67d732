// The body of an HTTP answer as the server meant it. The client asks for gzip only and undoes it
// itself: Qt's own decompression gives up on large, well-compressed answers and then reports an
// empty body next to status 200.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <expected>

namespace ResponseBody {

// What the client advertises in Accept-Encoding.
inline constexpr char acceptedEncoding[] = "gzip";

// No answer of the server API comes near this; a larger one is refused rather than held in memory.
inline constexpr qsizetype maxSize = qsizetype(256) * 1024 * 1024;

enum class Problem {
    corrupt,             // not valid gzip: cut short or damaged on the way
    unrequestedEncoding, // an encoding the client did not ask for
    tooLarge,            // more than the limit, before or after decoding
};

// Undoes `contentEncoding` (empty, "identity" or "gzip", one or more members) with at most `limit`
// bytes of output.
std::expected<QByteArray, Problem> decode(QByteArrayView contentEncoding, QByteArrayView body,
                                          qsizetype limit = maxSize);

} // namespace ResponseBody
