// Reads one HTTP/1.1 answer from the bytes of a connection as they arrive, and takes only what is framed
// exactly: a status line and header fields within a bound, then a body of exactly its Content-Length, or
// chunks with hexadecimal sizes, each followed by CRLF, up to the last chunk and its trailer fields.
// Anything else fails the answer, so a body that stops short of where its framing says it ends is never
// handed on as a whole one. A pure parser: it never sees the connection, only the bytes fed to it.
#pragma once

#include "api/ResponseBody.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <utility>

class HttpResponseReader
{
public:
    struct Limits
    {
        // The status line and header fields together, interim answers included; the trailer fields
        // after the last chunk have as much again.
        qsizetype headBytes = 64 * 1024;
        // The body as sent; an answer that announces more is refused before a byte of its body is read.
        qsizetype bodyBytes = ResponseBody::maxSize;
    };

    enum class State {
        reading,
        complete,
        malformed,    // not framed as HTTP/1.1 says, or framed in a way this reader does not take
        headTooLarge, // no end of the head within the bound
        bodyTooLarge, // announced or sent
        cutShort,     // the connection closed before the answer ended
    };

    // Header field names are kept in lower case.
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    HttpResponseReader() = default;
    explicit HttpResponseReader(Limits limits)
        : m_limits(limits)
    {
    }

    // Reads from `bytes` up to the end of the answer and yields how many bytes it took: bytes past the
    // end belong to no answer of this request. Once the answer is complete or failed it takes none.
    qsizetype feed(QByteArrayView bytes);
    // The connection closed: an answer that has not ended by now is cut short.
    void close();

    State state() const { return m_state; }
    bool failed() const { return m_state != State::reading && m_state != State::complete; }
    // Whether the final answer's head has been read whole, so that status and fields are known.
    bool headRead() const { return m_phase > Phase::fields; }
    int status() const { return m_status; }
    const Fields &fields() const { return m_fields; }
    // The value of field `name` (lower case); repeated fields are joined by ", " in order.
    QByteArray field(QByteArrayView name) const { return fieldIn(m_fields, name); }
    static QByteArray fieldIn(const Fields &fields, QByteArrayView name);
    // The body, without its chunk framing; whole only once the answer is complete.
    QByteArray body() const;
    // The body, which the reader then no longer holds.
    QByteArray takeBody();
    // The bytes this reader holds for the body: the room of its pieces, now and at the most so far.
    // The body is kept in pieces that are never moved, so what is held never passes the bound on the
    // body, not even while it grows.
    qsizetype heldBytes() const { return m_held; }
    qsizetype mostHeldBytes() const { return m_mostHeld; }
    // Whether the connection may carry another request after this answer, once it is complete.
    bool keepAlive() const { return m_keepAlive; }

private:
    enum class Phase {
        statusLine,
        fields,
        sizedBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        done,
    };

    enum class Line { partial, whole, tooLong, broken };

    // Collects one line of at most `room` bytes with its CRLF; once it is whole, m_line holds it without
    // the CRLF and m_lineBytes its size with it. A lone CR or LF, or a NUL, breaks it. `taken` grows by
    // the bytes it used.
    Line readLine(QByteArrayView bytes, qsizetype &taken, qsizetype room);
    void takeStatusLine();
    void takeFieldLine(Fields *into);
    bool hasField(QByteArrayView name) const;
    void startBody();
    void takeChunkSize();
    void appendToBody(QByteArrayView bytes);
    void dropBody();
    void fail(State state);

    Limits m_limits;
    State m_state = State::reading;
    Phase m_phase = Phase::statusLine;
    QByteArray m_line;
    qsizetype m_lineBytes = 0;
    qsizetype m_headUsed = 0;
    qsizetype m_trailerUsed = 0;
    int m_status = 0;
    bool m_http11 = false;
    bool m_keepAlive = false;
    Fields m_fields;
    QList<QByteArray> m_pieces; // the body, in order
    qsizetype m_bodySize = 0;
    qsizetype m_held = 0; // the capacity of the pieces
    qsizetype m_mostHeld = 0;
    qint64 m_remaining = 0; // of the sized body or the current chunk; CRLF bytes still due after a chunk
};
