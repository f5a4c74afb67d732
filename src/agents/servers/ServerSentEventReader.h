// Reads a text/event-stream body as it arrives, in pieces of any size, into whole events.
//
// Lines end in a line feed, a carriage return and line feed, or a lone carriage return; a line
// starting with ":" is a comment; "data" lines of one event are joined with line feeds, and a
// blank line hands the event over. A line or an event past its limit is dropped whole, up to the
// next blank line, so a misbehaving server costs a bounded amount of memory and never a
// half-read event.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

struct ServerSentEvent {
    // The "event" field; empty for the default "message".
    QByteArray type;
    QByteArray data;
    QByteArray id;

    bool operator==(const ServerSentEvent &) const = default;
};

class ServerSentEventReader
{
public:
    // Generous enough for an agent's tool output carried in one event.
    static constexpr qsizetype defaultLimit = 32 * 1024 * 1024;

    explicit ServerSentEventReader(qsizetype lineLimit = defaultLimit, qsizetype eventLimit = defaultLimit);

    // The events that `bytes` completes, in order.
    QList<ServerSentEvent> feed(QByteArrayView bytes);
    // How many events were dropped for their size so far.
    qsizetype droppedEvents() const { return m_droppedEvents; }

private:
    void takeLine(QByteArrayView line, QList<ServerSentEvent> &events);
    void dispatch(QList<ServerSentEvent> &events);
    void dropEvent();

    qsizetype m_lineLimit;
    qsizetype m_eventLimit;
    QByteArray m_line;
    // A carriage return ended the last line; a line feed right after it belongs to it.
    bool m_afterCarriageReturn = false;
    // The line being read is past its limit: its bytes are skipped up to its end.
    bool m_skippingLine = false;
    // The event being read is past a limit: its lines are skipped up to the blank line.
    bool m_skippingEvent = false;
    bool m_hasData = false;
    ServerSentEvent m_event;
    qsizetype m_droppedEvents = 0;
};
