/*
 * Writes through real kernel pipes and checks how a write ends: delivered in full although the
 * pipe fills up, refused once the reader is gone, or failed by a close or a timeout. The fixture
 * opens a pipe per test and closes only the read end, because the write end is handed to a
 * PipeWriter. Tests that need a write still pending start it as a coroutine and then turn the
 * event loop through eventually.
 */
#include "agents/servers/PipeWriter.h"

#include "support/Eventually.h"
#include "support/RunTask.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class PipeWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    void TearDown() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    void closeReader()
    {
        ::close(readEnd);
        // Tells TearDown that this end is already closed; closing the same number twice could hit
        // a descriptor opened in between.
        readEnd = -1;
    }

    // Reads what is in the pipe now, without waiting for more.
    QByteArray drain()
    {
        ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
        QByteArray got;
        char buffer[65536];
        // An empty pipe gives -1 here and a closed one gives 0. Both end the loop, so an empty
        // result does not say which it was.
        for (ssize_t n = 0; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, n);
        return got;
    }

    int readEnd = -1;
    int writeEnd = -1;
};

TEST_F(PipeWriterTest, WriteMoreThanThePipeHoldsWhileTheEventLoopKeepsTurning)
{
    PipeWriter writer(writeEnd, 60s);
    const QByteArray brief(1024 * 1024, 'b');
    bool written = false;
    std::optional<std::expected<void, QString>> result;
    // Kept in a named variable because the coroutine still reads the lambda's captures after it
    // resumes; a temporary lambda would be gone by then.
    auto write = [&]() -> QCoro::Task<> {
        result = co_await writer.write(brief);
        co_await writer.write("\n");
        written = true;
    };
    write();
    // The pipe is full and nobody reads: the write waits without holding the thread.
    EXPECT_FALSE(result.has_value());

    QByteArray received;
    ASSERT_TRUE(eventually([&] {
        received += drain();
        return written;
    }));
    received += drain();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(received, brief + "\n");
}

TEST_F(PipeWriterTest, ReportAReaderThatWentAwayInsteadOfDying)
{
    PipeWriter writer(writeEnd, 60s);
    closeReader();
    const std::expected<void, QString> first = runTask(writer.write("{\"type\":\"user\"}\n"));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), "Claude Code is no longer reading its input; it may have exited.");
    // Every later write fails the same way rather than writing into a broken pipe again.
    EXPECT_EQ(runTask(writer.write("more")), first);
}

TEST_F(PipeWriterTest, FailWritesStillWaitingWhenClosedOrLeftUnread)
{
    const QByteArray brief(1024 * 1024, 'b');
    {
        PipeWriter writer(writeEnd, 60s);
        std::optional<std::expected<void, QString>> result;
        auto write = [&]() -> QCoro::Task<> { result = co_await writer.write(brief); };
        write();
        ASSERT_FALSE(result.has_value());
        writer.close();
        ASSERT_TRUE(eventually([&] { return result.has_value(); }));
        EXPECT_EQ(*result, std::unexpected(QStringLiteral("Claude Code is not running.")));
    }
    // The first writer took the fixture's write end, so the timeout needs a pipe of its own. Its
    // read end stays open until the write has returned, or the error would be that of a lost
    // reader.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    PipeWriter unread(ends[1], 50ms);
    const std::expected<void, QString> result = runTask(unread.write(brief));
    ::close(ends[0]);
    EXPECT_EQ(result, std::unexpected(QStringLiteral("Claude Code stopped reading its input, so the message was not sent.")));
}

} // namespace
