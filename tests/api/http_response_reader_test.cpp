/*
 * Feeds raw HTTP/1 answers to HttpResponseReader and checks the state it ends in, the body it
 * joins and the number of bytes it takes. A reader starts in State::reading, moves on as feed() is
 * called, and needs close() to learn that the connection ended. readWhole() feeds once and does
 * not close, so an answer that still lacks bytes comes back reading; the split, loopback and
 * many-piece tests call feed() repeatedly, because an answer may be cut anywhere.
 */
#include "api/HttpResponseReader.h"
#include "support/Eventually.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using State = HttpResponseReader::State;

const QByteArray framedMessage = "first part|second part, longer|third";

// Extensions on the size lines and trailer fields after the last chunk, as a server may send them.
const QByteArray chunkedAnswer = "HTTP/1.1 200 OK\r\n"
                                 "Content-Type: application/proto\r\n"
                                 "Transfer-Encoding: chunked\r\n"
                                 "\r\n"
                                 "a;name=value\r\n"
                                 "first part\r\n"
                                 "14 ; quoted=\"a;b\"\r\n"
                                 "|second part, longer\r\n"
                                 "06\r\n"
                                 "|third\r\n"
                                 "0;last\r\n"
                                 "Checksum: 1234\r\n"
                                 "Server-Timing: db;dur=53\r\n"
                                 "\r\n";

HttpResponseReader readWhole(QByteArrayView bytes, HttpResponseReader::Limits limits = {})
{
    HttpResponseReader reader(limits);
    reader.feed(bytes);
    return reader;
}

TEST(HttpResponseReader, ReadsAChunkedAnswerSplitAtEveryByte)
{
    // Sizes are hexadecimal: a is 10 bytes, 14 is 20, and 06 shows that a leading zero is
    // accepted; together they give the 36 bytes of framedMessage. The second size line has a blank
    // before its extension and a semicolon inside quotes, and neither may disturb the size.
    const HttpResponseReader whole = readWhole(chunkedAnswer);
    ASSERT_EQ(whole.state(), State::complete);
    EXPECT_EQ(whole.status(), 200);
    EXPECT_EQ(whole.body(), framedMessage);
    EXPECT_EQ(whole.field("content-type"), "application/proto");
    EXPECT_TRUE(whole.keepAlive());

    HttpResponseReader byteByByte;
    for (qsizetype i = 0; i < chunkedAnswer.size(); ++i) {
        // The state is checked ahead of each byte, so completing early, for instance at the 0
        // chunk before its trailers, fails here. The last line feed alone ends the answer.
        ASSERT_EQ(byteByByte.state(), State::reading) << "before byte " << i;
        ASSERT_EQ(byteByByte.feed(QByteArrayView(chunkedAnswer).sliced(i, 1)), 1) << "byte " << i;
    }
    EXPECT_EQ(byteByByte.state(), State::complete);
    EXPECT_EQ(byteByByte.body(), framedMessage);

    // Both ends are included: a cut of 0 makes the first feed empty, and a cut at the full size
    // hands an empty view to a reader that is already complete. Neither may change the outcome.
    for (qsizetype cut = 0; cut <= chunkedAnswer.size(); ++cut) {
        HttpResponseReader reader;
        reader.feed(QByteArrayView(chunkedAnswer).first(cut));
        reader.feed(QByteArrayView(chunkedAnswer).sliced(cut));
        EXPECT_EQ(reader.state(), State::complete) << "cut at " << cut;
        EXPECT_EQ(reader.body(), framedMessage) << "cut at " << cut;
    }
}

