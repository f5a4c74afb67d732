// The reader of a terminal's output: it reads on its owner's thread while output comes now and
// then, empties the terminal on its own thread while output streams and its owner is busy, and
// hands the output over in order, in batches of bounded size, and then the end.
#include "terminal/PtyReader.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A pipe stands in for the terminal, made large enough to hold a burst that the owner's thread
// reads in one go: that is a stream, whatever the machine's load.
struct PipeTerminal
{
    PipeTerminal()
    {
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        EXPECT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        EXPECT_GE(::fcntl(ends[0], F_SETPIPE_SZ, kCapacity), kCapacity);
    }
    ~PipeTerminal()
    {
        closeWriteEnd();
        ::close(ends[0]);
    }
    bool write(const QByteArray &bytes) const
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t count = ::write(ends[1], bytes.constData() + at, size_t(bytes.size() - at));
            if (count > 0)
                at += count;
            else if (errno != EINTR)
                return false;
        }
        return true;
    }
    void closeWriteEnd()
    {
        if (ends[1] >= 0)
            ::close(std::exchange(ends[1], -1));
    }

    static constexpr int kCapacity = 1024 * 1024;
    int ends[2] = {-1, -1};
};

QByteArray numberedLines(qsizetype size)
{
    QByteArray lines;
    for (int line = 0; lines.size() < size; ++line)
        lines += "output line " + QByteArray::number(line) + "\r\n";
    return lines;
}

TEST(PtyReader, AStreamIsReadWhileItsOwnerIsBusyAndHandedOverInOrderInBoundedBatches)
{
    // More than the pipe holds follows the burst: the writer can only finish while the reader's
    // own thread empties the pipe, since the owner does not take anything meanwhile.
    PipeTerminal terminal;
    const QByteArray sent = numberedLines(3 * 1024 * 1024);
    const QByteArray burst = sent.first(2 * PtyReader::kBatchLimit);
    ASSERT_TRUE(terminal.write(burst));

    QByteArray received;
    bool ended = false;
    bool batchTooLarge = false;
    std::optional<bool> finishedWhileBusy;
    {
        PtyReader reader(terminal.ends[0]);
        std::promise<void> written;
        std::future<void> done = written.get_future();
        std::thread writer;
        QObject::connect(&reader, &PtyReader::readyRead, &reader, [&] {
            // The owner stays busy from the moment the output turns out to be a stream, with
            // output still to take.
            if (!finishedWhileBusy && reader.isStreaming()) {
                finishedWhileBusy = done.wait_for(30s) == std::future_status::ready;
            }
            const PtyReader::Batch batch = reader.take();
            batchTooLarge = batchTooLarge || batch.bytes.size() > PtyReader::kBatchLimit;
            received += batch.bytes;
            ended = ended || batch.ended;
        });
        reader.start();
        writer = std::thread([&] {
            terminal.write(sent.sliced(burst.size()));
            terminal.closeWriteEnd();
            written.set_value();
        });
        EXPECT_TRUE(eventually([&] { return ended; }));
        writer.join();
    }
    EXPECT_EQ(finishedWhileBusy, std::optional<bool>(true)) << "the writer was held back while the owner was busy";
    EXPECT_FALSE(batchTooLarge);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the output arrived out of order";
}

