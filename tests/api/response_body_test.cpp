/*
 * Runs ResponseBody::decode() on bodies packed with gzip() or left plain and compares either the
 * unpacked bytes or the Problem returned. The limit applies to the unpacked size, with or without
 * gzip, and a damaged body or another encoding yields a Problem rather than partial text.
 */
#include "api/ResponseBody.h"

#include "GzipBytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ResponseBody::Problem;

TEST(ResponseBody, UndoesGzipWithinTheLimit)
{
    const QByteArray text = QByteArray("the answer ").repeated(1000);
    const QByteArray packed = gzip(text);
    struct Case
    {
        const char *name;
        QByteArray encoding;
        QByteArray body;
        qsizetype limit;
        std::expected<QByteArray, Problem> want;
    };
    // The text is 11000 bytes, so a limit of 11000 passes and 10999 is too large, although the
    // packed body is far smaller. The wrong checksum row clears the last eight bytes, where gzip
    // keeps its CRC and length, so text that unpacks whole is still refused. An empty body is
    // corrupt as gzip, while packing nothing gives a valid member.
    const Case cases[] = {
        {"no encoding", "", text, ResponseBody::maxSize, text},
        {"identity", "identity", text, ResponseBody::maxSize, text},
        {"empty identity body", "", {}, ResponseBody::maxSize, QByteArray()},
        {"gzip", "gzip", packed, ResponseBody::maxSize, text},
        {"gzip in capitals with spaces", " GZIP ", packed, ResponseBody::maxSize, text},
        {"two gzip members", "gzip", gzip("first ") + gzip("second"), ResponseBody::maxSize, QByteArray("first second")},
        {"gzip of nothing", "gzip", gzip({}), ResponseBody::maxSize, QByteArray()},
        {"exactly the limit", "gzip", packed, text.size(), text},
        {"one byte over the limit", "gzip", packed, text.size() - 1, std::unexpected(Problem::tooLarge)},
        {"identity over the limit", "", text, text.size() - 1, std::unexpected(Problem::tooLarge)},
        {"not gzip at all", "gzip", "plain text", ResponseBody::maxSize, std::unexpected(Problem::corrupt)},
        {"empty gzip body", "gzip", {}, ResponseBody::maxSize, std::unexpected(Problem::corrupt)},
        {"cut short", "gzip", packed.left(packed.size() / 2), ResponseBody::maxSize, std::unexpected(Problem::corrupt)},
        {"checksum wrong", "gzip", packed.left(packed.size() - 8) + QByteArray(8, '\0'), ResponseBody::maxSize,
         std::unexpected(Problem::corrupt)},
        {"garbage after the member", "gzip", packed + "junk", ResponseBody::maxSize, std::unexpected(Problem::corrupt)},
        {"an encoding not asked for", "br", packed, ResponseBody::maxSize, std::unexpected(Problem::unrequestedEncoding)},
        {"deflate", "deflate", packed, ResponseBody::maxSize, std::unexpected(Problem::unrequestedEncoding)},
    };
    for (const Case &c : cases) {
        const std::expected<QByteArray, Problem> got = ResponseBody::decode(c.encoding, c.body, c.limit);
        // Asserted first, because reading the value of a result that holds an error, or the
        // reverse, is undefined behaviour.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (c.want)
            EXPECT_EQ(*got, *c.want) << c.name;
        else
            EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
}

// A small body that unpacks far beyond the limit is refused without unpacking all of it.
TEST(ResponseBody, RefusesAnAnswerThatUnpacksBeyondTheLimit)
{
    const QByteArray bomb = gzip(QByteArray(64 * 1024 * 1024, '\0'));
    // The packed body must itself stay under the 1 MiB limit, so that the refusal can come from
    // the unpacked size alone.
    ASSERT_LT(bomb.size(), 256 * 1024);
    EXPECT_EQ(ResponseBody::decode("gzip", bomb, 1024 * 1024), std::unexpected(Problem::tooLarge));
}

} // namespace
