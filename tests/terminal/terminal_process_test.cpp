#include "terminal/PtyReader.h"
#include "support/Eventually.h"
#include "terminal/TerminalProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto kNoKillWhileTheTestRuns = std::chrono::milliseconds(std::chrono::hours(1));

TerminalProcess::Launch shellLaunch(const QString &command)
{
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    return {"/bin/sh", {"sh", "-c", command}, {{"PATH", "/usr/bin:/bin"}}, {}, size};
}

// A program on a terminal, with everything it writes and how it ended. Waits run the event loop
// itself, as the application does, and end on the output or exit that completes them.
struct TerminalRun
{
    explicit TerminalRun(TerminalProcess::Launch launch)
    {
        auto started = TerminalProcess::start(
            std::move(launch),
            [this](const QByteArray &bytes) {
                EXPECT_FALSE(exited) << "output after the exit";
                output += bytes;
                if (onOutput)
                    onOutput();
                wake();
            },
            [this](std::optional<int> code) {
                EXPECT_FALSE(exited) << "exit reported twice";
                exited = true;
                status = code;
                wake();
            });
        if (!started)
            ADD_FAILURE() << started.error().message.toStdString();
        else
            process = std::move(*started);
    }

    explicit TerminalRun(const QString &command)
        : TerminalRun(shellLaunch(command))
    {
    }

    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        m_done = [&] {
            if (done())
                loop.quit();
        };
        deadline.start(timeout);
        loop.exec();
        m_done = nullptr;
        return done();
    }

    bool waitForExit(std::chrono::milliseconds timeout = eventLimit)
    {
        return waitUntil([this] { return exited; }, timeout);
    }

    bool waitForOutput(const QByteArray &text, std::chrono::milliseconds timeout = eventLimit)
    {
        const bool found = waitUntil([&] { return output.contains(text); }, timeout);
        if (!found)
            ADD_FAILURE() << "no " << text.constData() << " in " << output.constData();
        return found;
    }

    // The number the program printed after `label` and a space, at the end of a line.
    pid_t waitForNumber(const QString &label)
    {
        const QRegularExpression line(QStringLiteral("%1 (\\d+)\\r\\n").arg(label));
        QRegularExpressionMatch match;
        if (!waitUntil([&] { return (match = line.match(QString::fromUtf8(output))).hasMatch(); }, eventLimit))
            ADD_FAILURE() << "no " << label.toStdString() << " number in " << output.constData();
        return match.captured(1).toInt();
    }

    std::unique_ptr<TerminalProcess> process;
    std::function<void()> onOutput;
    QByteArray output;
    bool exited = false;
    std::optional<int> status;

private:
    void wake()
    {
        if (m_done)
            m_done();
    }

    std::function<void()> m_done;
};

// Reaped by us: the id is free again.
bool waitUntilReaped(pid_t pid)
{
    return eventually([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; });
}

// Dead, even when whoever inherited it has not reaped it yet.
bool waitUntilDead(pid_t pid)
{
    return eventually([pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray fields = stat.readAll();
            return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
        });
}

qsizetype entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

TEST(TerminalProcess, DeliversAllOutputInOrderBeforeTheExitCode)
{
    TerminalRun run(QStringLiteral("seq 1 20000; exit 7"));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, 7);
    QByteArray expected;
    for (int i = 1; i <= 20000; ++i)
        expected += QByteArray::number(i) + "\r\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_FALSE(run.process->isRunning());
}

TEST(TerminalProcess, FailuresBeforeTheProgramRunsAreReportedOnTheTerminal)
{
    struct Case
    {
        QString executable;
        QString directory;
        int status;
        QByteArray message;
    };
    const Case cases[] = {
        {"/bin/sh", "/nonexistent", 126, "Mirelo cannot open the folder of this terminal.\r\r\n"},
        {"/nonexistent/agent", {}, 127, "Mirelo cannot start the program of this terminal.\r\r\n"},
    };
    for (const Case &expected : cases) {
        TerminalRun run({expected.executable, {"program"}, {}, expected.directory, {}});
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.status, expected.status);
        EXPECT_EQ(run.output, expected.message);
    }
}

TEST(TerminalProcess, SignalledChildHasNoExitCode)
{
    TerminalRun run(QStringLiteral("kill -KILL $$"));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, std::nullopt);
}

