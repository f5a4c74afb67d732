/*
 * Parses and judges loopback requests from a buffer the caller grows, and builds the bytes of the
 * replies. An empty result from the parsers means that more bytes are needed, so the caller parses
 * again from the start of the buffer, with headTooLarge() bounding that wait. Nothing is kept
 * between calls. The descriptor functions work on the whole process's limit instead.
 */
#include "agents/servers/LocalHTTP.h"

#include "core/Blanks.h"

#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace LocalHTTP {

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool descriptorsLeft(int reserve)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    // The system hands out the lowest free number, so the one it gives now tells how many are in
    // use below it; the numbers above are free but for the few a program opens out of order.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
    // With a limit of 256 and a reserve of 128, a probe of 127 passes, as 255 is below 256, and a
    // probe of 128 fails. A negative reserve counts as zero.
    return limit.rlim_cur == RLIM_INFINITY || rlim_t(probe) + rlim_t(std::max(reserve, 0)) < limit.rlim_cur;
}

namespace {

constexpr QByteArrayView headEnd = "\r\n\r\n";

// An optional sign, then one or more digits and nothing else, without overflow.
std::optional<qint64> decimalInteger(const QString &text)
{
    QStringView digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // next digit of 7 still fits, giving the largest qint64, while 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - (digit.unicode() - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (digit.unicode() - u'0');
    }
    return negative ? -value : value;
}

} // namespace

std::optional<Request> parseHead(QByteArrayView buffer)
{
    const qsizetype blankLine = buffer.indexOf(headEnd);
    if (blankLine < 0)
        return std::nullopt;

    const QString head = QString::fromUtf8(buffer.first(blankLine));
    // Skipping empty parts lets line breaks before the request line pass. A head with no lines at
    // all still yields a request, with an empty method and path.
    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);

    Request request;
    if (!lines.isEmpty()) {
        const QStringList words = lines.first().split(u' ', Qt::SkipEmptyParts);
        request.method = words.value(0);
        request.path = words.value(1);
    }
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // Cuts at the first colon only, so "Host: localhost:8080" keeps its port in the value.
        request.headers.insert(line.first(colon).toLower(), trimmedOfSpacesAndTabs(QStringView(line).sliced(colon + 1)));
    }
    return request;
}

std::optional<Request> parseRequest(QByteArrayView buffer)
{
    std::optional<Request> request = parseHead(buffer);
    if (!request)
        return std::nullopt;

    const std::optional<qint64> length =
        decimalInteger(request->headers.value(QStringLiteral("content-length"), QStringLiteral("0")));
    // Returning nothing here would make the caller wait for a body that can't be accepted. Without
    // headers the request also fails carriesToken().
    if (!length || *length < 0 || *length > maxBodyBytes)
        return Request{.method = request->method, .path = request->path, .headers = {}, .body = {}};

    const QByteArrayView rest = buffer.sliced(buffer.indexOf(headEnd) + headEnd.size());
    if (rest.size() < *length)
        return std::nullopt;
    // Bytes after the stated length are left out of the body. The length counts bytes, not
    // characters.
    request->body = rest.first(*length).toByteArray();
    return request;
}

bool headTooLarge(QByteArrayView buffer, const Limits &limits)
{
    const qsizetype blankLine = buffer.indexOf(headEnd);
    if (blankLine >= 0)
        return blankLine > limits.headBytes;
    // A blank line still to come would begin at the last three bytes at the earliest.
    return buffer.size() - (headEnd.size() - 1) > limits.headBytes;
}

bool equalInConstantTime(QByteArrayView left, QByteArrayView right)
{
    const qsizetype length = std::max(left.size(), right.size());
    // Differing sizes are recorded up front because missing bytes are read as zero below:
    // otherwise "a" would equal "a" followed by a zero byte.
    unsigned difference = left.size() == right.size() ? 0U : 1U;
    for (qsizetype index = 0; index < length; ++index) {
        const auto a = index < left.size() ? static_cast<unsigned char>(left[index]) : 0U;
        const auto b = index < right.size() ? static_cast<unsigned char>(right[index]) : 0U;
        difference |= a ^ b;
    }
    return difference == 0;
}

bool carriesToken(const Request &request, const QString &token)
{
    const auto authorization = request.headers.constFind(QStringLiteral("authorization"));
    return authorization != request.headers.cend()
        && equalInConstantTime(authorization->toUtf8(), QByteArray("Bearer ") + token.toUtf8());
}

Access checkAccess(const Request &request, const QString &token, quint16 port)
{
    // Comes first, so a caller without the token gets the same answer whatever its Origin or Host.
    if (!carriesToken(request, token))
        return Access::unauthorized;
    if (request.headers.contains(QStringLiteral("origin")))
        return Access::forbidden;
    const QString host = request.headers.value(QStringLiteral("host"));
    const QString portText = QString::number(port);
    // The port must be present and match: for port 8080, "LOCALHOST:8080" is granted, while
    // "localhost" alone or a missing Host is forbidden.
    const bool ownHost = host.compare(QStringLiteral("127.0.0.1:") + portText, Qt::CaseInsensitive) == 0
        || host.compare(QStringLiteral("localhost:") + portText, Qt::CaseInsensitive) == 0;
    return ownHost ? Access::granted : Access::forbidden;
}

QByteArray responseBytes(QByteArrayView status, QByteArrayView body)
{
    QByteArray bytes = "HTTP/1.1 ";
    bytes += status;
    bytes += "\r\nContent-Type: application/json\r\nContent-Length: ";
    bytes += QByteArray::number(body.size());
    bytes += "\r\nConnection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

QByteArray eventStreamHead()
{
    // Carries no Content-Length because the stream's size is unknown; closing the connection marks
    // its end.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

QByteArray eventBytes(QByteArrayView data)
{
    QByteArray bytes = "event: message\ndata: ";
    bytes += data;
    // The empty line completes the event for the reader. The data must be a single line, as only
    // its start gets the "data: " prefix.
    bytes += "\n\n";
    return bytes;
}

} // namespace LocalHTTP
