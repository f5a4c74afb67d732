#include "api/HttpResponseReader.h"

#include "core/Blanks.h"

#include <algorithm>
#include <optional>

namespace {

// A chunk-size line is a size and perhaps extensions; nothing a server means to send comes near this.
constexpr qsizetype maxChunkLineBytes = 4096;
// The body is held in pieces of at most this much room.
constexpr qint64 maxPieceBytes = 4 * 1024 * 1024;
constexpr qint64 minChunkedPieceBytes = 64 * 1024;

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool allDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

qsizetype HttpResponseReader::feed(QByteArrayView bytes)
{
    qsizetype taken = 0;
    while (m_state == State::reading && taken < bytes.size()) {
        switch (m_phase) {
        case Phase::statusLine:
        case Phase::fields: {
            const Line line = readLine(bytes, taken, m_limits.headBytes - m_headUsed);
            if (line == Line::tooLong) {
                fail(State::headTooLarge);
            } else if (line == Line::broken) {
                fail(State::malformed);
            } else if (line == Line::whole) {
                m_headUsed += m_lineBytes;
                if (m_phase == Phase::statusLine)
                    takeStatusLine();
                else if (!m_line.isEmpty())
                    takeFieldLine(&m_fields);
                else if (m_status < 200)
                    m_phase = Phase::statusLine; // an interim answer: the final one follows
                else
                    startBody();
            }
            break;
        }
        case Phase::sizedBody:
        case Phase::chunkData: {
            const qsizetype size = qsizetype(std::min<qint64>(m_remaining, bytes.size() - taken));
            appendToBody(bytes.sliced(taken, size));
            taken += size;
            m_remaining -= size;
            if (m_remaining > 0)
                break;
            if (m_phase == Phase::sizedBody) {
                m_phase = Phase::done;
                m_state = State::complete;
            } else {
                m_phase = Phase::chunkEnd;
                m_remaining = 2;
            }
            break;
        }
        case Phase::chunkEnd:
            if (bytes[taken++] != (m_remaining == 2 ? '\r' : '\n')) {
                fail(State::malformed);
                break;
            }
            if (--m_remaining == 0)
                m_phase = Phase::chunkSize;
            break;
        case Phase::chunkSize: {
            const Line line = readLine(bytes, taken, maxChunkLineBytes);
            if (line == Line::tooLong || line == Line::broken)
                fail(State::malformed);
            else if (line == Line::whole)
                takeChunkSize();
            break;
        }
        case Phase::trailers: {
            const Line line = readLine(bytes, taken, m_limits.headBytes - m_trailerUsed);
            if (line == Line::tooLong) {
                fail(State::headTooLarge);
            } else if (line == Line::broken) {
                fail(State::malformed);
            } else if (line == Line::whole) {
                m_trailerUsed += m_lineBytes;
                if (!m_line.isEmpty()) {
                    // Trailer fields are read for their framing only: nothing here needs them.
                    takeFieldLine(nullptr);
                } else {
                    m_phase = Phase::done;
                    m_state = State::complete;
                }
            }
            break;
        }
        case Phase::done:
            return taken;
        }
    }
    return taken;
}

void HttpResponseReader::close()
{
    if (m_state == State::reading)
        fail(State::cutShort);
}

QByteArray HttpResponseReader::fieldIn(const Fields &fields, QByteArrayView name)
{
    QByteArray joined;
    for (const auto &[fieldName, value] : fields) {
        if (fieldName != name)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

bool HttpResponseReader::hasField(QByteArrayView name) const
{
    return std::any_of(m_fields.cbegin(), m_fields.cend(), [name](const auto &field) { return field.first == name; });
}

HttpResponseReader::Line HttpResponseReader::readLine(QByteArrayView bytes, qsizetype &taken, qsizetype room)
{
    const qsizetype newline = bytes.indexOf('\n', taken);
    const qsizetype size = (newline < 0 ? bytes.size() : newline + 1) - taken;
    if (m_line.size() + size > room)
        return Line::tooLong;
    m_line.append(bytes.sliced(taken, size));
    taken += size;
    if (newline < 0)
        return Line::partial;
    m_lineBytes = m_line.size();
    if (!m_line.endsWith("\r\n"))
        return Line::broken;
    m_line.chop(2);
    if (m_line.contains('\r') || m_line.contains('\0'))
        return Line::broken;
    return Line::whole;
}

void HttpResponseReader::takeStatusLine()
{
    const QByteArray line = std::exchange(m_line, {});
    // "HTTP/1.1 200 OK"; the reason may be empty, and so may the space before it.
    if (line.size() < 12 || !(line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 "))
        || !allDigits(QByteArrayView(line).sliced(9, 3)) || (line.size() > 12 && line[12] != ' ')) {
        fail(State::malformed);
        return;
    }
    m_http11 = line[7] == '1';
    m_status = line.mid(9, 3).toInt();
    // 101 would switch protocols, which no request here asks for.
    if (m_status < 100 || m_status > 599 || m_status == 101) {
        fail(State::malformed);
        return;
    }
    m_fields.clear();
    m_phase = Phase::fields;
}

void HttpResponseReader::takeFieldLine(Fields *into)
{
    const QByteArray line = std::exchange(m_line, {});
    const qsizetype colon = line.indexOf(':');
    // A name of token characters right up to the colon; a line that starts with a blank (the obsolete
    // folding of a long value) has none.
    const QByteArrayView name = QByteArrayView(line).first(std::max<qsizetype>(colon, 0));
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        fail(State::malformed);
        return;
    }
    if (into)
        into->append({name.toByteArray().toLower(), trimmedOfSpacesAndTabs(QByteArrayView(line).sliced(colon + 1)).toByteArray()});
}

void HttpResponseReader::startBody()
{
    bool close = !m_http11;
    for (const QByteArray &option : field("connection").split(','))
        close = close || trimmedOfSpacesAndTabs(option).compare("close", Qt::CaseInsensitive) == 0;
    m_keepAlive = !close;

    if (m_status == 204 || m_status == 304) {
        m_phase = Phase::done;
        m_state = State::complete;
        return;
    }
    const bool chunked = hasField("transfer-encoding");
    const bool sized = hasField("content-length");
    // Both at once is how one answer is smuggled inside another; neither leaves a body that ends with the
    // connection, which cannot be told from one cut short.
    if (chunked == sized) {
        fail(State::malformed);
        return;
    }
    if (chunked) {
        // Other transfer codings are never asked for.
        if (trimmedOfSpacesAndTabs(field("transfer-encoding")).compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(State::malformed);
            return;
        }
        m_phase = Phase::chunkSize;
        return;
    }
    // Repeated lengths must agree, whether in one field or several.
    std::optional<QByteArrayView> length;
    const QList<QByteArray> lengths = field("content-length").split(',');
    for (const QByteArray &value : lengths) {
        QByteArrayView digits = trimmedOfSpacesAndTabs(value);
        if (!allDigits(digits)) {
            fail(State::malformed);
            return;
        }
        while (digits.size() > 1 && digits.front() == '0')
            digits = digits.sliced(1);
        if (length && *length != digits) {
            fail(State::malformed);
            return;
        }
        length = digits;
    }
    // Eighteen digits stay within qint64; more are far beyond any bound.
    if (!length || length->size() > 18 || length->toLongLong() > m_limits.bodyBytes) {
        fail(length ? State::bodyTooLarge : State::malformed);
        return;
    }
    m_remaining = length->toLongLong();
    if (m_remaining == 0) {
        m_phase = Phase::done;
        m_state = State::complete;
        return;
    }
    m_phase = Phase::sizedBody;
}

void HttpResponseReader::takeChunkSize()
{
    const QByteArray line = std::exchange(m_line, {});
    const qint64 room = m_limits.bodyBytes - m_bodySize;
    qint64 size = 0;
    qsizetype digits = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        size = size * 16 + hexValue(line[digits]);
        // Stops before the value could overflow: it never grows past the room left.
        if (size > room) {
            fail(State::bodyTooLarge);
            return;
        }
    }
    // After the size only extensions may follow, each introduced by ';'.
    const QByteArrayView rest = QByteArrayView(line).sliced(digits);
    if (digits == 0 || (!rest.isEmpty() && !trimmedOfSpacesAndTabs(rest).startsWith(';'))) {
        fail(State::malformed);
        return;
    }
    if (size == 0) {
        m_phase = Phase::trailers;
        return;
    }
    m_remaining = size;
    m_phase = Phase::chunkData;
}

QByteArray HttpResponseReader::body() const
{
    if (m_pieces.size() == 1)
        return m_pieces.front();
    QByteArray whole;
    whole.reserve(m_bodySize);
    for (const QByteArray &piece : m_pieces)
        whole += piece;
    return whole;
}

QByteArray HttpResponseReader::takeBody()
{
    if (m_pieces.size() == 1) {
        QByteArray whole = m_pieces.takeFirst();
        dropBody();
        return whole;
    }
    // Each piece goes as soon as it is copied: the body is held about once, not twice.
    QByteArray whole(m_bodySize, Qt::Uninitialized);
    qsizetype at = 0;
    while (!m_pieces.isEmpty()) {
        const QByteArray piece = m_pieces.takeFirst();
        std::copy(piece.cbegin(), piece.cend(), whole.begin() + at);
        at += piece.size();
    }
    dropBody();
    return whole;
}

void HttpResponseReader::appendToBody(QByteArrayView bytes)
{
    // The framing keeps the body within the bound; the room it is held in stays there too. A piece is
    // filled up and never grown, since growing one would hold its old and its new room at once.
    while (!bytes.isEmpty()) {
        if (m_pieces.isEmpty() || m_pieces.back().size() == m_pieces.back().capacity()) {
            // A sized body is known whole; chunks, however small, share pieces of some size.
            const qint64 wanted = std::max<qint64>({m_remaining, bytes.size(), m_phase == Phase::chunkData ? minChunkedPieceBytes : 0});
            const qsizetype room = qsizetype(std::min<qint64>({wanted, maxPieceBytes, m_limits.bodyBytes - m_held}));
            QByteArray piece;
            piece.reserve(std::max<qsizetype>(room, 1));
            m_held += piece.capacity();
            m_mostHeld = std::max(m_mostHeld, m_held);
            m_pieces.append(std::move(piece));
        }
        QByteArray &last = m_pieces.back();
        const qsizetype size = std::min(bytes.size(), last.capacity() - last.size());
        last.append(bytes.first(size));
        bytes = bytes.sliced(size);
        m_bodySize += size;
    }
}

void HttpResponseReader::dropBody()
{
    m_pieces.clear();
    m_bodySize = 0;
    m_held = 0;
}

void HttpResponseReader::fail(State state)
{
    m_state = state;
    m_keepAlive = false;
    // What came of the body is no answer at all.
    dropBody();
}