TEST(HttpResponseReader, AnAnswerEndsWhereItsFramingSays)
{
    const QByteArray sized = "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nhello";
    HttpResponseReader reader;
    // Offers 62 bytes, of which the head (45) and the five body bytes make 50. The count returned
    // tells a caller where the next answer begins.
    EXPECT_EQ(reader.feed(sized + "HTTP/1.1 200"), sized.size()) << "bytes after the answer are not its own";
    EXPECT_EQ(reader.state(), State::complete);
    EXPECT_EQ(reader.status(), 404);
    EXPECT_EQ(reader.body(), "hello");
    EXPECT_EQ(reader.feed("more"), 0);

    EXPECT_EQ(readWhole(chunkedAnswer + "extra").body(), framedMessage);
    // A 204 has no body by definition, so the blank line completes it with no length given; a 200
    // without framing is refused as malformed further down.
    EXPECT_EQ(readWhole("HTTP/1.1 204 No Content\r\n\r\n").state(), State::complete);
    const HttpResponseReader interim = readWhole("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(interim.state(), State::complete) << "an interim answer precedes the final one";
    EXPECT_EQ(interim.status(), 200);
    EXPECT_EQ(interim.body(), "ok");
}

TEST(HttpResponseReader, AConnectionThatClosesEarlyCutsTheAnswerShort)
{
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345";
    const QByteArray lastChunkMissing = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n";
    const QByteArray trailersUnended = lastChunkMissing + "0\r\nChecksum: 1\r\n";
    // The connection ends before the first byte, inside the head, inside a sized body, before the
    // 0 chunk, and inside the trailers. In the last case all body bytes have arrived, yet the
    // answer counts as cut short because the closing blank line has not.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("HTTP/1.1 200 OK\r\n"), sized, lastChunkMissing, trailersUnended}) {
        HttpResponseReader reader = readWhole(bytes);
        reader.close();
        EXPECT_EQ(reader.state(), State::cutShort) << bytes.toStdString();
        EXPECT_TRUE(reader.body().isEmpty()) << "no part of a body is handed on";
        EXPECT_FALSE(reader.keepAlive());
    }
    HttpResponseReader whole = readWhole(sized + "67890");
    whole.close();
    EXPECT_EQ(whole.state(), State::complete);
}

