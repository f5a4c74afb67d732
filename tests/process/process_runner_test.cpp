/*
 * Starts child processes through runProcess and compares the text or the error that comes back;
 * the last test checks makeRandomToken instead. A run yields its standard output on success and an
 * AgentServerError otherwise, whose message comes from the tool's name, its status or its error
 * output. shellRun builds the ProcessRun, runToEnd drives it to its end, and failure builds the
 * error to compare with. Tests that must act during a run keep the task from runProcess, do their
 * part, and hand the task to runTask afterwards.
 */
#include "process/ProcessRunner.h"
#include "process/RandomToken.h"

#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The scripts need PATH set here because the child inherits nothing, as the HOME case below shows.
// The name "The tool" is what the expected failure messages begin with.
ProcessRun shellRun(const QString &script, std::chrono::milliseconds limit = eventLimit)
{
    ProcessRun run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QStringLiteral("The tool"), limit);
    run.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return run;
}

std::expected<QString, AgentServerError> runToEnd(ProcessRun run)
{
    return runTask(runProcess(std::move(run)));
}

// Sets the message alone and leaves the cancelled mark at its default, so a cancelled run does not
// compare equal to this; the cancellation test builds its error by hand.
std::expected<QString, AgentServerError> failure(const QString &message)
{
    return std::unexpected(AgentServerError{message});
}

const QString timedOut = QStringLiteral("The tool timed out. Check the connection or shell configuration and try again.");

} // namespace