TEST(TerminalProcess, TerminateAsksTheChildToStop)
{
    struct Case
    {
        const char *name;
        QString command;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"killed by SIGTERM", QStringLiteral("echo ready; exec sleep 300"), std::nullopt},
        // `wait` returns as soon as a trapped signal arrives.
        {"stops on its own", QStringLiteral("trap 'exit 9' TERM; sleep 300 & echo ready; wait"), 9},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.name);
        TerminalProcess::Launch launch = shellLaunch(expected.command);
        launch.stopGrace = kNoKillWhileTheTestRuns;
        TerminalRun run(launch);
        ASSERT_TRUE(run.waitForOutput("ready"));
        run.process->terminate();
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.status, expected.status);
    }
}

TEST(TerminalProcess, ChildIgnoringTerminateIsKilledAfterTheStopGrace)
{
    TerminalProcess::Launch launch = shellLaunch(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 1; done"));
    launch.stopGrace = 50ms;
    TerminalRun run(launch);
    ASSERT_TRUE(run.waitForOutput("ready"));
    run.process->terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, std::nullopt);
    run.process->terminate(); // after the exit: nothing is sent, nothing breaks
}

TEST(TerminalProcess, ClosingAnInteractiveShellEndsItsJobsAndLeavesNothingOpen)
{
    const QString threads = QStringLiteral("/proc/self/task");
    const QString descriptors = QStringLiteral("/proc/self/fd");
    const qsizetype threadsBefore = entriesOf(threads);
    const qsizetype descriptorsBefore = entriesOf(descriptors);
    {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 80;
        TerminalRun run({"/bin/bash",
                         {"bash", "--norc", "--noprofile", "-i"},
                         {{"PATH", "/usr/bin:/bin"}, {"PS1", "$ "}, {"HISTFILE", ""}},
                         {},
                         size,
                         kNoKillWhileTheTestRuns});
        ASSERT_TRUE(run.process);
        // A background job, then a foreground one; the shell gives each a process group.
        run.process->write("sleep 300 & echo \"job $!\"\n");
        const pid_t job = run.waitForNumber(QStringLiteral("job"));
        run.process->write("sh -c 'echo \"foreground $$\"; exec sleep 301'\n");
        const pid_t foreground = run.waitForNumber(QStringLiteral("foreground"));
        ASSERT_GT(job, 0);
        ASSERT_GT(foreground, 0);
        const pid_t shell = run.process->pid();

        run.process.reset();

        EXPECT_TRUE(waitUntilReaped(shell));
        EXPECT_TRUE(waitUntilDead(job));
        EXPECT_TRUE(waitUntilDead(foreground));
        EXPECT_FALSE(run.exited) << "nobody listens after the close";
    }
    // A joined thread may still be listed for a moment: the kernel wakes the join before it has
    // released the thread. At most: an idle pool thread of Qt's may have ended meanwhile.
    EXPECT_TRUE(eventually([&] { return entriesOf(threads) <= threadsBefore; }))
        << entriesOf(threads) << " threads, " << threadsBefore << " before";
    EXPECT_LE(entriesOf(descriptors), descriptorsBefore);
}

TEST(TerminalProcess, ClosingStopsTheChildWhetherOrNotItHeedsTheHangup)
{
    struct Case
    {
        const char *name;
        QString command;
        std::chrono::milliseconds stopGrace;
    };
    const Case cases[] = {
        {"heeds it", QStringLiteral("echo ready; exec sleep 300"), kNoKillWhileTheTestRuns},
        {"ignores it", QStringLiteral("trap '' HUP TERM; echo ready; while :; do sleep 1; done"), 50ms},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.name);
        TerminalProcess::Launch launch = shellLaunch(expected.command);
        launch.stopGrace = expected.stopGrace;
        TerminalRun run(launch);
        ASSERT_TRUE(run.waitForOutput("ready"));
        const pid_t pid = run.process->pid();
        run.process.reset();
        EXPECT_TRUE(waitUntilReaped(pid));
    }
}

TEST(TerminalProcess, WritesReachTheChildAndResizesChangeItsWindow)
{
    TerminalRun run(QStringLiteral("read line; echo \"got $line\"; read again; stty size"));
    run.process->write("hello\n");
    ASSERT_TRUE(run.waitForOutput("got hello"));
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 132;
    run.process->resize(size);
    run.process->write("\n");
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(run.output.endsWith("50 132\r\n")) << run.output.constData();
    run.process->write("dropped after the end\n");
    run.process->resize(size);
}

