/*
 * Runs real shell scripts through LongProcess and checks what it reports about their start,
 * output, input and end, and that ending a child ends its descendants too. Most tests build a
 * setup with shellScript, hand it to Running, which records the signals, and then wait through the
 * coroutines that runTask drives. Tests about killing first wait until the tree has printed its
 * process ids and take handles on them, and only then end it. An Exit without a status means that
 * a signal ended the child.
 */
#include "process/LongProcess.h"

#include "support/Eventually.h"
#include "support/ProcessHandle.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Exit = LongProcess::Exit;
using ErrorOutput = LongProcessSetup::ErrorOutput;

LongProcessSetup shellScript(const QByteArray &script)
{
    LongProcessSetup setup(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    // The child gets nothing from the test's environment, so the scripts need a PATH of their own
    // to find sleep, setsid, env and cat.
    setup.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return setup;
}

// A started process with everything it says recorded from the start.
struct Running {
    // The handlers below capture `this`, so a Running has to stay where it was built. The process
    // is not deleted with it: the test deletes it, or its parent does.
    explicit Running(LongProcessSetup setup, QObject *parent = nullptr)
        : process(new LongProcess(std::move(setup), parent))
    {
        // The process is the context of its own connections, so they vanish with it.
        QObject::connect(process, &LongProcess::standardOutput, process,
                         [this](const QByteArray &bytes) { output.append(bytes); });
        QObject::connect(process, &LongProcess::standardError, process,
                         [this](const QByteArray &bytes) { errors.append(bytes); });
        QObject::connect(process, &LongProcess::exited, process,
                         [this](std::optional<int> status) { exits.push_back(status); });
        process->start();
    }

    std::expected<void, QString> started() { return runTask(process->started(eventLimit)); }
    // An empty result means that no end was seen within the limit. Exit{std::nullopt} is something
    // else: the child ended, but by a signal and so without a status.
    std::optional<Exit> finished() { return runTask(process->finished(eventLimit), eventLimit); }
    // The pieces are joined before they are split, so it does not matter how the output was cut up
    // on arrival.
    QList<pid_t> pids() const
    {
        QList<pid_t> found;
        for (const QByteArray &line : output.join().split('\n')) {
            if (!line.isEmpty())
                found.append(line.toInt());
        }
        return found;
    }

    LongProcess *process;
    QList<QByteArray> output;
    QList<QByteArray> errors;
    // A list rather than a single value, so that an exit reported twice shows up.
    std::vector<std::optional<int>> exits;
};

// The tree: the child, a grandchild, one that left for a session of its own, an orphan still in the
// child's group, and a great-grandchild. All of them ignore SIGTERM.
constexpr const char *stubbornTree = "trap '' TERM\n"
                                     "echo $$\n"
                                     "sleep 1000 & echo $!\n"
                                     "setsid sleep 1000 & echo $!\n"
                                     "(sleep 1000 & echo $!)\n"
                                     "sh -c 'sleep 1000 & echo $!; wait' &\n"
                                     "wait\n";
// One for each id that the script prints. The inner sh that starts the great-grandchild prints
// none and is not counted.
constexpr qsizetype stubbornTreeSize = 5;

// Call this while the processes still run, before the step that ends them: later an id may belong
// to nobody, or to another process.
std::vector<std::unique_ptr<ProcessHandle>> handles(const QList<pid_t> &pids)
{
    std::vector<std::unique_ptr<ProcessHandle>> tree;
    for (const pid_t pid : pids) {
        tree.push_back(std::make_unique<ProcessHandle>(pid));
        // ASSERT_TRUE is not possible here, as it returns without a value and this function has to
        // return one.
        EXPECT_TRUE(tree.back()->isValid()) << pid;
    }
    return tree;
}

} // namespace

