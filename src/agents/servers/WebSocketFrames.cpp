/*
 * Builds the client's handshake and frames, and turns the server's bytes back into events. The key
 * from newKey() goes into upgradeRequest() and again into switchesProtocols(), which checks the
 * answer against it. After that, clientFrame() encodes what is sent, and MessageReader::read()
 * buffers what arrives: it parses a header, lets refusal() judge it, waits for the payload and has
 * take() make an event of it. Fragments collect across calls until a final frame, and a close or a
 * failure ends the reader for good.
 */
#include "agents/servers/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace WebSocketFrames {

namespace {

// Fixed by the WebSocket standard; with any other text the computed accept value would match no
// server's.
constexpr QByteArrayView acceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::uint8_t finBit = 0x80;
constexpr std::uint8_t maskBit = 0x80;
// The length codes 126 and 127 are no lengths themselves: they say that the real length follows in
// 2 or 8 bytes.
constexpr std::uint8_t lengthIn16Bits = 126;
constexpr std::uint8_t lengthIn64Bits = 127;

std::uint8_t byteAt(QByteArrayView bytes, qsizetype index)
{
    // char may be signed, and a byte of 0x80 or more would then widen to a negative number and
    // spoil the shifts and comparisons.
    return static_cast<std::uint8_t>(bytes[index]);
}

std::uint64_t bigEndian(QByteArrayView bytes)
{
    std::uint64_t value = 0;
    // The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        value = (value << 8) | byteAt(bytes, i);
    return value;
}

void appendBigEndian(QByteArray &out, std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

bool isControl(std::uint8_t opcode)
{
    return opcode >= 0x8;
}

bool isData(std::uint8_t opcode)
{
    // Covers continuation, text and binary. Opcodes 3 to 7 are neither data nor control here.
    return opcode <= std::uint8_t(Opcode::binary);
}

} // namespace

QByteArray newKey()
{
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    return QByteArray(reinterpret_cast<const char *>(random.data()), sizeof(random)).toBase64();
}

QByteArray upgradeRequest(QByteArrayView key)
{
    // The key is inserted as it stands, so it must already be in Base64, and the same key is
    // needed later to check the response. The empty line at the end completes the request.
    return QByteArrayLiteral("GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: ")
        + key.toByteArray() + QByteArrayLiteral("\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

QByteArray acceptValue(QByteArrayView key)
{
    return QCryptographicHash::hash(key.toByteArray() + acceptSuffix.toByteArray(), QCryptographicHash::Sha1)
        .toBase64();
}

bool switchesProtocols(QByteArrayView head, QByteArrayView key)
{
    const qsizetype statusEnd = head.indexOf("\r\n");
    const QByteArrayView status = statusEnd < 0 ? head : head.first(statusEnd);
    constexpr QByteArrayView switching = "HTTP/1.1 101";
    // The status code must end after 101: "HTTP/1.1 101" alone or followed by a space passes,
    // "HTTP/1.1 1010" does not.
    if (!status.startsWith(switching) || (status.size() > switching.size() && status[switching.size()] != ' '))
        return false;
    // A head that consists of the status line alone has no headers to check.
    if (statusEnd < 0)
        return true;
    const QByteArray expected = acceptValue(key);
    for (const QByteArrayView line : head.sliced(statusEnd + 2).toByteArray().split('\n')) {
        // Splitting at line feeds leaves a carriage return at the end of each line, which the
        // trimming removes.
        const QByteArrayView trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon < 0 || trimmed.first(colon).trimmed().compare("Sec-WebSocket-Accept", Qt::CaseInsensitive) != 0)
            continue;
        // The header's name is compared without regard to case, but its value exactly, because
        // case matters in Base64.
        if (trimmed.sliced(colon + 1).trimmed() != expected)
            return false;
    }
    return true;
}

Mask newMask()
{
    const quint32 random = QRandomGenerator::system()->generate();
    Mask mask{};
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = static_cast<char>((random >> (8 * i)) & 0xFF);
    return mask;
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, Mask mask)
{
    const auto length = static_cast<std::uint64_t>(payload.size());
    QByteArray frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.append(static_cast<char>(finBit | std::uint8_t(opcode)));
    // A text payload of 300 bytes starts with 0x81 0xFE 0x01 0x2C: the final text frame, the mask
    // bit with code 126, then the length. With the mask the header takes 8 bytes. Up to 125 bytes
    // the length fits the second byte, and from 65536 on it takes 8 bytes.
    if (length <= maxControlPayload) {
        frame.append(static_cast<char>(maskBit | length));
    } else if (length <= 0xFFFF) {
        frame.append(static_cast<char>(maskBit | lengthIn16Bits));
        appendBigEndian(frame, length, 2);
    } else {
        frame.append(static_cast<char>(maskBit | lengthIn64Bits));
        appendBigEndian(frame, length, 8);
    }
    frame.append(mask.data(), qsizetype(mask.size()));
    const qsizetype start = frame.size();
    frame.append(payload);
    char *masked = frame.data() + start;
    // The mask index counts from the start of the payload, not of the frame. The server applies
    // the same XOR to get the payload back.
    for (qsizetype i = 0; i < payload.size(); ++i)
        masked[i] = static_cast<char>(masked[i] ^ mask[std::size_t(i % 4)]);
    return frame;
}

std::optional<FrameHeader> readHeader(QByteArrayView bytes)
{
    // No header means "wait for more bytes", never an error. Each length form checks that its
    // bytes are there before reading them.
    if (bytes.size() < 2)
        return std::nullopt;
    FrameHeader header;
    header.fin = (byteAt(bytes, 0) & finBit) != 0;
    header.opcode = byteAt(bytes, 0) & 0x0F;
    header.masked = (byteAt(bytes, 1) & maskBit) != 0;
    const std::uint8_t lengthCode = byteAt(bytes, 1) & 0x7F;
    header.size = 2;
    if (lengthCode == lengthIn16Bits) {
        if (bytes.size() < 4)
            return std::nullopt;
        header.payloadLength = bigEndian(bytes.sliced(2, 2));
        header.size = 4;
    } else if (lengthCode == lengthIn64Bits) {
        if (bytes.size() < 10)
            return std::nullopt;
        header.payloadLength = bigEndian(bytes.sliced(2, 8));
        header.size = 10;
    } else {
        header.payloadLength = lengthCode;
    }
    if (header.masked) {
        // The key counts as part of the header, so a header that is returned always fits within
        // the bytes given.
        header.size += 4;
        if (bytes.size() < header.size)
            return std::nullopt;
    }
    return header;
}

MessageReader::MessageReader(qint64 messageLimit)
    : m_messageLimit(messageLimit)
{
}

QList<Event> MessageReader::read(QByteArrayView chunk)
{
    QList<Event> events;
    if (m_ended)
        return events;
    m_buffer.append(chunk);
    while (!m_ended) {
        // A view into the buffer, which must not change while it is in use: consumed frames only
        // move the offset, and their bytes are removed after the loop.
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_consumed);
        const std::optional<FrameHeader> header = readHeader(rest);
        if (!header)
            break;
        // Judged on the header alone, so a frame that can never be accepted is never waited for.
        if (const std::optional<Event::Failure> failure = refusal(*header)) {
            events.append(Event::failed(*failure));
            m_ended = true;
            break;
        }
        // refusal() has already bounded the announced length by the message limit, so the
        // conversion to a signed size cannot overflow.
        const auto length = static_cast<qsizetype>(header->payloadLength);
        // The payload is incomplete. The frame stays in the buffer, and its header is parsed again
        // with the next chunk.
        if (rest.size() - header->size < length)
            break;
        m_consumed += header->size + length;
        if (std::optional<Event> event = take(*header, rest.sliced(header->size, length))) {
            // A close stops the loop even when more frames follow in the same chunk; they are
            // discarded with the buffer.
            m_ended = event->kind == Event::Kind::close;
            events.append(std::move(*event));
        }
    }
    if (m_ended) {
        m_buffer = QByteArray();
        m_fragments = QByteArray();
        m_consumed = 0;
    } else {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    return events;
}

std::optional<Event::Failure> MessageReader::refusal(const FrameHeader &header) const
{
    if (header.masked)
        return Event::Failure::maskedFrame;
    // Control frames are judged apart from the message limit, as they may come between the
    // fragments of a message and leave those untouched.
    if (isControl(header.opcode)) {
        if (header.payloadLength > std::uint64_t(maxControlPayload))
            return Event::Failure::controlFrameTooLong;
        if (!header.fin)
            return Event::Failure::fragmentedControlFrame;
        return std::nullopt;
    }
    // Unknown data opcodes are dropped, but their payload is bounded like a message's.
    const qint64 alreadyHeld = isData(header.opcode) ? m_fragments.size() : 0;
    // With a limit of 100 and 60 bytes held, a frame of 40 passes and one of 41 is refused. The
    // difference cannot become negative, since every fragment held has passed this same test.
    if (header.payloadLength > std::uint64_t(m_messageLimit - alreadyHeld))
        return Event::Failure::messageTooLarge;
    return std::nullopt;
}

std::optional<Event> MessageReader::take(const FrameHeader &header, QByteArrayView payload)
{
    switch (header.opcode) {
    case std::uint8_t(Opcode::continuation):
    case std::uint8_t(Opcode::text):
    case std::uint8_t(Opcode::binary):
        // An unfragmented message takes this path too: it is appended to an empty buffer and
        // handed over at once. Text and binary are not told apart in the event.
        m_fragments.append(payload);
        if (!header.fin)
            return std::nullopt;
        // The exchange leaves the buffer empty for the next message.
        return Event::message(std::exchange(m_fragments, QByteArray()));
    case std::uint8_t(Opcode::ping):
        return Event::ping(payload.toByteArray());
    case std::uint8_t(Opcode::close):
        // A status code takes two bytes, so a shorter payload yields a close without one. The
        // bytes 0x03 0xE8 give 1000; text after the code is not kept.
        if (payload.size() < 2)
            return Event::close(std::nullopt);
        return Event::close(static_cast<std::uint16_t>(bigEndian(payload.first(2))));
    default:
        // Pongs and unknown opcodes yield no event, but read() has already moved past their bytes.
        return std::nullopt;
    }
}

} // namespace WebSocketFrames
