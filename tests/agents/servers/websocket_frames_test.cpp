/*
 * Checks both directions of a WebSocket connection at the byte level: masked client frames going
 * out, server frames turned into events coming in, and the HTTP upgrade that precedes them.
 * Helpers build server frames by hand, so the reader is compared with bytes that its own module
 * did not produce. A MessageReader keeps partial frames and fragments between reads until it meets
 * a close or a failure, after which it yields nothing more. Short inputs are read whole and again
 * byte by byte, which must give the same events.
 */
#include "agents/servers/WebSocketFrames.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

namespace WebSocketFrames {
// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const Event &event, std::ostream *out)
{
    // Indexed by the numeric value of kind, so the order has to follow the enumerators. The
    // payload below is cut to 40 bytes, which keeps a mismatch on a 65,536-byte message readable.
    static const char *const kinds[] = {"message", "ping", "close", "failure"};
    *out << kinds[int(event.kind)] << " of " << event.payload.size() << " bytes \""
         << event.payload.first(std::min<qsizetype>(event.payload.size(), 40)).toStdString() << '"';
    if (event.closeCode)
        *out << " code " << *event.closeCode;
    if (event.failure != Event::Failure::none)
        *out << " failure " << int(event.failure);
}
} // namespace WebSocketFrames

using namespace WebSocketFrames;

namespace {

using Failure = Event::Failure;

// A frame as a server sends it: unmasked, FIN and opcode, the shortest length form unless asked.
QByteArray serverFrame(std::uint8_t opcode, QByteArrayView payload, bool fin = true)
{
    // The top bit is FIN and the low four bits are the opcode, so a final text frame starts with
    // 0x81 and an unfinished one with 0x01.
    QByteArray frame(1, char((fin ? 0x80 : 0) | opcode));
    // Unsigned, so that the shifts below bring in zeros. Each cast to char keeps the low eight
    // bits: a length of 300 becomes 0x01 0x2c.
    const auto length = quint64(payload.size());
    if (length < 126) {
        // The length byte's top bit would announce a mask. Lengths below 126 leave it clear, as do
        // the markers 126 and 127 used further down.
        frame.append(char(length));
    } else if (length < 65536) {
        frame.append(char(126));
        frame.append(char(length >> 8)).append(char(length));
    } else {
        frame.append(char(127));
        // Starts at the highest byte because lengths travel in network byte order.
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char(length >> shift));
    }
    return frame + payload.toByteArray();
}

// Only the header of a frame that announces `length` bytes in the eight-byte form.
QByteArray announcement(quint64 length)
{
    // The markers of a final text frame with an eight-byte length. No payload follows, so a reader
    // that answers to this has decided from the length alone.
    QByteArray header("\x81\x7f", 2);
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(char(length >> shift));
    return header;
}

Event message(QByteArray payload)
{
    return Event::message(std::move(payload));
}

Event failure(Failure why)
{
    return Event::failed(why);
}

// Starts a new reader on each call, so nothing carries over between two calls. A test that needs
// state to last holds its own MessageReader.
QList<Event> readWhole(QByteArrayView bytes, qint64 limit = maxMessageBytes)
{
    MessageReader reader(limit);
    return reader.read(bytes);
}

// Splits even the header and the length field across reads, so the reader has to resume from any
// point. Feeding continues after a close or failure, and those late bytes must add no events.
QList<Event> readByteByByte(QByteArrayView bytes, qint64 limit = maxMessageBytes)
{
    MessageReader reader(limit);
    QList<Event> events;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        events += reader.read(bytes.sliced(i, 1));
    return events;
}

} // namespace

