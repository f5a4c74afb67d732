// Bounded keeping of a child's output: the tail of a stream and its whole lines.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <limits>

// What a run kept of one output stream.
struct CapturedOutput {
    QByteArray bytes;
    // Earlier bytes were dropped to stay within the limit.
    bool cut = false;

    bool operator==(const CapturedOutput &) const = default;
};

// Keeps the last `limit` bytes of a stream. Trimming waits until twice the limit has piled up, so
// each byte is moved at most once more. A device's bytes are read straight into room reserved ahead
// of them, doubling as the stream grows: no piece is read first and copied again, and a large buffer
// grows where it lies (the allocator remaps its pages), so a diff of 45 MB is copied once.
class TailBuffer
{
public:
    static constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();

    explicit TailBuffer(qsizetype limit) : m_limit(limit) {}

    void append(QByteArrayView data);
    // Reads everything `device` has ready on its current read channel.
    void readAvailable(QIODevice &device);
    CapturedOutput take();

private:
    void trimTo(qsizetype size);

    qsizetype m_limit;
    QByteArray m_bytes;
    bool m_cut = false;
};

// Cuts a stream into runs of whole lines. A line longer than `longestLine` is
// handed on unfinished rather than held without bound.
class LineSplitter
{
public:
    explicit LineSplitter(qsizetype longestLine) : m_longestLine(longestLine) {}

    // The whole lines that `data` completes, each with its line feed; empty when none.
    QByteArray take(QByteArrayView data);
    // Whatever is left after the last line feed.
    QByteArray rest();

private:
    qsizetype m_longestLine;
    QByteArray m_pending;
};
