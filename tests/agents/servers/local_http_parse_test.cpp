/*
 * Feeds literal byte buffers and hand-built requests to the LocalHTTP functions and compares what
 * they return, without opening a socket here. Expected requests come from the same small helper
 * that builds the requests for the access cases. Most checks are tables whose rows carry a name,
 * pushed as a trace, so a failed comparison tells which row it was. The tests share only constant
 * data and can run in any order.
 */
#include "agents/servers/LocalHTTP.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using LocalHTTP::Access;
using LocalHTTP::Request;

namespace LocalHTTP {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Request. It also serves the optional requests compared below, since GoogleTest prints an
// optional through its value.
inline void PrintTo(const Request &request, std::ostream *out)
{
    *out << request.method.toStdString() << ' ' << request.path.toStdString() << " {";
    // QMap iterates in key order, so two requests with equal headers print alike whatever order
    // their headers were added in.
    for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header)
        *out << '"' << header.key().toStdString() << "\": \"" << header.value().toStdString() << "\" ";
    *out << "} body \"" << request.body.toStdString() << '"';
}
} // namespace LocalHTTP

namespace {

using Headers = QMap<QString, QString>;

// Both strings are decoded as UTF-8, so an expected path may be spelled in bytes: "/\xef\xbf\xbd"
// becomes a slash and U+FFFD.
Request request(const char *method, const char *path, Headers headers = {}, QByteArray body = {})
{
    return Request{.method = QString::fromUtf8(method), .path = QString::fromUtf8(path), .headers = std::move(headers),
                   .body = std::move(body)};
}

// The request with neither headers nor body that an unusable Content-Length yields at once.
Request bare(const char *method = "POST", const char *path = "/p")
{
    return request(method, path);
}

struct ParseCase {
    const char *name;
    QByteArray buffer;
    // Empty means that the buffer does not hold a whole request yet. It is not a refusal: an
    // unusable length still yields a request, one stripped of headers and body.
    std::optional<Request> want;
};

// The length limit is 4 * 1024 * 1024 = 4194304 bytes: that value still waits for its body, while
// 4194305 gives the bare request at once. The row with "1+1" supplies two body bytes, so a parser
// that took the length for 2 would deliver "ab" and fail. Buffers are built from C strings, so a
// row that needs a zero byte must pass its size explicitly.
const ParseCase parseCases[] = {
    {"an unfinished head waits", "POST /mcp HTTP/1.1\r\nHost: a\r\n", std::nullopt},
    {"no length is delivered at the blank line with an empty body", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n",
     request("GET", "/x", {{"host", "a"}})},
    {"a short body waits", "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123", std::nullopt},
    {"bytes past the length are ignored", "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789AB",
     request("POST", "/p", {{"content-length", "10"}}, "0123456789")},
    {"the largest length is awaited, not refused", "POST /p HTTP/1.1\r\nContent-Length: 4194304\r\n\r\nx",
     std::nullopt},
    {"a length of letters", "POST /p HTTP/1.1\r\nAuthorization: Bearer t\r\nContent-Length: ten\r\n\r\n", bare()},
    {"a negative length", "POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", bare()},
    {"one byte over 4 MiB", "POST /p HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", bare()},
    {"an empty length", "POST /p HTTP/1.1\r\nContent-Length:\r\n\r\n", bare()},
    {"a length that overflows", "POST /p HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", bare()},
    {"a length with a sign inside", "POST /p HTTP/1.1\r\nContent-Length: 1+1\r\n\r\nab", bare()},
    {"a plus sign counts", "POST /p HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello",
     request("POST", "/p", {{"content-length", "+5"}}, "hello")},
    {"names are lower-cased and values trimmed of spaces and tabs",
     "POST /p HTTP/1.1\r\nAUTHORIZATION: \t Bearer abc \t\r\n\r\n",
     request("POST", "/p", {{"authorization", "Bearer abc"}})},
    {"a space before the colon stays in the name", "GET / HTTP/1.1\r\nX-Name : v\r\n\r\n",
     request("GET", "/", {{"x-name ", "v"}})},
    {"a line without a colon is ignored and a repeated name keeps its last value",
     "GET / HTTP/1.1\r\nno colon here\r\nContent-Type: a\r\nContent-Type: b\r\n\r\n",
     request("GET", "/", {{"content-type", "b"}})},
    {"runs of spaces in the request line", "POST   /mcp   HTTP/1.1\r\n\r\n", request("POST", "/mcp")},
    {"a request line of one word has no path", "POST\r\n\r\n", request("POST", "")},
    {"the query stays in the path", "GET /mcp?x=1&y=%20 HTTP/1.1\r\n\r\n", request("GET", "/mcp?x=1&y=%20")},
    {"a value keeps its inner colons", "GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n",
     request("GET", "/", {{"host", "127.0.0.1:80"}})},
    {"bad UTF-8 becomes the replacement character", "GET /\xff HTTP/1.1\r\n\r\n", request("GET", "/\xef\xbf\xbd")},
    {"bare line feeds never end a head", "GET / HTTP/1.1\nHost: a\n\n", std::nullopt},
};

TEST(LocalHttpParse, ReadsOneRequestFromTheBuffer)
{
    for (const ParseCase &each : parseCases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(LocalHTTP::parseRequest(each.buffer), each.want);
    }
}

TEST(LocalHttpParse, BoundsTheHeadWithOrWithoutItsBlankLine)
{
    // With 8 head bytes allowed, the four-byte blank line may start at offset 8 at the latest and
    // so end at byte 12. Eleven bytes may still hold the first three of those four; twelve bytes
    // without a blank line mean it can start at offset 9 at the earliest, which is too late.
    const LocalHTTP::Limits limits{.headBytes = 8};
    struct Case {
        const char *name;
        QByteArray buffer;
        bool tooLarge;
    };
    const Case cases[] = {
        {"a partial blank line could still end the head in time", "0123456789A", false},
        {"no blank line can end it in time", "0123456789AB", true},
        {"a blank line right at the bound", "01234567\r\n\r\n", false},
        {"a blank line one byte past the bound", "012345678\r\n\r\n", true},
        {"bare line feeds count as head", "GET /\n\n\n\n\n\n\n\n", true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(LocalHTTP::headTooLarge(each.buffer, limits), each.tooLarge);
    }
}

TEST(LocalHttpAccess, ChecksTheTokenFirstThenWhoIsAsking)
{
    const QString token(64, u'a');
    const QString rightHeader = QStringLiteral("Bearer ") + token;
    const quint16 port = 4242;
    struct Case {
        const char *name;
        Headers headers;
        Access want;
    };
    // The unauthorized rows come first and lack the exact token, whatever else they carry. From
    // "our address" on the token is right, so only host and origin decide. Header names are
    // written in lower case because these requests skip the parser that would lower them.
    const Case cases[] = {
        {"no authorization", {{"host", "127.0.0.1:4242"}}, Access::unauthorized},
        {"another token", {{"authorization", "Bearer " + QString(64, u'b')}, {"host", "127.0.0.1:4242"}},
         Access::unauthorized},
        {"the token's prefix", {{"authorization", rightHeader.chopped(1)}, {"host", "127.0.0.1:4242"}},
         Access::unauthorized},
        {"another scheme's spelling", {{"authorization", "bearer " + token}, {"host", "127.0.0.1:4242"}},
         Access::unauthorized},
        {"the variable's name instead of its value",
         {{"authorization", "Bearer $MIRELO_HOOK_TOKEN"}, {"host", "127.0.0.1:4242"}}, Access::unauthorized},
        {"a page without the token is refused for the token", {{"origin", "https://evil.example"}},
         Access::unauthorized},
        {"our address", {{"authorization", rightHeader}, {"host", "127.0.0.1:4242"}}, Access::granted},
        {"our name", {{"authorization", rightHeader}, {"host", "localhost:4242"}}, Access::granted},
        {"our name in capitals", {{"authorization", rightHeader}, {"host", "LocalHost:4242"}}, Access::granted},
        {"a browser page", {{"authorization", rightHeader}, {"host", "127.0.0.1:4242"}, {"origin", "null"}},
         Access::forbidden},
        {"another port", {{"authorization", rightHeader}, {"host", "127.0.0.1:4243"}}, Access::forbidden},
        {"a rebound name", {{"authorization", rightHeader}, {"host", "evil.example:4242"}}, Access::forbidden},
        {"no port", {{"authorization", rightHeader}, {"host", "127.0.0.1"}}, Access::forbidden},
        {"no host", {{"authorization", rightHeader}}, Access::forbidden},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(LocalHTTP::checkAccess(request("POST", "/mcp", each.headers), token, port), each.want);
    }
}

TEST(LocalHttpAccess, ComparesWholeByteStrings)
{
    EXPECT_TRUE(LocalHTTP::equalInConstantTime("Bearer abc", "Bearer abc"));
    EXPECT_TRUE(LocalHTTP::equalInConstantTime("", ""));
    EXPECT_FALSE(LocalHTTP::equalInConstantTime("Bearer abc", "Bearer abd"));
    // The shorter string is tried on each side, because a comparison that stopped at the end of
    // either argument would take a prefix for a match.
    EXPECT_FALSE(LocalHTTP::equalInConstantTime("Bearer abc", "Bearer ab"));
    EXPECT_FALSE(LocalHTTP::equalInConstantTime("Bearer ab", "Bearer abc"));
    // The explicit size keeps the zero byte in the view; the plain literal would end before it and
    // the two sides would be equal.
    EXPECT_FALSE(LocalHTTP::equalInConstantTime(QByteArrayView("a\0", 2), "a"));
}

} // namespace