// After input, the answer comes behind all that the reader took from the terminal before it: the
// reader then holds little while its owner is busy, and hands it over in small batches.
TEST(PtyReader, WhileTypingLittleIsReadAheadOfTheOwner)
{
    PipeTerminal terminal;
    const QByteArray sent = numberedLines(3 * 1024 * 1024);
    std::atomic<qsizetype> written = 0;
    QByteArray received;
    bool ended = false;
    qsizetype largestBatch = 0;
    std::optional<qsizetype> readAheadWhileBusy;
    {
        PtyReader reader(terminal.ends[0]);
        QObject::connect(&reader, &PtyReader::readyRead, &reader, [&] {
            // The owner stays busy once the output turns out to be a stream, until the terminal
            // is full: all that the writer wrote beyond it is what the reader holds.
            if (!readAheadWhileBusy && reader.isStreaming()) {
                const auto limit = std::chrono::steady_clock::now() + eventLimit;
                int inPipe = 0;
                while (std::chrono::steady_clock::now() < limit
                       && (::ioctl(terminal.ends[0], FIONREAD, &inPipe) != 0 || inPipe < PipeTerminal::kCapacity))
                    std::this_thread::sleep_for(1ms);
                readAheadWhileBusy = written - inPipe;
            }
            // A person typing all along.
            reader.inputSent();
            const PtyReader::Batch batch = reader.take();
            largestBatch = std::max(largestBatch, batch.bytes.size());
            received += batch.bytes;
            ended = ended || batch.ended;
        });
        reader.inputSent();
        reader.start();
        std::thread writer([&] {
            constexpr qsizetype kPiece = 4096;
            for (qsizetype at = 0; at < sent.size(); at += kPiece) {
                if (!terminal.write(sent.sliced(at, std::min(kPiece, sent.size() - at))))
                    break;
                written += std::min(kPiece, sent.size() - at);
            }
            terminal.closeWriteEnd();
        });
        EXPECT_TRUE(eventually([&] { return ended; }));
        writer.join();
    }
    ASSERT_TRUE(readAheadWhileBusy.has_value());
    // What is pending, and one read on its way in.
    EXPECT_LE(*readAheadWhileBusy, 2 * PtyReader::kTypingPendingLimit);
    EXPECT_LE(largestBatch, PtyReader::kTypingBatchLimit);
    EXPECT_TRUE(received == sent) << "the output arrived out of order";
}

TEST(PtyReader, ReadsOnItsOwnersThreadUntilOutputStreamsAndAgainOnceTheStreamStops)
{
    PipeTerminal terminal;
    const QString threads = QStringLiteral("/proc/self/task");
    const qsizetype threadsBefore = QDir(threads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    QByteArray received;
    std::vector<bool> streamingAtBatch;
    PtyReader reader(terminal.ends[0]);
    QObject::connect(&reader, &PtyReader::readyRead, &reader, [&] {
        streamingAtBatch.push_back(reader.isStreaming());
        received += reader.take().bytes;
    });
    reader.start();

    // Now and then a few bytes, as an echo: no thread of the reader's own reads them.
    ASSERT_TRUE(terminal.write("$ a"));
    ASSERT_TRUE(eventually([&] { return received == "$ a"; }));
    // At most: a thread that an earlier test joined may still be listed before.
    EXPECT_LE(QDir(threads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), threadsBefore);
    EXPECT_EQ(streamingAtBatch, std::vector<bool>{false});

    // A burst is a stream: the reader's thread takes over, and hands the reading back once it stops.
    const QByteArray burst = numberedLines(2 * PtyReader::kBatchLimit);
    ASSERT_TRUE(terminal.write(burst));
    ASSERT_TRUE(eventually([&] { return received.size() == 3 + burst.size(); }));
    EXPECT_TRUE(std::find(streamingAtBatch.begin(), streamingAtBatch.end(), true) != streamingAtBatch.end());
    ASSERT_TRUE(eventually([&] { return !reader.isStreaming(); }));

    streamingAtBatch.clear();
    ASSERT_TRUE(terminal.write("b"));
    ASSERT_TRUE(eventually([&] { return received.endsWith("b"); }));
    EXPECT_EQ(streamingAtBatch, std::vector<bool>{false});
    EXPECT_TRUE(received == "$ a" + burst + "b") << "the output arrived out of order";
}

TEST(PtyReader, GoesAtOnceWhileNothingComes)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    bool announced = false;
    {
        PtyReader reader(pipeEnds[0]);
        QObject::connect(&reader, &PtyReader::readyRead, &reader, [&] { announced = true; });
        reader.start();
        QCoreApplication::processEvents();
    }
    // Destroyed while waiting for output that never came; the terminal is still open.
    EXPECT_FALSE(announced);
    EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
