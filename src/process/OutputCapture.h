// Bounded keeping of a child's output: the tail of a stream and its whole lines.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <limits>

// Appends everything `device` has ready on its current read channel to `bytes`, read straight into
// room reserved ahead of it, doubling as the stream grows: no piece is read first and copied again,
// and a large array grows where it lies (the allocator remaps its pages).
void readAvailableInto(QByteArray &bytes, QIODevice &device);

// The read end of the pipe a child writes its standard output to, owned and closed by it. A reader
// reads it straight into its own memory: nothing reads the bytes first into a buffer of its own.
class OutputPipe
{
public:
    explicit OutputPipe(int descriptor) : m_descriptor(descriptor) {}
    OutputPipe(const OutputPipe &) = delete;
    OutputPipe &operator=(const OutputPipe &) = delete;
    ~OutputPipe();

    // Reads what has arrived, up to `size` bytes, without waiting; 0 when nothing has.
    qsizetype read(char *into, qsizetype size);
    // The child's end is closed and everything written to it has been read.
    bool atEnd() const { return m_atEnd; }
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
    bool m_atEnd = false;
};

// Appends everything that has arrived in `pipe` to `bytes`, read into room reserved ahead of it as
// readAvailableInto(QByteArray &, QIODevice &) does.
void readAvailableInto(QByteArray &bytes, OutputPipe &pipe);

// Takes a child's standard output as it comes, in place of the copy a run's result would keep.
class OutputReader
{
public:
    virtual ~OutputReader() = default;
    // Reads what has arrived in the pipe of standard output.
    virtual void readAvailable(OutputPipe &pipe) = 0;
    // No more output comes: the child ended, was stopped or never started.
    virtual void endOfOutput() = 0;
};

// What a run kept of one output stream.
struct CapturedOutput {
    QByteArray bytes;
    // Earlier bytes were dropped to stay within the limit.
    bool cut = false;

    bool operator==(const CapturedOutput &) const = default;
};

// Keeps the last `limit` bytes of a stream. Trimming waits until twice the limit has piled up, so
// each byte is moved at most once more. A device's bytes are read as readAvailableInto reads them,
// so a diff of 45 MB is copied once.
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
