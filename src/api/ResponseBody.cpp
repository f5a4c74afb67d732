#include "api/ResponseBody.h"

#include <zlib.h>

#include <algorithm>

namespace ResponseBody {

namespace {

// zlib counts in uInt; feeding it slices keeps bodies above 4 GiB correct on 64-bit builds.
constexpr qsizetype sliceSize = qsizetype(1) << 30;

std::expected<QByteArray, Problem> gunzip(QByteArrayView body, qsizetype limit)
{
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::unexpected(Problem::corrupt);

    QByteArray out;
    out.resize(std::min<qsizetype>(std::max<qsizetype>(body.size() * 4, 4096), limit + 1));
    qsizetype produced = 0;
    qsizetype consumed = 0;
    std::expected<QByteArray, Problem> result = std::unexpected(Problem::corrupt);
    for (;;) {
        // Never more than limit + 1 bytes: one beyond the limit is enough to know it was passed.
        if (produced == out.size())
            out.resize(std::min<qsizetype>(out.size() * 2, limit + 1));
        const qsizetype input = std::min(body.size() - consumed, sliceSize);
        const qsizetype room = std::min(out.size() - produced, sliceSize);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data() + consumed));
        stream.avail_in = uInt(input);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = uInt(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        consumed += input - qsizetype(stream.avail_in);
        produced += room - qsizetype(stream.avail_out);
        if (produced > limit) {
            result = std::unexpected(Problem::tooLarge);
            break;
        }
        if (status == Z_STREAM_END) {
            if (consumed == body.size()) {
                out.truncate(produced);
                result = std::move(out);
                break;
            }
            // Another gzip member follows.
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        // A data error, no progress at all (Z_BUF_ERROR), or all input read with room left: the body is not
        // a complete gzip stream.
        if (status != Z_OK || (consumed == body.size() && stream.avail_out != 0))
            break;
    }
    inflateEnd(&stream);
    return result;
}

} // namespace

std::expected<QByteArray, Problem> decode(QByteArrayView contentEncoding, QByteArrayView body, qsizetype limit)
{
    const QByteArray encoding = contentEncoding.trimmed().toByteArray().toLower();
    if (encoding.isEmpty() || encoding == "identity") {
        if (body.size() > limit)
            return std::unexpected(Problem::tooLarge);
        return body.toByteArray();
    }
    if (encoding == "gzip" || encoding == "x-gzip") {
        if (body.isEmpty())
            return std::unexpected(Problem::corrupt);
        return gunzip(body, limit);
    }
    return std::unexpected(Problem::unrequestedEncoding);
}

} // namespace ResponseBody
