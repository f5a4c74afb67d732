/*
 * Splits a byte stream into lines and the lines into events, keeping the unfinished line and event
 * between calls. feed() finds the line ends and passes each whole line to takeLine(), which fills
 * the current event; a blank line makes dispatch() hand it over. Text past a limit goes to
 * dropEvent(), which discards the event so far and ignores its remaining lines until dispatch()
 * resets the state.
 */
#include "agents/servers/ServerSentEventReader.h"

#include <algorithm>
#include <cstring>

ServerSentEventReader::ServerSentEventReader(qsizetype lineLimit, qsizetype eventLimit)
    : m_lineLimit(lineLimit)
    , m_eventLimit(eventLimit)
{
}

QList<ServerSentEvent> ServerSentEventReader::feed(QByteArrayView bytes)
{
    QList<ServerSentEvent> events;
    qsizetype start = 0;
    // An empty piece leaves the flag set, because the line feed that completes the pair may still
    // come.
    if (m_afterCarriageReturn && !bytes.isEmpty()) {
        m_afterCarriageReturn = false;
        if (bytes.front() == '\n')
            start = 1;
    }
    // The next of each line end, found once with memchr and kept until passed.
    qsizetype nextLineFeed = -1;
    qsizetype nextCarriageReturn = -1;
    // Gives the size of the piece when the byte is absent, a position that is never passed. A
    // stream without carriage returns is thus searched for them once per piece, not once per line.
    const auto find = [&bytes](char wanted, qsizetype from) {
        const void *found = std::memchr(bytes.data() + from, wanted, size_t(bytes.size() - from));
        return found ? qsizetype(static_cast<const char *>(found) - bytes.data()) : bytes.size();
    };
    while (start < bytes.size()) {
        if (nextLineFeed < start)
            nextLineFeed = find('\n', start);
        if (nextCarriageReturn < start)
            nextCarriageReturn = find('\r', start);
        const QByteArrayView rest = bytes.sliced(start);
        // For "data: a\n\nda" the rounds give "data: a", then an empty line that dispatches, then
        // "da", which has no line end and is kept in m_line.
        const qsizetype end = std::min(nextLineFeed, nextCarriageReturn) - start;
        const QByteArrayView piece = rest.first(end);
        if (end == rest.size()) {
            // The line goes on in a later piece.
            if (!m_skippingLine) {
                if (m_line.size() + piece.size() > m_lineLimit) {
                    m_line.clear();
                    m_skippingLine = true;
                } else {
                    m_line.append(piece);
                }
            }
            break;
        }
        const bool carriageReturn = rest[end] == '\r';
        start += end + 1;
        if (carriageReturn) {
            if (start < bytes.size()) {
                if (bytes[start] == '\n')
                    ++start;
            } else {
                m_afterCarriageReturn = true;
            }
        }
        // The end of an overlong line has come. Its field was never looked at, so the event is
        // dropped whatever the line held, even a comment.
        if (m_skippingLine) {
            m_skippingLine = false;
            dropEvent();
            continue;
        }
        if (m_line.isEmpty()) {
            if (piece.size() > m_lineLimit) {
                dropEvent();
                continue;
            }
            // A line that lies whole within this piece is parsed in place, without a copy into
            // m_line.
            takeLine(piece, events);
        } else {
            if (m_line.size() + piece.size() > m_lineLimit) {
                m_line.clear();
                dropEvent();
                continue;
            }
            m_line.append(piece);
            takeLine(m_line, events);
            m_line.clear();
        }
    }
    return events;
}

void ServerSentEventReader::takeLine(QByteArrayView line, QList<ServerSentEvent> &events)
{
    // Tested before the skipping flag, since the blank line is what ends a dropped event.
    if (line.isEmpty()) {
        dispatch(events);
        return;
    }
    if (m_skippingEvent || line.front() == ':')
        return;
    // A line without a colon is a field name with an empty value, so a lone "data" still counts as
    // data. Just one space after the colon is removed: "data:  x" gives " x".
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);

    if (field == "data") {
        // Counts the joining line feed too: with a limit of 5 and "abc" held, "x" makes 3 + 1 + 1
        // = 5 and fits, while "xy" makes 6 and drops the event.
        const qsizetype grown = m_event.data.size() + (m_hasData ? 1 : 0) + value.size();
        if (grown > m_eventLimit) {
            dropEvent();
            return;
        }
        if (m_hasData)
            m_event.data.append('\n');
        m_event.data.append(value);
        m_hasData = true;
    } else if (field == "event") {
        m_event.type = value.toByteArray();
    } else if (field == "id") {
        // An id with a NUL is ignored, as browsers do.
        if (!value.contains('\0'))
            m_event.id = value.toByteArray();
    }
    // "retry" and unknown fields mean nothing to a reader that never reconnects.
}

void ServerSentEventReader::dispatch(QList<ServerSentEvent> &events)
{
    // An event that had no data line is discarded, and its type and id do not carry over to the
    // next one.
    if (!m_skippingEvent && m_hasData)
        events.append(std::move(m_event));
    m_event = {};
    m_hasData = false;
    m_skippingEvent = false;
}

void ServerSentEventReader::dropEvent()
{
    // Several overlong lines in one event count as one drop.
    if (!m_skippingEvent)
        ++m_droppedEvents;
    m_skippingEvent = true;
    m_event = {};
    m_hasData = false;
}