TEST(LongProcess, TellsHowTheChildEndedAfterAllItsOutput)
{
    struct Case {
        const char *name;
        QByteArray script;
        std::optional<int> status;
        QByteArray output;
        QByteArray errors;
    };
    const Case cases[] = {
        {"success", "echo out; echo err >&2", 0, "out\n", "err\n"},
        {"exit status", "printf partial; exit 3", 3, "partial", ""},
        {"killed by a signal", "echo before; kill -KILL $$", std::nullopt, "before\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Running run(shellScript(c.script));
        EXPECT_EQ(run.started(), (std::expected<void, QString>()));
        EXPECT_EQ(run.finished(), Exit{c.status});
        EXPECT_EQ(run.exits, std::vector<std::optional<int>>{c.status});
        // Nothing is waited for after finished(), so the output has to be delivered in full before
        // the end is reported.
        EXPECT_EQ(run.output.join(), c.output);
        EXPECT_EQ(run.errors.join(), c.errors);
        EXPECT_FALSE(run.process->isRunning());
        delete run.process;
    }
}

TEST(LongProcess, GivesWholeLinesOrTheBytesAsRead)
{
    // The child stops in the middle of a line until the test lets it go on.
    const QByteArray script = "printf 'one\\ntw'; read go; printf 'o\\nthree'";
    for (const bool wholeLines : {true, false}) {
        SCOPED_TRACE(wholeLines);
        LongProcessSetup setup = shellScript(script);
        setup.writableInput = true;
        setup.wholeLines = wholeLines;
        Running run(setup);
        // The child is now blocked in `read`. In line mode the unfinished "tw" is held back,
        // otherwise it is handed over at once.
        ASSERT_TRUE(eventually([&] { return run.output.join() == (wholeLines ? "one\n" : "one\ntw"); }));
        EXPECT_TRUE(run.process->isRunning());

        // The newline completes the child's `read`, which then prints the rest of "two" and a last
        // line without an end.
        EXPECT_TRUE(run.process->write("\n"));
        EXPECT_EQ(run.finished(), Exit{0});
        EXPECT_EQ(run.output.join(), "one\ntwo\nthree");
        if (wholeLines) {
            // "tw" and "o\n" come out as one line, and "three" is delivered at the end of the
            // output although no newline closes it. Without line mode the cuts depend on how the
            // reads fall, so only the joined text is compared.
            EXPECT_EQ(run.output, (QList<QByteArray>{"one\n", "two\n", "three"}));
        }
        delete run.process;
    }
}

TEST(LongProcess, SendsStandardErrorWhereItIsTold)
{
    std::array<int, 2> pipe{-1, -1};
    // With O_CLOEXEC a child does not inherit the pipe by accident, only where LongProcess passes
    // it on as standard error.
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    struct Case {
        const char *name;
        ErrorOutput errorOutput;
        QByteArray output;
        QByteArray errors;
        QByteArray intoDescriptor;
    };
    const Case cases[] = {
        {"separate", ErrorOutput::separate, "out\nagain\n", "err\n", ""},
        {"merged", ErrorOutput::merged, "out\nerr\nagain\n", "", ""},
        {"discarded", ErrorOutput::discarded, "out\nagain\n", "", ""},
        {"descriptor", ErrorOutput::descriptor, "out\nagain\n", "", "err\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LongProcessSetup setup = shellScript("echo out; echo err >&2; echo again");
        setup.errorOutput = c.errorOutput;
        // Set in each case although only `descriptor` should use it. The single "err\n" read at
        // the end proves that the other three wrote nothing there.
        setup.errorDescriptor = pipe[1];
        Running run(setup);
        EXPECT_EQ(run.finished(), Exit{0});
        EXPECT_EQ(run.output.join(), c.output);
        EXPECT_EQ(run.errors.join(), c.errors);
        delete run.process;
    }
    ::close(pipe[1]);
    QFile reader;
    ASSERT_TRUE(reader.open(pipe[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // readAll returns once no write end is open, which is why the test closes its own first and
    // why the children must be gone by now.
    EXPECT_EQ(reader.readAll(), "err\n");
}

TEST(LongProcess, GivesTheChildOnlyItsEnvironmentFolderAndInput)
{
    ScratchDir parent;
    // The byte \xe9 is not valid UTF-8 on its own, so the folder survives only if its name is
    // passed on as bytes. The parent is made canonical because pwd may print the path with links
    // resolved.
    const QByteArray folder = QFile::encodeName(QFileInfo(parent.path()).canonicalFilePath()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);

    LongProcessSetup setup = shellScript("pwd; env | sort; cat");
    setup.environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    setup.workingDirectory = folder;
    setup.writableInput = true;
    Running run(setup);
    // The spy has to exist before the write, or the signal could be missed.
    QSignalSpy written(run.process, &LongProcess::inputWritten);
    ASSERT_TRUE(run.process->write("given\n"));
    ASSERT_TRUE(caught(written));
    EXPECT_EQ(run.process->bytesToWrite(), 0);
    // cat reads until its input ends, so without this the child would never finish.
    run.process->closeInput();
    EXPECT_EQ(run.finished(), Exit{0});
    // The shell sets PWD and a few of its own; nothing of the test's environment reaches it.
    const QByteArray output = run.output.join();
    EXPECT_TRUE(output.startsWith(folder + "\n")) << output.constData();
    EXPECT_TRUE(output.contains("\nONLY=this\n"));
    EXPECT_FALSE(output.contains("HOME="));
    EXPECT_TRUE(output.endsWith("\ngiven\n"));
    // The child has ended, and writing to it is refused by the return value.
    EXPECT_FALSE(run.process->write("late"));
    delete run.process;
    ::rmdir(folder.constData());

    // Without writable input the child reads /dev/null and so sees its end at once.
    Running closed(shellScript("cat; echo done"));
    EXPECT_EQ(closed.finished(), Exit{0});
    EXPECT_EQ(closed.output.join(), "done\n");
    delete closed.process;
}

TEST(LongProcess, SaysWhyAChildDidNotStart)
{
    ScratchDir folder;
    // Only the script of the cancelled case would create this file, so its absence at the end
    // shows that the script never ran.
    const QString marker = folder.filePath(QStringLiteral("started"));
    CancellationToken cancelled;
    cancelled.cancel();
    struct Case {
        const char *name;
        LongProcessSetup setup;
        QString reason; // empty: the system's words, whatever they are
    };
    LongProcessSetup missingProgram(QStringLiteral("/no/such/program"), {});
    LongProcessSetup missingFolder = shellScript("true");
    missingFolder.workingDirectory = QFile::encodeName(folder.filePath(QStringLiteral("absent")));
    LongProcessSetup cancelledFirst = shellScript("touch \"$MARKER\"");
    cancelledFirst.environment.insert(QStringLiteral("MARKER"), marker);
    cancelledFirst.cancellation = cancelled;
    const Case cases[] = {
        {"no such program", missingProgram, {}},
        {"no such folder", missingFolder,
         QStringLiteral("Mirelo cannot enter the folder ") + folder.filePath(QStringLiteral("absent"))
             + QStringLiteral(": No such file or directory.")},
        {"cancelled before the start", cancelledFirst, QStringLiteral("sh was canceled.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *process = new LongProcess(c.setup);
        // Both spies are in place before start(), so a failure reported from within that call is
        // caught as well.
        QSignalSpy failures(process, &LongProcess::startFailed);
        QSignalSpy exits(process, &LongProcess::exited);
        process->start();
        const std::expected<void, QString> started = runTask(process->started(eventLimit));
        ASSERT_FALSE(started.has_value());
        if (c.reason.isEmpty())
            EXPECT_FALSE(started.error().isEmpty());
        else
            EXPECT_EQ(started.error(), c.reason);
        ASSERT_EQ(failures.size(), 1);
        // The signal and the coroutine have to give the same sentence.
        EXPECT_EQ(failures.first().first().toString(), started.error());
        // Nothing ran, so nothing ended: the wait for the end completes without one.
        EXPECT_EQ(runTask(process->finished(eventLimit)), std::nullopt);
        EXPECT_TRUE(exits.isEmpty());
        EXPECT_FALSE(process->isRunning());
        delete process;
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(LongProcess, StopReachesTheWholeTreeEvenWhenItIgnoresTheRequest)
{
    Running run(shellScript(stubbornTree));
    // Stopping earlier could catch the tree half built, with members that were never put to the
    // test.
    ASSERT_TRUE(eventually([&] { return run.pids().size() == stubbornTreeSize; }));
    const auto tree = handles(run.pids());

    // The tree ignores SIGTERM, so it is the kill after these 50 ms that has to end it.
    run.process->stop(50ms);
    EXPECT_EQ(run.finished(), Exit{std::nullopt});
    // A signal to the child's process group would miss the member that setsid moved to another
    // session, and the orphan no longer has the child as its parent. Both have to be found all the
    // same.
    for (const auto &member : tree)
        EXPECT_TRUE(member->waitForEnd());
    EXPECT_EQ(run.exits, std::vector<std::optional<int>>{std::nullopt});
    delete run.process;
}

TEST(LongProcess, WaitingForTheExitKillsAfterTheGraceOrWhenTold)
{
    // A child that ends when asked is not killed: it reports its own status.
    Running polite(shellScript("trap 'exit 7' TERM; echo ready; while :; do sleep 1; done"));
    // "ready" is printed after the trap is set. A SIGTERM before that would end the shell by the
    // signal, and there would be no status 7.
    ASSERT_TRUE(eventually([&] { return !polite.output.isEmpty(); }));
    polite.process->terminate();
    // The shell runs its trap only when the current `sleep 1` is over, so the exit can take about
    // a second. The outer limit is twice the grace, so that it does not cut the wait short.
    runTask(polite.process->waitForExit(eventLimit), eventLimit * 2);
    EXPECT_EQ(polite.exits, std::vector<std::optional<int>>{7});
    delete polite.process;

    // One that ignores the request is killed once the grace has passed, or as soon as the caller says so.
    for (const bool impatient : {false, true}) {
        SCOPED_TRACE(impatient);
        Running stubborn(shellScript(stubbornTree));
        ASSERT_TRUE(eventually([&] { return stubborn.pids().size() == stubbornTreeSize; }));
        const auto tree = handles(stubborn.pids());
        stubborn.process->terminate();
        CancellationToken killNow;
        if (impatient)
            killNow.cancel();
        // In the impatient round the grace is ten times as long as runTask waits, so the test
        // passes only if the token, cancelled before the call, cuts the grace short.
        runTask(stubborn.process->waitForExit(impatient ? eventLimit * 10 : 50ms, killNow), eventLimit);
        for (const auto &member : tree)
            EXPECT_TRUE(member->waitForEnd());
        ASSERT_TRUE(eventually([&] { return !stubborn.exits.empty(); }));
        EXPECT_EQ(stubborn.exits, std::vector<std::optional<int>>{std::nullopt});
        delete stubborn.process;
    }

    // Nothing running: nothing to wait for.
    LongProcess never(shellScript("true"));
    // The process was never started. Waiting for it has to complete at once, as the grace is far
    // longer than the outer limit.
    runTask(never.waitForExit(eventLimit * 10), eventLimit);
}

TEST(LongProcess, CancellingKillsTheWholeTree)
{
    CancellationToken cancellation;
    LongProcessSetup setup = shellScript(stubbornTree);
    // The test cancels its own token later, so the one in the setup has to share its state.
    setup.cancellation = cancellation;
    Running run(setup);
    ASSERT_TRUE(eventually([&] { return run.pids().size() == stubbornTreeSize; }));
    const auto tree = handles(run.pids());

    cancellation.cancel();
    EXPECT_EQ(run.finished(), Exit{std::nullopt});
    for (const auto &member : tree)
        EXPECT_TRUE(member->waitForEnd());
    delete run.process;
}

TEST(LongProcess, DeletingItWhileItRunsKillsTheTreeAndEndsTheWaits)
{
    auto owner = std::make_unique<QObject>();
    Running run(shellScript(stubbornTree), owner.get());
    ASSERT_TRUE(eventually([&] { return run.pids().size() == stubbornTreeSize; }));
    const auto tree = handles(run.pids());
    // Both waits begin while the object is alive and are still pending when it is deleted.
    QCoro::Task<std::optional<Exit>> waiting = run.process->finished(eventLimit * 10);
    QCoro::Task<> exiting = run.process->waitForExit(eventLimit * 10);

    // Deleting the parent deletes the process, so run.process dangles from here on and must be
    // neither used nor deleted.
    owner.reset();
    // The waits end with the child's end, long before their limits, which keeps the test from hanging.
    EXPECT_EQ(runTask(std::move(waiting), eventLimit), Exit{std::nullopt});
    runTask(std::move(exiting), eventLimit);
    for (const auto &member : tree)
        EXPECT_TRUE(member->waitForEnd());
    // The deleted object told nobody of the end.
    EXPECT_TRUE(run.exits.empty());
}

TEST(LongProcess, AWaitEndsAtItsOwnLimitOrCancellationAndLeavesTheChildRunning)
{
    Running run(shellScript("echo ready; exec sleep 1000"));
    ASSERT_EQ(run.started(), (std::expected<void, QString>()));
    ASSERT_TRUE(eventually([&] { return !run.output.isEmpty(); }));

    // A limit of zero gives up at once with an empty result, not with an Exit, because the child
    // is still running.
    EXPECT_EQ(runTask(run.process->finished(0ms)), std::nullopt);
    CancellationToken cancellation;
    QCoro::Task<std::optional<Exit>> waiting = run.process->finished(eventLimit * 10, cancellation);
    cancellation.cancel();
    // The wait's own token ends only the wait. A token in the setup would have killed the child.
    EXPECT_EQ(runTask(std::move(waiting)), std::nullopt);
    EXPECT_TRUE(run.process->isRunning());

    run.process->kill();
    EXPECT_EQ(run.finished(), Exit{std::nullopt});
    delete run.process;
}
