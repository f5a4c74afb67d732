/*
 * Feeds byte pieces to TailBuffer and LineSplitter and compares what comes out, without starting a
 * child process. A TailBuffer is filled by append or readAvailable and emptied by take, which
 * gives the kept bytes together with a flag that says whether earlier ones were lost. A
 * LineSplitter hands back whole lines from take as pieces arrive, and what is left without a line
 * feed comes from rest at the end.
 */
#include "process/OutputCapture.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QList>

#include <algorithm>

#include <gtest/gtest.h>

TEST(TailBuffer, KeepsTheLastBytesAndSaysWhenItCut)
{
    struct Case {
        const char *name;
        qsizetype limit;
        QList<QByteArray> pieces;
        CapturedOutput want;
    };
    // The flag tells of lost bytes, not of a full buffer: with limit 4, "ab" and "cd" fill it
    // uncut, while "x" before "abcd" is pushed out and counts as cut although the last piece fits
    // exactly.
    const Case cases[] = {
        {"nothing", 4, {}, {"", false}},
        {"exactly the limit", 4, {"ab", "cd"}, {"abcd", false}},
        {"one byte over", 4, {"ab", "cde"}, {"bcde", true}},
        {"one piece over the limit", 4, {"abcdef"}, {"cdef", true}},
        {"a piece of the limit after others", 4, {"x", "abcd"}, {"abcd", true}},
        {"many small pieces", 3, {"a", "b", "c", "d", "e", "f", "g", "h"}, {"fgh", true}},
        {"unlimited", TailBuffer::unlimited, {"abc", "def"}, {"abcdef", false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TailBuffer buffer(c.limit);
        for (const QByteArray &piece : c.pieces)
            buffer.append(piece);
        EXPECT_EQ(buffer.take(), c.want);
    }
}

// A long stream, appended in pieces or read from a device, keeps exactly its last bytes.
TEST(TailBuffer, KeepsTheExactTailOfALongStream)
{
    // 3,000 numbered lines of 1,000 bytes each make 3,000,000 bytes. Pieces of 777 bytes do not
    // line up with the lines, and after 3,861 of them 3 bytes are left for the last one.
    QByteArray stream;
    for (int i = 0; i < 3000; ++i)
        stream += QByteArray::number(i).rightJustified(999, '.') + '\n';
    for (const qsizetype limit : {qsizetype(30'001), qsizetype(1'000'000), TailBuffer::unlimited}) {
        SCOPED_TRACE(limit);
        TailBuffer appended(limit);
        for (qsizetype at = 0; at < stream.size(); at += 777)
            appended.append(QByteArrayView(stream).sliced(at, std::min<qsizetype>(777, stream.size() - at)));
        TailBuffer read(limit);
        QBuffer device(&stream);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        read.readAvailable(device);
        for (TailBuffer *buffer : {&appended, &read}) {
            const CapturedOutput output = buffer->take();
            EXPECT_EQ(output.bytes, stream.right(std::min(limit, stream.size())));
            EXPECT_EQ(output.cut, limit < stream.size());
            EXPECT_EQ(output.bytes.capacity(), output.bytes.size());
        }
    }
}

// A whole output is kept as long as what was made of it (a review keeps its diff): the room that
// growing by appending left must not be kept with it.
TEST(TailBuffer, HandsOverNoMoreRoomThanTheBytesTake)
{
    TailBuffer buffer(TailBuffer::unlimited);
    const QByteArray piece(1000, 'x');
    for (int i = 0; i < 1025; ++i)
        buffer.append(piece);
    const CapturedOutput output = buffer.take();
    EXPECT_EQ(output.bytes.size(), 1'025'000);
    EXPECT_EQ(output.bytes.capacity(), output.bytes.size());
}

TEST(LineSplitter, HandsOnWholeLinesAndTheRestAtTheEnd)
{
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        QList<QByteArray> wantLines;
        QByteArray wantRest;
    };
    // take answers once per piece, with an empty array when no line is complete: "ab" gives "",
    // then "c\nd" gives "abc\n" and "d" stays behind. With limit 8, ten bytes without a line feed
    // go out whole at once instead of being held.
    const Case cases[] = {
        {"lines in one piece", {"a\nb\n"}, {"a\nb\n"}, ""},
        {"a line across pieces", {"ab", "c\nd"}, {"", "abc\n"}, "d"},
        {"no line feed at all", {"abc"}, {""}, "abc"},
        {"a multi-byte character across pieces", {"caf\xc3", "\xa9\n"}, {"", "caf\xc3\xa9\n"}, ""},
        {"a line longer than allowed goes on unfinished", {"0123456789", "ab\n"}, {"0123456789", "ab\n"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineSplitter splitter(8);
        QList<QByteArray> lines;
        for (const QByteArray &piece : c.pieces)
            lines.append(splitter.take(piece));
        EXPECT_EQ(lines, c.wantLines);
        EXPECT_EQ(splitter.rest(), c.wantRest);
    }
}