TEST(WebSocketFrames, ClientFramesUseTheShortestLengthFormAndMaskEveryByte)
{
    struct Case {
        const char *name;
        Opcode opcode;
        qsizetype length;
        QByteArray header;
    };
    // The second byte is the mask bit 0x80 plus the length or its marker: 125 gives 0xfd, 126
    // gives 0xfe followed by 00 7e, and 65,536 gives 0xff followed by eight bytes. The explicit
    // sizes are needed because a QByteArray made from a plain literal would stop at the first zero
    // byte.
    const Case cases[] = {
        {"empty", Opcode::text, 0, QByteArray("\x81\x80", 2)},
        {"125 bytes in one byte", Opcode::text, 125, QByteArray("\x81\xfd", 2)},
        {"126 bytes in two", Opcode::text, 126, QByteArray("\x81\xfe\x00\x7e", 4)},
        {"65,535 bytes in two", Opcode::text, 65'535, QByteArray("\x81\xfe\xff\xff", 4)},
        {"65,536 bytes in eight", Opcode::text, 65'536, QByteArray("\x81\xff\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {"a pong of 5 bytes", Opcode::pong, 5, QByteArray("\x8a\x85", 2)},
    };
    // A fixed mask makes the whole frame predictable; its four bytes must appear unmasked between
    // header and payload.
    const Mask mask{'\x12', '\x34', '\x56', '\x78'};
    for (const Case &c : cases) {
        QByteArray payload(c.length, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char('a' + i % 26);
        const QByteArray frame = clientFrame(c.opcode, payload, mask);
        ASSERT_EQ(frame.size(), c.header.size() + 4 + c.length) << c.name;
        EXPECT_EQ(frame.first(c.header.size()), c.header) << c.name;
        EXPECT_EQ(frame.sliced(c.header.size(), 4), QByteArray(mask.data(), 4)) << c.name;
        QByteArray unmasked = frame.sliced(c.header.size() + 4);
        // XOR is its own inverse, so applying the mask again restores the text. The mask index
        // counts from the start of the payload, not of the frame.
        for (qsizetype i = 0; i < unmasked.size(); ++i)
            unmasked[i] = char(unmasked[i] ^ mask[std::size_t(i % 4)]);
        EXPECT_EQ(unmasked, payload) << c.name;
        // An empty payload looks the same masked or not, so the inequality would fail for it.
        if (c.length > 0) {
            EXPECT_NE(frame.sliced(c.header.size() + 4), payload) << c.name << ": the payload goes masked";
        }
    }
}

TEST(WebSocketFrames, MasksAndKeysAreFreshEachTime)
{
    EXPECT_NE(newMask(), newMask());
    const QByteArray key = newKey();
    EXPECT_EQ(key.size(), 24);
    // Sixteen bytes encode to 24 base64 characters, the last two of them padding.
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_NE(key, newKey());
}

TEST(WebSocketFrames, ServerFramesBecomeEventsWhetherWholeOrByteByByte)
{
    // The sizes sit on both sides of the points where the length form changes: 125 and 126, then
    // 65,535 and 65,536.
    const QByteArray text125(125, 'a');
    const QByteArray text126(126, 'b');
    const QByteArray text65535(65'535, 'c');
    const QByteArray text65536(65'536, 'd');
    const QByteArray ping126(126, 'p');
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<Event> want;
        qsizetype leftOver = 0;
    };
    // The cut-off frame for "[1,2,3]" is 9 bytes long, 2 of header and 7 of payload; its first 5
    // stay buffered while "{}" is already delivered. A ping between fragments comes out before the
    // message it interrupts. The masked frame's literal is split because "\x82abcd" would be read
    // as one long hex escape.
    const Case cases[] = {
        {"125 bytes", serverFrame(0x1, text125), {message(text125)}},
        {"126 bytes", serverFrame(0x1, text126), {message(text126)}},
        {"65,535 bytes", serverFrame(0x1, text65535), {message(text65535)}},
        {"65,536 bytes", serverFrame(0x1, text65536), {message(text65536)}},
        {"a longer length form than needed", QByteArray("\x82\x7e\x00\x03xyz", 7), {message("xyz")}},
        {"three fragments, once, in order",
         serverFrame(0x1, "{\"a\":", false) + serverFrame(0x0, "[1,", false) + serverFrame(0x0, "2]}"),
         {message("{\"a\":[1,2]}")}},
        {"a ping between fragments",
         serverFrame(0x1, "one ", false) + serverFrame(0x9, "hello") + serverFrame(0x0, "two"),
         {Event::ping("hello"), message("one two")}},
        {"two messages", serverFrame(0x1, "{}") + serverFrame(0x2, "[]"), {message("{}"), message("[]")}},
        {"pongs and unknown opcodes change nothing",
         serverFrame(0xA, "late") + serverFrame(0x3, "odd") + serverFrame(0xB, "odder") + serverFrame(0x1, "{}"),
         {message("{}")}},
        {"close with its code, and nothing after",
         serverFrame(0x8, QByteArray("\x03\xe8", 2)) + serverFrame(0x1, "{}"),
         {Event::close(1000)}},
        {"close without a code", serverFrame(0x8, ""), {Event::close(std::nullopt)}},
        {"a frame still arriving waits", serverFrame(0x1, "{}") + serverFrame(0x1, "[1,2,3]").first(5),
         {message("{}")}, 5},
        {"a ping of 126 bytes", serverFrame(0x9, ping126), {failure(Failure::controlFrameTooLong)}},
        {"a ping in pieces", serverFrame(0x9, "a", false), {failure(Failure::fragmentedControlFrame)}},
        {"a masked frame", QByteArray("\x81\x82" "abcd" "xy", 8), {failure(Failure::maskedFrame)}},
    };
    for (const Case &c : cases) {
        MessageReader reader;
        EXPECT_EQ(reader.read(c.bytes), c.want) << c.name << ": whole";
        // Zero also for the close case, although a whole frame follows the close: bytes after the
        // end are discarded, not kept.
        EXPECT_EQ(reader.bufferedBytes(), c.leftOver) << c.name;
        // Reading byte by byte takes one call per byte, so the long payloads are left out of the
        // second pass.
        if (c.bytes.size() < 1000) {
            EXPECT_EQ(readByteByByte(c.bytes), c.want) << c.name << ": byte by byte";
        }
    }
}

TEST(WebSocketFrames, AMessageOf64MiBPassesAndOneByteMoreFailsAtItsHeader)
{
    const QByteArray largest(maxMessageBytes, 'x');
    const QList<Event> events = readWhole(serverFrame(0x1, largest));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().kind, Event::Kind::message);
    EXPECT_EQ(events.first().payload.size(), maxMessageBytes);

    // Judged from the header alone: the payload is never waited for.
    EXPECT_EQ(readWhole(announcement(maxMessageBytes + 1)), QList<Event>{failure(Failure::messageTooLarge)});
    // The largest length the field can hold. Taken as a signed 64-bit number it would be -1 and
    // slip under the limit, so it must be refused as well.
    EXPECT_EQ(readWhole(announcement(~quint64(0))), QList<Event>{failure(Failure::messageTooLarge)});
}

TEST(WebSocketFrames, FragmentsCountTogetherAgainstTheLimit)
{
    // Two halves of 50 bytes make exactly 100 and pass; one byte more makes 101 and fails,
    // although neither fragment alone exceeds the limit. Counting the 50-byte ping in the last
    // case would make 150.
    constexpr qint64 limit = 100;
    const QByteArray half(50, 'h');
    EXPECT_EQ(readWhole(serverFrame(0x1, half, false) + serverFrame(0x0, half), limit),
              QList<Event>{message(half + half)});
    EXPECT_EQ(readWhole(serverFrame(0x1, half, false) + serverFrame(0x0, half + "!"), limit),
              QList<Event>{failure(Failure::messageTooLarge)});
    // A control frame between fragments is no part of the message.
    EXPECT_EQ(readWhole(serverFrame(0x1, half, false) + serverFrame(0x9, half) + serverFrame(0x0, half), limit),
              (QList<Event>{Event::ping(half), message(half + half)}));
}

TEST(WebSocketFrames, NothingIsReadAfterAFailure)
{
    MessageReader reader;
    EXPECT_EQ(reader.read(serverFrame(0x9, QByteArray(126, 'p'))), QList<Event>{failure(Failure::controlFrameTooLong)});
    EXPECT_TRUE(reader.hasEnded());
    // The failure is reported once, by the read that met it. Later reads return an empty list even
    // for a valid frame, and keep no bytes of it.
    EXPECT_TRUE(reader.read(serverFrame(0x1, "{}")).isEmpty());
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

TEST(WebSocketHandshake, TheRequestAndTheAcceptKeyAreTheStandardOnes)
{
    EXPECT_EQ(upgradeRequest("dGhlIHNhbXBsZSBub25jZQ=="),
              "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The worked example of RFC 6455, section 1.3.
    EXPECT_EQ(acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, OnlyASwitchOfProtocolsWithTheRightKeyIsAccepted)
{
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    struct Case {
        const char *name;
        QByteArray head;
        bool want;
    };
    // The status line must begin with "HTTP/1.1 101" and have nothing but a space or the end after
    // the code, which rules out 1010. The accept header is compared only if it is present, with
    // its name in any case and the spaces around its value ignored. The heads come without the
    // blank line that ends them on the wire.
    const Case cases[] = {
        {"the right key", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
         true},
        {"a lower-case name and spaces", "HTTP/1.1 101 Switching Protocols\r\nsec-websocket-accept:   s3pPLMBiTxaQ9kYGzzhZRbK+xOo=  ",
         true},
        {"no key at all", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket", true},
        {"the status line alone", "HTTP/1.1 101", true},
        {"a wrong key", "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: c29tZXRoaW5nIGVsc2U=", false},
        {"another status", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0", false},
        {"a longer status code", "HTTP/1.1 1010 Odd", false},
        {"the words in a later line", "HTTP/1.1 200 OK\r\nX-Note: HTTP/1.1 101", false},
        {"HTTP/1.0", "HTTP/1.0 101 Switching Protocols", false},
        {"nothing", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(switchesProtocols(c.head, key), c.want) << c.name;
}
