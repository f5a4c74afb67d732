/*
 * Runs small /bin/sh scripts as real child processes through runProcess and checks the result:
 * standard output on success, an AgentServerError on failure. Requests start from shellRun, and
 * some tests then change a field such as progress, cancelled or executable before the run. Several
 * tests measure real time, so the sleeps in their scripts, the time limits and the bounds they
 * check have to be changed together.
 */
#include "git/ProcessRunner.h"

#include "core/PrivateTemp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// PATH is the one variable in the environment. Scripts can find tools such as head and sleep but
// see no HOME, which the "no inherited environment" case depends on.
ProcessRun shellRun(const QString &script, std::chrono::milliseconds limit = 5s)
{
    ProcessRun run;
    run.executable = QStringLiteral("/bin/sh");
    run.arguments = QStringList{QStringLiteral("-c"), script};
    run.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    run.name = QStringLiteral("The tool");
    run.timeLimit = limit;
    return run;
}

QStringList scratchFolders()
{
    return QDir(privateTempRoot().value()).entryList({QStringLiteral("mirelo-discovery-*")}, QDir::Dirs);
}

} // namespace

TEST(ProcessRunner, ReturnsOutputOrTheReasonItFailed)
{
    struct Case {
        const char *name;
        QString script;
        std::expected<QString, AgentServerError> want;
    };
    const Case cases[] = {
        {"silent success", QStringLiteral("exit 0"), QString()},
        {"output", QStringLiteral("echo out; echo err >&2"), QStringLiteral("out\n")},
        {"error output", QStringLiteral("echo word >&2; exit 1"), std::unexpected(AgentServerError{QStringLiteral("word\n")})},
        {"no error output", QStringLiteral("echo out; exit 1"),
         std::unexpected(AgentServerError{QStringLiteral("The tool failed (status 1).")})},
        {"no inherited environment", QStringLiteral("printf '%s' \"${HOME:-none}\""), QStringLiteral("none")},
    };
    // Taken before the runs so that folders already left in the temp root do not count; the later
    // comparison finds just those that these runs left behind.
    const QStringList before = scratchFolders();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runProcess(shellRun(c.script)), c.want);
    }
    EXPECT_EQ(scratchFolders(), before);
}

TEST(ProcessRunner, KeepsOnlyTheTailOfLongOutput)
{
    // The 300,000 letters are a single line too long to keep whole. What is left of it after the
    // cut is dropped as a partial line, so the result starts at the next whole line.
    const auto tail = runProcess(shellRun(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a; echo; echo last")));
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, QStringLiteral("last\n"));

    // Without a line break there is no whole line left to return. The run still counts as a
    // success, with empty text.
    const auto noLine = runProcess(shellRun(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a")));
    ASSERT_TRUE(noLine);
    EXPECT_TRUE(noLine->isEmpty());
}

TEST(ProcessRunner, DeliversWholeLinesWhileTheChildRuns)
{
    ProcessRun run = shellRun(QStringLiteral("echo first; printf rest >&2; sleep 1; exit 2"));
    QStringList pieces;
    QElapsedTimer clock;
    clock.start();
    qint64 firstAt = -1;
    run.progress = [&](const QString &piece) {
        if (pieces.isEmpty())
            firstAt = clock.elapsed();
        pieces.append(piece);
    };
    const auto result = runProcess(run);
    // With progress set, "rest" has gone to the callback and the error falls back to the status
    // text. Without progress, error output becomes the message itself, as in the "error output"
    // case above.
    EXPECT_EQ(result, std::unexpected(AgentServerError{QStringLiteral("The tool failed (status 2).")}));
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("first\n"), QStringLiteral("rest")}));
    // The script sleeps 1 s after "first", so a piece seen before 800 ms must have arrived while
    // the child was still running.
    EXPECT_LT(firstAt, 800);
}

TEST(ProcessRunner, StopsTheWholeTreeAtTheTimeLimit)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("survived"));
    // The background subshell would create the marker after 1 s, well past the 200 ms limit, while
    // "sleep 5" keeps the main shell alive until it is stopped.
    ProcessRun run = shellRun(QStringLiteral("(sleep 1; touch '%1') & sleep 5").arg(marker), 200ms);
    QStringList pieces;
    run.progress = [&](const QString &piece) { pieces.append(piece); };
    QElapsedTimer clock;
    clock.start();
    const auto result = runProcess(run);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(result, std::unexpected(AgentServerError{
                          QStringLiteral("The tool timed out. Check the connection or shell configuration and try again.")}));
    // At least 200 + 1200 = 1400 ms have passed since the start by the end of this wait, so a
    // subshell that outlived the stop would have made its marker at about 1000 ms.
    QThread::msleep(1200);
    EXPECT_FALSE(QFile::exists(marker));

    // A limit of zero means an immediate timeout, not a run without a limit.
    const auto immediate = runProcess(shellRun(QStringLiteral("sleep 5"), 0ms));
    ASSERT_FALSE(immediate);
    EXPECT_TRUE(immediate.error().message.contains(QStringLiteral("timed out")));
}

TEST(ProcessRunner, StopsWhenCancelled)
{
    ProcessRun run = shellRun(QStringLiteral("sleep 5"));
    // Set before the run begins, so a request that is already cancelled has to be noticed too.
    run.cancelled->store(true);
    const auto result = runProcess(run);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().canceled);
}

TEST(ProcessRunner, ReportsAProgramThatCannotStart)
{
    ProcessRun run = shellRun(QString());
    run.executable = QStringLiteral("/no/such/program");
    EXPECT_FALSE(runProcess(run));
}
