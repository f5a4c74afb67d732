#include "core/ProcessTree.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

bool isRunning(pid_t pid)
{
    // A zombie still answers kill(); its state in /proc tells it has exited.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

bool waitUntilGone(pid_t pid)
{
    return eventually([pid] { return !isRunning(pid); });
}

} // namespace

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
    ASSERT_TRUE(isRunning(grandchild));

    killProcessTree(child.processId(), SIGTERM);

    EXPECT_TRUE(child.waitForFinished(int(eventLimit.count())));
    EXPECT_TRUE(waitUntilGone(grandchild));
}