TEST(TerminalProcess, WritesLargerThanTheTerminalTakesWaitForTheChild)
{
    // The child echoes everything back, so it stops reading while its own output is not read:
    // a write that blocked the main thread would never finish.
    TerminalRun run(QStringLiteral("stty raw -echo; echo ready; exec cat"));
    ASSERT_TRUE(run.waitForOutput("ready\n"));
    run.output.clear();
    QByteArray sent;
    for (int line = 0; sent.size() < 2 * 1024 * 1024; ++line)
        sent += QByteArray::number(line).rightJustified(9, '0') + " of the lines sent to the child\n";
    for (qsizetype at = 0; at < sent.size(); at += 100000)
        run.process->write(sent.mid(at, 100000));
    ASSERT_TRUE(run.waitUntil([&] { return run.output.size() >= sent.size(); }, eventLimit));
    EXPECT_TRUE(run.output == sent);
}

TEST(TerminalProcess, TerminalVariablesReplaceThoseOfTheBase)
{
    TerminalProcess::Launch launch = shellLaunch(QStringLiteral("echo \"$TERM $COLORTERM $KEPT\""));
    launch.environment = {{"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}, {"COLORTERM", "no"}, {"KEPT", "yes"}};
    TerminalRun run(launch);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.output, "xterm-256color truecolor yes\r\n");
}

TEST(TerminalProcess, ExitIsReportedWhileABackgroundJobStillHoldsTheTerminal)
{
    // The job ignores the hangup the kernel sends when the shell leaves, and keeps the terminal.
    TerminalRun run(QStringLiteral("trap '' HUP; sleep 300 & echo \"job $!\"; exit 3"));
    const pid_t job = run.waitForNumber(QStringLiteral("job"));
    ASSERT_GT(job, 0);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(::kill(job, 0), 0) << "the job still runs";
    ::kill(job, SIGKILL);
}

TEST(TerminalProcess, LongOutputArrivesWholeAndInOrderWhileTheMainThreadLags)
{
    // About 23 MB of numbered lines; the receiver stalls now and then, as a busy window does,
    // and the terminal holds the child back meanwhile.
    TerminalRun run(QStringLiteral("seq 1 3000000"));
    int chunks = 0;
    run.onOutput = [&chunks] {
        if (++chunks % 64 == 0)
            std::this_thread::sleep_for(2ms);
    };
    ASSERT_TRUE(run.waitForExit(2 * eventLimit));
    EXPECT_EQ(run.status, 0);
    qint64 expectedNext = 1;
    bool inOrder = true;
    for (const QByteArray &line : run.output.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.chopped(1).toLongLong() != expectedNext++) {
            inOrder = false;
            break;
        }
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expectedNext, 3000001);
}

TEST(TerminalProcess, AChildWritingWithoutPauseLeavesTheLoopFreeBetweenBatches)
{
    // The loop's turns are counted by a call posted anew at every turn, as input and frames would
    // be: however much is waiting, each turn takes one batch of bounded size at most.
    TerminalRun run(QStringLiteral("exec yes"));
    int turns = 0;
    int turnOfLastBatch = -1;
    bool twoBatchesInOneTurn = false;
    qsizetype largestBatch = 0;
    run.onOutput = [&, seen = qsizetype(0)]() mutable {
        largestBatch = std::max(largestBatch, run.output.size() - seen);
        seen = run.output.size();
        twoBatchesInOneTurn = twoBatchesInOneTurn || turnOfLastBatch == turns;
        turnOfLastBatch = turns;
    };
    std::function<void()> turn = [&] {
        ++turns;
        QMetaObject::invokeMethod(QCoreApplication::instance(), turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), turn, Qt::QueuedConnection);
    // Enough output for many batches.
    EXPECT_TRUE(run.waitUntil([&] { return run.output.size() >= 16 * PtyReader::kBatchLimit; }, eventLimit));
    turn = [] {};
    QCoreApplication::processEvents();
    EXPECT_GT(turns, 16);
    EXPECT_FALSE(twoBatchesInOneTurn);
    EXPECT_LE(largestBatch, PtyReader::kBatchLimit);
}

TEST(TerminalProcess, AllOutputArrivesBeforeTheExitHoweverSlowlyItIsTakenIn)
{
    // 16 MiB written in one burst, and the program ends right after; the receiver spends 40 ms on
    // every batch, as a view busy drawing does, far behind the program.
    constexpr qsizetype total = 16 * 1024 * 1024;
    TerminalRun run(QStringLiteral("head -c %1 /dev/zero | tr '\\000' x").arg(total));
    run.onOutput = [] { std::this_thread::sleep_for(40ms); };
    ASSERT_TRUE(run.waitForExit(300s));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.size(), total);
    EXPECT_EQ(run.output.count('x'), run.output.size());
}

} // namespace
