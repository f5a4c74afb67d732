// The reader of a terminal's output: it empties the terminal on its own thread while its owner is
// busy, and hands the output over in order, in batches of bounded size, and then the end.
#include "terminal/PtyReader.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST(PtyReader, ReadsWhileItsOwnerIsBusyAndHandsOverInOrderInBoundedBatches)
{
    // A pipe stands in for the terminal: it holds far less than is written, so the writer can only
    // finish while the reader empties it.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
    QByteArray sent;
    for (int line = 0; sent.size() < 3 * PtyReader::kBatchLimit + 1000; ++line)
        sent += "output line " + QByteArray::number(line) + "\r\n";

    QByteArray received;
    bool ended = false;
    bool batchTooLarge = false;
    {
        PtyReader reader(pipeEnds[0]);
        QObject::connect(&reader, &PtyReader::readyRead, &reader, [&] {
            const PtyReader::Batch batch = reader.take();
            batchTooLarge = batchTooLarge || batch.bytes.size() > PtyReader::kBatchLimit;
            received += batch.bytes;
            ended = ended || batch.ended;
        });
        reader.start();

        std::promise<void> written;
        std::future<void> done = written.get_future();
        std::thread writer([&] {
            for (qsizetype at = 0; at < sent.size();) {
                const ssize_t count = ::write(pipeEnds[1], sent.constData() + at, size_t(sent.size() - at));
                if (count > 0)
                    at += count;
                else if (errno != EINTR)
                    break;
            }
            ::close(pipeEnds[1]);
            written.set_value();
        });
        // The event loop does not run meanwhile: only the reader's own thread empties the pipe.
        const bool finished = done.wait_for(30s) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the writer was held back while the owner was busy";
        if (!finished)
            ::close(pipeEnds[0]); // ends the writer with EPIPE, so the thread can be joined
        writer.join();
        if (finished) {
            EXPECT_TRUE(eventually([&] { return ended; }));
        }
    }
    ::close(pipeEnds[0]);
    EXPECT_FALSE(batchTooLarge);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the output arrived out of order";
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
