// Feeds any bytes to the loopback request parser in chunks, the way a connection reads them, and
// checks what a stranger on this machine must not get past: the head bound, a body cut to its
// Content-Length, and one request whatever the reads were.
#include "FuzzCheck.h"
#include "agents/servers/LocalHTTP.h"

namespace {

constexpr QByteArrayView headEnd = "\r\n\r\n";

void checkRequest(const LocalHTTP::Request &request, QByteArrayView buffer)
{
    const qsizetype blankLine = buffer.indexOf(headEnd);
    require(blankLine >= 0, "a request ends its head with a blank line");
    require(request.body.size() <= LocalHTTP::maxBodyBytes, "a body stays within 4 MiB");
    const QByteArrayView rest = buffer.sliced(blankLine + headEnd.size());
    require(rest.startsWith(request.body), "the body is the bytes after the head");
    const auto length = request.headers.constFind(QStringLiteral("content-length"));
    if (length == request.headers.cend())
        require(request.body.isEmpty(), "no length, no body");
    else
        require(length->toLongLong() == request.body.size(), "the body is as long as its Content-Length says");
    for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header) {
        require(header.key() == header.key().toLower(), "header names are lower-cased");
        const QString &value = header.value();
        require(!value.startsWith(u' ') && !value.startsWith(u'\t') && !value.endsWith(u' ') && !value.endsWith(u'\t'),
                "header values are trimmed");
    }
}

} // namespace

// The first two bytes choose the head bound and the size of each read; the rest is what arrives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const LocalHTTP::Limits limits{.headBytes = 16 + data[0] * 16};
    const qsizetype chunk = 1 + data[1] % 64;
    const QByteArrayView whole = fuzzBytes(data + 2, size - 2);
    const std::optional<LocalHTTP::Request> wholeRequest = LocalHTTP::parseRequest(whole);
    const bool wholeTooLarge = LocalHTTP::headTooLarge(whole, limits);

    QByteArray buffer;
    for (qsizetype start = 0; start < whole.size(); start += chunk) {
        buffer += whole.sliced(start, std::min(chunk, whole.size() - start));
        if (LocalHTTP::headTooLarge(buffer, limits)) {
            require(wholeTooLarge, "a head too large stays too large as more bytes arrive");
            require(buffer.indexOf(headEnd) < 0 || buffer.indexOf(headEnd) > limits.headBytes,
                    "a head within the bound is never refused");
            return 0;
        }
        if (const std::optional<LocalHTTP::Request> request = LocalHTTP::parseRequest(buffer)) {
            require(buffer.indexOf(headEnd) <= limits.headBytes, "a request's head is within the bound");
            require(request == wholeRequest, "a request read in pieces is the request read whole");
            checkRequest(*request, buffer);
            return 0;
        }
    }
    require(!wholeRequest, "bytes that never made a request in pieces make none whole");
    return 0;
}
