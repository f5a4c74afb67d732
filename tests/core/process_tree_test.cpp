/*
 * Checks the reading of process records from /proc and the ending of a whole process tree. The
 * parser is fed written lines first and then compared with what the system says of this very
 * process. The same parser then tells the last test whether a grandchild has really exited after
 * its parent was signalled.
 */
#include "core/ProcessTree.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isRunning(pid_t pid)
{
    // A zombie still answers kill(); its state in /proc tells it has exited.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // A process that exits between opening and reading leaves nothing to parse, which also counts
    // as not running.
    const std::optional<ProcessStat> process = parseProcessStat(pid, stat.readAll());
    return process && process->state != 'Z';
}

// The grandchild is not a child of this process, so it cannot be waited for with waitpid(); its
// state is polled instead.
bool waitUntilGone(pid_t pid)
{
    return eventually([pid] { return !isRunning(pid); });
}

} // namespace

TEST(ProcessStat, ReadsTheFieldsAfterTheCommandWhateverItsName)
{
    struct Case {
        const char *name;
        QByteArray line;
        std::optional<ProcessStat> want;
    };
    // The name may itself hold blanks and parentheses, so it ends at the last closing one: in "42
    // (a) b (c)) Z 7 8 9 0" the state is Z, and 7, 8 and 9 follow as parent, group and session.
    const Case cases[] = {
        {"a plain name", "42 (bash) S 1 42 42 34816 42 4194560 0", ProcessStat{42, 'S', 1, 42, 42}},
        {"blanks and parentheses in the name", "42 (a) b (c)) Z 7 8 9 0", ProcessStat{42, 'Z', 7, 8, 9}},
        {"no closing parenthesis", "42 (bash S 1 42 42", std::nullopt},
        {"cut after the name", "42 (bash)", std::nullopt},
        {"cut before the session", "42 (bash) S 1 42", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseProcessStat(42, c.line), c.want);
    }
    // This very process is among those read, with its own parent and session.
    const std::vector<ProcessStat> all = readProcessStats();
    const auto self = std::ranges::find(all, ::getpid(), &ProcessStat::pid);
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(self->session, ::getsid(0));
}

TEST(ProcessTree, StopsAChildAndWhatItStarted)
{
    FakePrograms programs;
    // A program that starts a grandchild, reports its pid, and waits.
    programs.add(QStringLiteral("spawner"), "sleep 60 &\necho $!\nwait\n");

    QProcess child;
    child.start(QStringLiteral("spawner"), {});
    ASSERT_TRUE(child.waitForStarted(int(eventLimit.count())));
    ASSERT_TRUE(child.waitForReadyRead(int(eventLimit.count())));
    const pid_t grandchild = child.readLine().trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    // Without this check, a grandchild that never ran would pass for one that was stopped.
    ASSERT_TRUE(isRunning(grandchild));

    killProcessTree(child.processId(), SIGTERM);

    EXPECT_TRUE(child.waitForFinished(int(eventLimit.count())));
    EXPECT_TRUE(waitUntilGone(grandchild));
}