TEST(ProcessRunner, ReturnsOutputOrTheReasonItFailed)
{
    // 3,504 characters in all, so the last 3,000 are 2,996 times "x" and then "end\n".
    const QString longError = QString(3500, QLatin1Char('x')) + QStringLiteral("end\n");
    struct Case {
        const char *name;
        QString script;
        std::expected<QString, AgentServerError> want;
        std::chrono::milliseconds limit = 30s;
    };
    // On failure the error output is the message; without any, the message falls back to the
    // status. For a child killed by a signal the status is the signal's number, so SIGKILL reads
    // as status 9.
    const Case cases[] = {
        {"silent success", QStringLiteral("exit 0"), QString()},
        {"output without the error output", QStringLiteral("echo out; echo err >&2"), QStringLiteral("out\n")},
        {"error output, untrimmed", QStringLiteral("echo word >&2; exit 1"), failure(QStringLiteral("word\n"))},
        {"the last 3,000 characters of the error output",
         QStringLiteral("head -c 3500 /dev/zero | tr '\\0' x >&2; echo end >&2; exit 1"), failure(longError.right(3000))},
        {"no error output", QStringLiteral("echo out; exit 1"), failure(QStringLiteral("The tool failed (status 1)."))},
        {"killed by a signal", QStringLiteral("kill -KILL $$"), failure(QStringLiteral("The tool failed (status 9)."))},
        {"no inherited environment", QStringLiteral("printf '%s' \"${HOME:-none}\""), QStringLiteral("none")},
        {"an explicit zero time limit", QStringLiteral("exec sleep 1000"), failure(timedOut), 0ms},
        // What an interactive login shell without a terminal says before the program runs.
        {"the shell's own complaints left out",
         QStringLiteral("echo 'bash: cannot set terminal process group (-1): Inappropriate ioctl for device' >&2; "
                        "echo 'bash: no job control in this shell' >&2; echo 'claude: not logged in' >&2; exit 1"),
         failure(QStringLiteral("claude: not logged in\n"))},
        {"only the shell's complaints", QStringLiteral("echo 'sh: 0: can'\\''t access tty; job control turned off' >&2; exit 2"),
         failure(QStringLiteral("The tool failed (status 2)."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToEnd(shellRun(c.script, c.limit)), c.want);
    }
}

TEST(ProcessRunner, KeepsOnlyTheTailOfLongOutputFromItsFirstWholeLine)
{
    struct Case {
        const char *name;
        QString script;
        QString want;
    };
    // The limit is 262,144 bytes. The first script writes 300,006, so the kept tail begins inside
    // the long line, and that broken line is dropped up to its line feed, which leaves "last\n".
    // In the third, 262,143 letters and a line feed fit exactly, nothing is cut, and the first
    // line must therefore stay.
    const Case cases[] = {
        {"cut output starts after its first line feed",
         QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a; echo; echo last"), QStringLiteral("last\n")},
        {"cut output without a line feed is empty", QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a"), QString()},
        {"output of exactly the limit is whole", QStringLiteral("head -c 262143 /dev/zero | tr '\\0' a; echo"),
         QString(262'143, QLatin1Char('a')) + QLatin1Char('\n')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToEnd(shellRun(c.script)), c.want);
    }
}

TEST(ProcessRunner, DeliversWholeLinesOfBothStreamsWhileTheChildRuns)
{
    // Opening a FIFO for reading blocks until someone opens it for writing, so the child stops at
    // the gate after both writes and cannot end before the test lets it.
    ProcessRun run = shellRun(QStringLiteral("echo first; printf rest >&2; read line < \"$GATE\"; exit 2"));
    ScratchDir folder;
    const QByteArray gate = QFile::encodeName(folder.filePath(QStringLiteral("gate")));
    ASSERT_EQ(::mkfifo(gate.constData(), 0600), 0);
    run.environment.insert(QStringLiteral("GATE"), QFile::decodeName(gate));
    QStringList pieces;
    run.progress = [&](const QString &piece) { pieces.append(piece); };

    auto running = runProcess(run);
    // The child waits at the gate, so what arrived so far came while it ran.
    const QDeadlineTimer failSafe(eventLimit);
    while (pieces.isEmpty() && !failSafe.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // "rest" may have been written by now, but it has no line feed, so it is held back until the
    // child ends.
    EXPECT_EQ(pieces, QStringList{QStringLiteral("first\n")});
    QFile opener(QFile::decodeName(gate));
    // Opening the other end releases the child's open, and the line written next satisfies its
    // read, after which it exits with status 2.
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("go\n");
    opener.close();

    // With progress the failure names the program and its status, and keeps what it said last.
    EXPECT_EQ(runTask(std::move(running)), failure(QStringLiteral("The tool failed (status 2): rest")));
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("first\n"), QStringLiteral("rest")}));
}

TEST(ProcessRunner, MergedStreamsArriveInTheOrderWrittenAndTheFailureNamesOnlyTheStatus)
{
    // The lines alternate between the streams because two separate pipes would lose their relative
    // order. Once merged, error text can no longer be told from output, so the failure carries the
    // status without a quoted remainder.
    ProcessRun run = shellRun(QStringLiteral("echo one >&2; echo two; echo three >&2; exit 4"));
    run.mergeErrorIntoOutput = true;
    QString delivered;
    run.progress = [&](const QString &piece) { delivered += piece; };

    EXPECT_EQ(runTask(runProcess(run)), failure(QStringLiteral("The tool failed (status 4).")));
    EXPECT_EQ(delivered, QStringLiteral("one\ntwo\nthree\n"));
}

TEST(ProcessRunner, DeliversWhatCameBeforeATimeOut)
{
    ProcessRun run = shellRun(QStringLiteral("printf 'partial line'; exec sleep 1000"), 1ms);
    QStringList pieces;
    run.progress = [&](const QString &piece) { pieces.append(piece); };
    EXPECT_EQ(runToEnd(run), failure(timedOut));
    // The child may be stopped before it printed anything; what it printed arrives whole.
    EXPECT_TRUE(pieces.isEmpty() || pieces == QStringList{QStringLiteral("partial line")}) << pieces.join('|').toStdString();
}

TEST(ProcessRunner, ReportsCancellationAndLaunchFailures)
{
    ProcessRun cancelled = shellRun(QStringLiteral("exec sleep 1000"));
    // The run is already started when the token is cancelled, so this covers stopping a child and
    // not a refusal to start.
    auto running = runProcess(cancelled);
    cancelled.cancellation.cancel();
    EXPECT_EQ(runTask(std::move(running)), std::unexpected(AgentServerError{QStringLiteral("The tool was canceled."), true}));

    ProcessRun missing = shellRun(QString());
    missing.executable = QStringLiteral("/no/such/program");
    // The wording for a program that cannot be started is left open; what counts is that there is
    // a message and that it is not taken for a cancellation.
    const auto notStarted = runToEnd(missing);
    ASSERT_FALSE(notStarted);
    EXPECT_FALSE(notStarted.error().message.isEmpty());
    EXPECT_FALSE(notStarted.error().canceled);

    ProcessRun badFolder = shellRun(QStringLiteral("true"));
    badFolder.folder = "/no/such/folder";
    EXPECT_EQ(runToEnd(badFolder),
              failure(QStringLiteral("Mirelo cannot enter the folder /no/such/folder: No such file or directory.")));
}

TEST(RandomToken, IsSixtyFourLowerCaseHexDigitsAndNeverRepeats)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // A set drops duplicates, so 100 entries after 100 insertions mean that no token came twice.
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString token = makeRandomToken();
        EXPECT_TRUE(hex.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 100);
}
