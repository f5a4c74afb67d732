// The client side of WebSocket framing (RFC 6455), spoken over a child's standard input and
// output where no socket library can help: the opening handshake, masked frames out, the server's
// unmasked frames in, assembled into messages. Pure: the owner moves the bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>

namespace WebSocketFrames {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// The largest message either side accepts, whole or assembled from fragments.
inline constexpr qint64 maxMessageBytes = 64 * 1024 * 1024;
// The standard's bound for a control frame's payload; the pong's short length form holds no more.
inline constexpr qsizetype maxControlPayload = 125;

using Mask = std::array<char, 4>;

// Sec-WebSocket-Key: 16 bytes from the system's secure generator, in Base64.
QByteArray newKey();
// The upgrade request for `key`, sent before anything else.
QByteArray upgradeRequest(QByteArrayView key);
// The Sec-WebSocket-Accept value a server must answer `key` with.
QByteArray acceptValue(QByteArrayView key);
// Whether the response head (the bytes before its blank line) switches protocols: the status line
// says "HTTP/1.1 101" and, when the server sends Sec-WebSocket-Accept, it matches `key`.
bool switchesProtocols(QByteArrayView head, QByteArrayView key);

// Four bytes from the system's secure generator, fresh for every frame.
Mask newMask();
// One final client frame: FIN, the opcode, the shortest length form with the mask bit set, the
// masking key and the masked payload.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload, Mask mask);

struct FrameHeader {
    bool fin = false;
    std::uint8_t opcode = 0;
    bool masked = false;
    // As announced, read as unsigned: it may be far more than any buffer holds.
    std::uint64_t payloadLength = 0;
    // Bytes before the payload, masking key included.
    qsizetype size = 0;
};

// The header at the start of `bytes`, or none while it is incomplete.
std::optional<FrameHeader> readHeader(QByteArrayView bytes);

struct Event {
    enum class Kind {
        // A whole text or binary message, its fragments joined.
        message,
        // A ping: the owner answers with a pong carrying the same payload.
        ping,
        // The server closed; nothing is read after it.
        close,
        // The stream broke a rule; nothing is read after it.
        failure,
    };
    enum class Failure {
        none,
        // The message, announced or assembled, would pass the message limit.
        messageTooLarge,
        controlFrameTooLong,
        fragmentedControlFrame,
        // Only clients mask; a masked frame means the peer is no WebSocket server.
        maskedFrame,
    };

    static Event message(QByteArray payload) { return Event(Kind::message, std::move(payload), {}, Failure::none); }
    static Event ping(QByteArray payload) { return Event(Kind::ping, std::move(payload), {}, Failure::none); }
    static Event close(std::optional<std::uint16_t> code) { return Event(Kind::close, {}, code, Failure::none); }
    static Event failed(Failure why) { return Event(Kind::failure, {}, {}, why); }

    Kind kind;
    QByteArray payload;
    // The status code of a close frame that carries one.
    std::optional<std::uint16_t> closeCode;
    Failure failure;

    bool operator==(const Event &) const = default;

private:
    Event(Kind kind, QByteArray payload, std::optional<std::uint16_t> closeCode, Failure failure)
        : kind(kind)
        , payload(std::move(payload))
        , closeCode(closeCode)
        , failure(failure)
    {
    }
};

// Reads the server's frames from the bytes after the handshake, in whatever pieces they arrive.
// Frames are consumed as soon as they are whole; pongs and unknown opcodes are dropped.
class MessageReader
{
public:
    explicit MessageReader(qint64 messageLimit = maxMessageBytes);

    // The events of the frames that `chunk` completes. After a close or a failure, which is then
    // the last event, the reader has ended and ignores what follows.
    QList<Event> read(QByteArrayView chunk);

    bool hasEnded() const { return m_ended; }
    // Bytes received and not yet consumed as frames.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_consumed; }

private:
    // The event of one whole frame, if it yields one.
    std::optional<Event> take(const FrameHeader &header, QByteArrayView payload);
    std::optional<Event::Failure> refusal(const FrameHeader &header) const;

    qint64 m_messageLimit;
    QByteArray m_buffer;
    // Frames before this offset are consumed; the buffer is compacted once per chunk rather than
    // per frame, so many small frames in one read cost no more than their bytes.
    qsizetype m_consumed = 0;
    QByteArray m_fragments;
    bool m_ended = false;
};

} // namespace WebSocketFrames
