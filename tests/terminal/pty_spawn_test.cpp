/*
 * Starts real programs on a new pseudo-terminal through pty_spawn and judges the child by what it
 * prints and how it exits. Most tests go through spawnAndWait, which spawns, reads until the
 * terminal ends, closes the master and only then reaps the child; exitCode decodes the status it
 * brings back. The window size test does these steps by hand, since it has to act while the child
 * is still running.
 */
#include "terminal/PtySpawn.h"

#include "support/ScratchDir.h"

#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Spawned
{
    QByteArray output;
    // Stays -1 when the spawn fails. That value does not decode as a normal exit, so exitCode
    // returns -1 for it too.
    int status = -1;
};

// Runs `argv` on a new pseudo-terminal and collects everything it writes until it exits.
Spawned spawnAndWait(const char *path, std::vector<const char *> argv, const char *directory = nullptr,
                     unsigned short rows = 24, unsigned short columns = 80)
{
    // The list must end in a null pointer, as exec expects; the vector is the function's own copy,
    // so callers pass plain arguments.
    argv.push_back(nullptr);
    const char *envp[] = {"PATH=/usr/bin:/bin", "LC_ALL=C", nullptr};
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = columns;
    size.ws_xpixel = static_cast<unsigned short>(columns * 9);
    size.ws_ypixel = static_cast<unsigned short>(rows * 18);
    int master = -1;
    const pid_t pid = pty_spawn(path, const_cast<char *const *>(argv.data()), const_cast<char *const *>(envp),
                                directory, size, &master);
    Spawned result;
    if (pid <= 0) {
        ADD_FAILURE() << "pty_spawn failed: " << std::strerror(errno);
        return result;
    }
    char buffer[4096];
    // All output is read before the wait: a child that filled the terminal's buffer would block in
    // its write and never exit.
    for (;;) {
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // On Linux, reading the master fails with EIO once the last holder of the other side has
        // closed it, so an error is the usual end here, just like 0.
        if (count <= 0)
            break;
        result.output.append(buffer, count);
    }
    ::close(master);
    ::waitpid(pid, &result.status, 0);
    return result;
}

int exitCode(const Spawned &spawned)
{
    // A child killed by a signal has no exit code and gives -1, which no real code from 0 to 255
    // can equal.
    return WIFEXITED(spawned.status) ? WEXITSTATUS(spawned.status) : -1;
}

TEST(PtySpawn, MissingFolderExitsWith126AndSaysSo)
{
    const Spawned spawned = spawnAndWait("/bin/sh", {"sh", "-c", "echo started"}, "/nonexistent/folder");
    EXPECT_EQ(exitCode(spawned), 126);
    // The terminal turns the message's line feed into CR LF as well.
    EXPECT_EQ(spawned.output, "Mirelo cannot open the folder of this terminal.\r\r\n");
}

TEST(PtySpawn, MissingProgramExitsWith127AndSaysSo)
{
    const Spawned spawned = spawnAndWait("/nonexistent/program", {"program"});
    EXPECT_EQ(exitCode(spawned), 127);
    EXPECT_EQ(spawned.output, "Mirelo cannot start the program of this terminal.\r\r\n");
}

TEST(PtySpawn, ChildSeesWindowSizeAndUtf8Input)
{
    const Spawned spawned = spawnAndWait("/bin/sh", {"sh", "-c", "stty size; stty -a"}, nullptr, 33, 101);
    EXPECT_EQ(exitCode(spawned), 0);
    // stty prints rows before columns.
    EXPECT_TRUE(spawned.output.startsWith("33 101\r\n")) << spawned.output.constData();
    // stty writes a setting that is off with a leading minus, so the character before the name
    // matters.
    EXPECT_TRUE(spawned.output.contains("\niutf8") || spawned.output.contains(" iutf8")) << spawned.output.constData();
    EXPECT_FALSE(spawned.output.contains("-iutf8"));
}

TEST(PtySpawn, FolderIsEnteredOrKept)
{
    ScratchDir folder;
    // The shell gets no PWD and prints the resolved path, so links in the scratch folder's path
    // must be resolved here too.
    const QByteArray path = QDir(folder.path()).canonicalPath().toUtf8();
    EXPECT_EQ(spawnAndWait("/bin/sh", {"sh", "-c", "pwd"}, path.constData()).output, path + "\r\n");
    const QByteArray here = QDir::current().canonicalPath().toUtf8();
    EXPECT_EQ(spawnAndWait("/bin/sh", {"sh", "-c", "pwd -P"}).output, here + "\r\n");
}

TEST(PtySpawn, InheritedDescriptorsAreClosed)
{
    // A descriptor without close-on-exec, as a careless library would leave it.
    const int low = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(low, 0);
    // dup2 never copies the close-on-exec flag, so 100 would survive an exec unless the spawn
    // closes it.
    ASSERT_EQ(::dup2(low, 100), 100);
    const Spawned spawned = spawnAndWait("/bin/sh", {"sh", "-c", "ls /proc/self/fd | tr '\\n' ' '"});
    ::close(low);
    ::close(100);
    // ls also lists the descriptor it reads the folder with, so the test looks for single numbers
    // instead of comparing the whole list.
    const QList<QByteArray> open = spawned.output.trimmed().split(' ');
    EXPECT_TRUE(open.contains("0") && open.contains("1") && open.contains("2")) << spawned.output.constData();
    EXPECT_FALSE(open.contains("100")) << spawned.output.constData();
}

// Ignored signals and the blocked mask both survive exec, so the caller sets one of each to see
// that the child starts without them.
TEST(PtySpawn, SignalsAreBackToDefaultAndUnblocked)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    const Spawned spawned = spawnAndWait("/bin/sh", {"sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status"});

    // The caller keeps its own mask: the spawn blocks every signal only while the child borrows its memory.
    sigset_t callerMask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &callerMask);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(spawned.output.contains("SigBlk:\t0000000000000000")) << spawned.output.constData();
    EXPECT_TRUE(spawned.output.contains("SigIgn:\t0000000000000000")) << spawned.output.constData();
    EXPECT_EQ(sigismember(&callerMask, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&callerMask, SIGTERM), sigismember(&previousMask, SIGTERM));
}

TEST(PtySpawn, WindowSizeChangesReachTheChild)
{
    // The read holds the child back until "go" arrives, so stty runs only after the new size is
    // set.
    const char *argv[] = {"sh", "-c", "read line; stty size", nullptr};
    const char *envp[] = {"PATH=/usr/bin:/bin", nullptr};
    struct winsize size {};
    size.ws_row = 10;
    size.ws_col = 20;
    int master = -1;
    const pid_t pid = pty_spawn("/bin/sh", const_cast<char *const *>(argv), const_cast<char *const *>(envp), nullptr,
                                size, &master);
    ASSERT_GT(pid, 0);
    size.ws_row = 42;
    size.ws_col = 120;
    EXPECT_EQ(pty_set_window_size(master, size), 0);
    ASSERT_EQ(::write(master, "go\n", 3), 3);
    QByteArray output;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(master, buffer, sizeof buffer)) > 0)
        output.append(buffer, count);
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    // The terminal echoes "go" first, so only the end of the output is compared.
    EXPECT_TRUE(output.endsWith("42 120\r\n")) << output.constData();
    EXPECT_EQ(pty_set_window_size(-1, size), -1);
}

} // namespace
