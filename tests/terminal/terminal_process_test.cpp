#include "terminal/TerminalProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A shell command on a terminal, with everything it writes and how it ended.
struct ShellRun
{
    explicit ShellRun(const QString &command, QMap<QString, QString> environment = {{"PATH", "/usr/bin:/bin"}},
                 const QString &directory = {})
    {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 80;
        auto started = TerminalProcess::start(
            {"/bin/sh", {"sh", "-c", command}, environment, directory, size},
            [this](const QByteArray &bytes) {
                EXPECT_FALSE(exited) << "output after the exit";
                output += bytes;
            },
            [this](std::optional<int> code) {
                EXPECT_FALSE(exited) << "exit reported twice";
                exited = true;
                status = code;
            });
        if (!started)
            ADD_FAILURE() << started.error().message.toStdString();
        else
            process = std::move(*started);
    }

    bool waitForExit(std::chrono::milliseconds timeout = 5s)
    {
        return QTest::qWaitFor([this] { return exited; }, static_cast<int>(timeout.count()));
    }

    bool waitForOutput(const QByteArray &text, std::chrono::milliseconds timeout = 5s)
    {
        return QTest::qWaitFor([&] { return output.contains(text); }, static_cast<int>(timeout.count()));
    }

    std::unique_ptr<TerminalProcess> process;
    QByteArray output;
    bool exited = false;
    std::optional<int> status;
};

bool processGone(pid_t pid)
{
    return QTest::qWaitFor([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, 10000);
}

TEST(TerminalProcess, DeliversAllOutputInOrderBeforeTheExitCode)
{
    ShellRun run(QStringLiteral("seq 1 20000; exit 7"));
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
        QByteArray output;
        std::optional<int> status;
        bool exited = false;
        auto process = TerminalProcess::start(
            {expected.executable, {"program"}, {}, expected.directory, {}},
            [&](const QByteArray &bytes) { output += bytes; },
            [&](std::optional<int> code) {
                status = code;
                exited = true;
            });
        ASSERT_TRUE(process.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return exited; }, 5000));
        EXPECT_EQ(status, expected.status);
        EXPECT_EQ(output, expected.message);
    }
}

TEST(TerminalProcess, SignalledChildHasNoExitCode)
{
    ShellRun run(QStringLiteral("kill -KILL $$"));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, std::nullopt);
}

TEST(TerminalProcess, TerminateStopsAChildThatObeys)
{
    ShellRun run(QStringLiteral("echo ready; exec sleep 30"));
    ASSERT_TRUE(run.waitForOutput("ready"));
    QElapsedTimer clock;
    clock.start();
    run.process->terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(run.status, std::nullopt);
}

TEST(TerminalProcess, ChildIgnoringTerminateIsKilledFiveSecondsLater)
{
    ShellRun run(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.1; done"));
    ASSERT_TRUE(run.waitForOutput("ready"));
    QElapsedTimer clock;
    clock.start();
    run.process->terminate();
    ASSERT_TRUE(run.waitForExit(10s));
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_LT(clock.elapsed(), 7000);
    EXPECT_EQ(run.status, std::nullopt);
    run.process->terminate(); // after the exit: nothing is sent, nothing breaks
}

TEST(TerminalProcess, DestroyingTheProcessStopsTheChild)
{
    ShellRun run(QStringLiteral("echo ready; exec sleep 30"));
    ASSERT_TRUE(run.waitForOutput("ready"));
    const pid_t pid = run.process->pid();
    run.process.reset();
    EXPECT_TRUE(processGone(pid));
}

TEST(TerminalProcess, WritesReachTheChildAndResizesChangeItsWindow)
{
    ShellRun run(QStringLiteral("read line; echo \"got $line\"; read again; stty size"));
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
    QTest::qWait(50);
}

TEST(TerminalProcess, TerminalVariablesReplaceThoseOfTheBase)
{
    ShellRun run(QStringLiteral("echo \"$TERM $COLORTERM $KEPT\""),
            {{"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}, {"COLORTERM", "no"}, {"KEPT", "yes"}});
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.output, "xterm-256color truecolor yes\r\n");
}

TEST(TerminalProcess, ExitIsReportedSoonAfterTheChildEvenWhenABackgroundJobHoldsTheTerminal)
{
    QElapsedTimer clock;
    clock.start();
    ShellRun run(QStringLiteral("sleep 5 & exit 3"));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.status, 3);
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST(TerminalProcess, BusyMainThreadHoldsBackTheReaderWithoutLosingBytes)
{
    // About 23 MB of numbered lines while the main thread takes none of them.
    ShellRun run(QStringLiteral("seq 1 3000000"));
    std::this_thread::sleep_for(1500ms);
    const qint64 held = run.process->undeliveredBytes();
    EXPECT_GT(held, 0);
    EXPECT_LE(held, TerminalProcess::kBackPressureLimit + TerminalProcess::kReadBufferSize);

    ASSERT_TRUE(run.waitForExit(60s));
    EXPECT_EQ(run.status, 0);
    // Every line arrives once and in order.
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

} // namespace
