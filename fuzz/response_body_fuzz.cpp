// Undoes gzip on any bytes, alone or after a valid member, and checks the output limit: never more
// than the limit, the same bytes under any limit that holds them, and a round trip through gzip.
#include "FuzzCheck.h"
#include "api/GzipBytes.h"
#include "api/ResponseBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const qsizetype limit = (data[0] | data[1] << 8) * 16;
    const QByteArrayView rest = fuzzBytes(data + 3, size - 3);
    // The third byte chooses: the bytes are the body, or a second member after a valid one.
    const QByteArray body = data[2] & 1 ? gzip(rest) + rest.toByteArray() : rest.toByteArray();

    const auto decoded = ResponseBody::decode("gzip", body, limit);
    if (!decoded) {
        if (decoded.error() == ResponseBody::Problem::tooLarge)
            require(ResponseBody::decode("gzip", body, qsizetype(1) << 24) != decoded, "too large only for its limit");
        return 0;
    }
    require(decoded->size() <= limit, "never more than the limit");
    require(ResponseBody::decode("gzip", body, decoded->size()) == decoded, "the same bytes under a limit that holds them");
    if (decoded->size() > 0)
        require(ResponseBody::decode("gzip", body, decoded->size() - 1)
                    == std::unexpected(ResponseBody::Problem::tooLarge), "too large under one byte less");
    require(ResponseBody::decode("gzip", gzip(*decoded)) == decoded, "a round trip through gzip");
    return 0;
}
