/*
 * Feeds byte streams to an event stream parser and compares the events that come out, along with
 * the count of events dropped for their size. The central rule is that the place where a delivery
 * is split must not matter, so the tables are replayed with a cut at each position, and one stream
 * goes in a byte at a time. A reader carries unfinished lines and events from one feed to the
 * next, which is why each replay starts with a new one.
 */
#include "agents/servers/ServerSentEventReader.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace
// below.
void PrintTo(const ServerSentEvent &event, std::ostream *out)
{
    *out << "{type " << event.type.toStdString() << ", data " << event.data.toStdString() << ", id "
         << event.id.toStdString() << "}";
}

namespace {

// The braces follow the order type, data, id. Type and id stay empty, as for an event that names
// neither.
ServerSentEvent data(const QByteArray &text)
{
    return {{}, text, {}};
}

QList<ServerSentEvent> readWhole(ServerSentEventReader &reader, const QByteArray &stream)
{
    return reader.feed(stream);
}

// Every cut into two deliveries gives the same events as one delivery.
void expectSameAtEveryCut(const QByteArray &stream, const QList<ServerSentEvent> &want, const char *name)
{
    // Both bounds are included, so either delivery may be empty. Some cuts fall between the
    // carriage return and line feed of one line end, where the second byte must not count as a
    // blank line.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        ServerSentEventReader reader;
        QList<ServerSentEvent> events = reader.feed(QByteArrayView(stream).first(cut));
        events += reader.feed(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(events, want) << name << " cut at " << cut;
    }
}

} // namespace

TEST(ServerSentEventReader, ReadsEventsWhateverTheLineEndsAndDeliveries)
{
    struct Case {
        const char *name;
        QByteArray stream;
        QList<ServerSentEvent> want;
    };
    // In the mixed case "\r\n" ends the data line and the lone "\n" after it is the blank line
    // that completes the event. In the joined case "data:  1}" loses one of its two spaces, so the
    // text becomes {"a":, a line feed, then " 1}".
    const Case cases[] = {
        {"bare line feeds", "data: {\"a\":1}\n\ndata: {\"b\":2}\n\n", {data("{\"a\":1}"), data("{\"b\":2}")}},
        {"carriage return and line feed", "data: one\r\n\r\ndata: two\r\n\r\n", {data("one"), data("two")}},
        {"lone carriage returns", "data: one\r\rdata: two\r\r", {data("one"), data("two")}},
        {"mixed line ends", "data: one\r\n\ndata: two\n\r\n", {data("one"), data("two")}},
        {"several data lines join with line feeds", "data: {\"a\":\ndata:  1}\n\n", {data("{\"a\":\n 1}")}},
        {"comments are skipped", ": keep-alive\n\n:\ndata: x\n: between\n\n", {data("x")}},
        {"one space after the colon goes, the rest stays", "data:x\n\ndata:  y\n\n", {data("x"), data(" y")}},
        {"a field without a colon has an empty value", "data\n\n", {data("")}},
        {"event type and id", "event: update\nid: 7\ndata: x\n\n", {{"update", "x", "7"}}},
        {"an event without data is not handed over", "event: ping\n\nid: 3\n\n", {}},
        {"unknown fields and retry change nothing", "retry: 10\nfoo: bar\ndata: x\n\n", {data("x")}},
        {"an unfinished event waits for its blank line", "data: done\n\ndata: half", {data("done")}},
    };
    for (const Case &c : cases) {
        ServerSentEventReader reader;
        EXPECT_EQ(readWhole(reader, c.stream), c.want) << c.name;
        expectSameAtEveryCut(c.stream, c.want, c.name);
    }
}

TEST(ServerSentEventReader, AnEventPastItsLimitIsDroppedWholeAndReadingGoesOn)
{
    // Both limits are inclusive: "data: 0123456789" is 16 bytes long with 10 bytes of data and
    // passes. The data lines "012345" and "6789" also hold 10 bytes, but the line feed that joins
    // them makes 11, so that event goes. The last case counts no drop because its event never
    // reaches a blank line.
    struct Case {
        const char *name;
        QByteArray stream;
        QList<ServerSentEvent> want;
        qsizetype dropped;
    };
    // Limits of 16 bytes per line and 10 bytes of data per event.
    const Case cases[] = {
        {"a line just within", "data: 0123456789\n\n", {data("0123456789")}, 0},
        {"a long line drops its event up to the blank line",
         "data: first\ndata: 0123456789abcdef\ndata: more\n\ndata: next\n\n", {data("next")}, 1},
        {"a long comment drops its event too", ": 0123456789abcdefghij\ndata: x\n\ndata: y\n\n", {data("y")}, 1},
        {"data lines that add up past the limit", "data: 012345\ndata: 6789\n\ndata: ok\n\n", {data("ok")}, 1},
        {"a long line that ends the stream's last piece", "data: 0123456789abcdefghijklmnop", {}, 0},
    };
    for (const Case &c : cases) {
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            ServerSentEventReader reader(16, 10);
            QList<ServerSentEvent> events = reader.feed(QByteArrayView(c.stream).first(cut));
            events += reader.feed(QByteArrayView(c.stream).sliced(cut));
            EXPECT_EQ(events, c.want) << c.name << " cut at " << cut;
            // Checked at each cut so that an event whose pieces arrive in two deliveries is
            // counted once, not once per delivery.
            EXPECT_EQ(reader.droppedEvents(), c.dropped) << c.name << " cut at " << cut;
        }
    }
}

TEST(ServerSentEventReader, ByteByByteDeliveryKeepsEveryEvent)
{
    const QByteArray stream = "data: {\"type\":\"a\"}\r\n\r\n: ping\r\ndata: line one\r\ndata: line two\r\n\r\n";
    ServerSentEventReader reader;
    QList<ServerSentEvent> events;
    for (const char byte : stream)
        events += reader.feed(QByteArrayView(&byte, 1));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(events, (QList<ServerSentEvent>{data("{\"type\":\"a\"}"), data("line one\nline two")}));
}