TEST(HttpResponseReader, RefusesAnythingFramedOtherwise)
{
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // In the row of 5000 zeros the size stays 0 in value, so the length of the line is what must
    // refuse it. In the longer chunk, the 6 stands where the CR is due. HTTP lets an answer
    // without framing run up to the close; here it is refused, since its end could not be told
    // from a cut.
    const Case cases[] = {
        {"garbage chunk size", chunked + "5\r\n12345\r\nzz\r\n\r\n"},
        {"empty chunk size", chunked + "\r\n12345\r\n0\r\n\r\n"},
        {"signed chunk size", chunked + "+5\r\n12345\r\n0\r\n\r\n"},
        {"hexadecimal prefix", chunked + "0x5\r\n12345\r\n0\r\n\r\n"},
        {"text after the size", chunked + "5 five\r\n12345\r\n0\r\n\r\n"},
        {"blank after the size", chunked + "5 \r\n12345\r\n0\r\n\r\n"},
        {"longer chunk than its size", chunked + "5\r\n123456\r\n0\r\n\r\n"},
        {"no CRLF after a chunk", chunked + "5\r\n12345" + "0\r\n\r\n"},
        {"LF alone after a chunk", chunked + "5\r\n12345\n0\r\n\r\n"},
        {"LF alone after a size", chunked + "5\n12345\r\n0\r\n\r\n"},
        {"chunk-size line without end", chunked + QByteArray(5000, '0')},
        {"broken trailer", chunked + "0\r\nnot a field\r\n\r\n"},
        {"another transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"both framings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"},
        {"no framing", "HTTP/1.1 200 OK\r\nContent-Type: application/proto\r\n\r\nbody"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n123456"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5a\r\n\r\n12345"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"},
        {"not HTTP/1", "HTTP/2 200\r\nContent-Length: 0\r\n\r\n"},
        {"status of two digits", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n"},
        {"status out of range", "HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n"},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n"},
        {"folded field", "HTTP/1.1 200 OK\r\nContent-Type: a\r\n b\r\nContent-Length: 0\r\n\r\n"},
        {"blank before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 0\r\n\r\n"},
        {"CR alone in a field", "HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 0\r\n\r\n"},
        {"LF alone in the head", "HTTP/1.1 200 OK\nContent-Length: 0\n\n"},
    };
    for (const Case &c : cases) {
        HttpResponseReader reader = readWhole(c.bytes);
        // A reader that was merely waiting for more bytes would become cutShort on close(), so
        // finding malformed afterwards means that the bytes themselves were refused.
        reader.close();
        EXPECT_EQ(reader.state(), State::malformed) << c.name;
        EXPECT_TRUE(reader.body().isEmpty()) << c.name;
    }
    const HttpResponseReader repeated = readWhole("HTTP/1.1 200 OK\r\nContent-Length: 3, 03\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(repeated.body(), "abc") << "lengths that agree";
}

TEST(HttpResponseReader, BoundsTheHeadAndTheBody)
{
    const HttpResponseReader::Limits limits{.headBytes = 64, .bodyBytes = 16};
    const QByteArray status = "HTTP/1.1 200 OK\r\n"; // 17 bytes
    const QByteArray length = "Content-Length: 2\r\n"; // 19 bytes
    // The 5 covers the name, colon and blank of the field plus its CRLF, which leaves 21 letters
    // and a line of 26 bytes: 17 + 26 + 19 + 2 for the blank line gives the 64 asserted below.
    const QByteArray filler = "X: " + QByteArray(64 - 17 - 19 - 2 - 5, 'a') + "\r\n";
    const QByteArray atTheBound = status + filler + length + "\r\n";
    ASSERT_EQ(atTheBound.size(), 64);
    EXPECT_EQ(readWhole(atTheBound + "ok", limits).state(), State::complete);
    EXPECT_EQ(readWhole(status + "X: a" + filler + length + "\r\nok", limits).state(), State::headTooLarge);
    EXPECT_EQ(readWhole(status + QByteArray(100, 'a'), limits).state(), State::headTooLarge) << "before the line ends";
    // Each head fits alone, with 51 and 64 bytes, but they are added up to 115; otherwise a run of
    // interim answers could go on without bound.
    EXPECT_EQ(readWhole("HTTP/1.1 100 Continue\r\n" + filler + "\r\n" + atTheBound + "ok", limits).state(), State::headTooLarge)
        << "interim answers count";

    // Refused on the announcement alone, before a byte of the body.
    EXPECT_EQ(readWhole(status + "Content-Length: 17\r\n\r\n", limits).state(), State::bodyTooLarge);
    // Twenty-three digits exceed a 64-bit integer. The value must end as too large, not wrap to a
    // small length or be called malformed.
    EXPECT_EQ(readWhole(status + "Content-Length: 99999999999999999999999\r\n\r\n", limits).state(), State::bodyTooLarge);
    EXPECT_EQ(readWhole(status + "Content-Length: 16\r\n\r\n" + QByteArray(16, 'a'), limits).state(), State::complete);
    const QByteArray chunked = status + "Transfer-Encoding: chunked\r\n\r\n";
    // Eight bytes are held and the next size line announces nine, 17 against a bound of 16, so the
    // refusal comes before any byte of the second chunk.
    EXPECT_EQ(readWhole(chunked + "8\r\n12345678\r\n9\r\n", limits).state(), State::bodyTooLarge);
    EXPECT_EQ(readWhole(chunked + "fffffffffffffffffffffff\r\n", limits).state(), State::bodyTooLarge);
    EXPECT_EQ(readWhole(chunked + "8\r\n12345678\r\n8\r\n12345678\r\n0\r\n\r\n", limits).state(), State::complete);
    EXPECT_EQ(readWhole(chunked + "0\r\nX: " + QByteArray(70, 'a') + "\r\n\r\n", limits).state(), State::headTooLarge)
        << "trailers";
}

TEST(HttpResponseReader, KeepsTheConnectionOnlyWhereTheServerDoes)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool keepAlive;
    };
    const Case cases[] = {
        {"HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"close", "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", false},
        {"close among options", "HTTP/1.1 200 OK\r\nConnection: upgrade, close\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readWhole(c.bytes).keepAlive(), c.keepAlive) << c.name;
}

// A loopback server sends a 300 MB chunked answer, 1 MiB a chunk, as fast as the client takes it. The
// reader refuses it once the body would pass the bound, and never holds more than the bound meanwhile,
// not even while the body grows. The bound is one that no doubling of room lands on.
TEST(HttpResponseReader, RefusesALongChunkedAnswerWithinTheBound)
{
    constexpr qsizetype chunkBytes = 1024 * 1024;
    constexpr qsizetype answerBytes = qsizetype(300) * 1000 * 1000;
    const HttpResponseReader::Limits limits{.bodyBytes = 24 * 1000 * 1000};
    const QByteArray chunk = QByteArray::number(chunkBytes, 16) + "\r\n" + QByteArray(chunkBytes, 'a') + "\r\n";

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket *sending = nullptr;
    qsizetype sent = 0;
    // Keeps about 4 MiB queued instead of writing all 300 MB into the socket's buffer;
    // bytesWritten calls it again as the queue drains. sent counts chunk data without framing, and
    // no 0 chunk is ever written, so the reader cannot leave State::reading by completing.
    const auto sendMore = [&] {
        while (sending && sending->bytesToWrite() < 4 * chunkBytes && sent < answerBytes) {
            sending->write(chunk);
            sent += chunkBytes;
        }
    };
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        sending = server.nextPendingConnection();
        QObject::connect(sending, &QTcpSocket::bytesWritten, sending, sendMore);
        sending->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        sendMore();
    });

    HttpResponseReader reader(limits);
    qsizetype fed = 0;
    QTcpSocket client;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] {
        const QByteArray bytes = client.readAll();
        if (reader.state() != State::reading)
            return;
        fed += reader.feed(bytes);
    });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(eventually([&] { return reader.state() != State::reading; }));
    EXPECT_EQ(reader.state(), State::bodyTooLarge);
    // Twenty-two chunks hold 23068672 bytes; a 23rd would make 24117248, past the bound of
    // 24000000. The peak must therefore lie above 22951424, which shows that the reader filled up
    // close to the bound and did not give up early.
    EXPECT_GT(reader.mostHeldBytes(), limits.bodyBytes - chunkBytes);
    EXPECT_LE(reader.mostHeldBytes(), limits.bodyBytes);
    EXPECT_LE(fed, limits.bodyBytes + 2 * chunk.size()) << "refused once the total passed the bound";
    EXPECT_EQ(reader.heldBytes(), 0) << "nothing of a refused answer is kept";
}

// A body larger than one piece of the reader's room, in chunks small and large, comes out whole.
TEST(HttpResponseReader, ABodyOfManyPiecesComesOutWhole)
{
    QByteArray expected;
    QByteArray answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const qsizetype size : {1, 70'000, 3, 5'000'000, 65'536, 9'000'000, 17}) {
        // Letters follow the position in the whole body, not in the chunk: the second chunk starts
        // at offset 1, with b. Losing a piece whose size is a power of two, or one feed of 100000,
        // shifts the alphabet and shows up, since neither is a multiple of 26.
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char('a' + (expected.size() + i) % 26);
        expected += data;
        answer += QByteArray::number(size, 16) + "\r\n" + data + "\r\n";
    }
    answer += "0\r\n\r\n";
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(expected.size()) + "\r\n\r\n" + expected;
    for (const QByteArray &bytes : {answer, sized}) {
        HttpResponseReader reader;
        for (qsizetype at = 0; at < bytes.size(); at += 100'000)
            reader.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(100'000, bytes.size() - at)));
        ASSERT_EQ(reader.state(), State::complete);
        EXPECT_EQ(reader.body(), expected);
        // body() must leave the bytes in place for takeBody(), which hands them over and empties
        // the reader, so the order of these checks matters.
        EXPECT_EQ(reader.takeBody(), expected);
        EXPECT_EQ(reader.heldBytes(), 0);
    }
}

} // namespace
