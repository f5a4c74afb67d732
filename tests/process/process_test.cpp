/*
 * Runs child processes through Process and runToEnd and checks how they end, what they are given,
 * and what becomes of their output. A ProcessSetup describes the child; the ProcessResult says how
 * it ended and holds the captured output, unless an OutputReader took standard output. Tests that
 * need just the result use run. Those that act while the child lives start a Process, turn the
 * event loop with waitUntil until the child has shown a sign of life, and then await finished.
 * Cancelling, a time limit and deleting the Process must each bring down the child.
 */
#include "process/Process.h"

#include "core/PathText.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include "support/Eventually.h"
#include "support/ProcessHandle.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using End = ProcessResult::End;

// The child sees just the environment in the setup, so PATH has to be inserted for scripts to find
// head, tr, sleep and the like.
ProcessSetup shell(const QByteArray &script, std::chrono::milliseconds limit = eventLimit)
{
    ProcessSetup setup(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)}, limit);
    setup.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return setup;
}

ProcessResult run(ProcessSetup setup)
{
    return runTask(runToEnd(std::move(setup)));
}

// Turns the event loop until `condition` holds; the limit only keeps a broken
// build from hanging.
template<typename Condition>
bool waitUntil(Condition condition)
{
    const QDeadlineTimer failSafe(eventLimit);
    while (!condition() && !failSafe.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asks again instead of returning true, so a caller can tell a condition that was met from a
    // deadline that passed.
    return condition();
}

// Collects the lines of a running Process.
struct Lines {
    explicit Lines(Process *process)
    {
        // The lambda keeps the address of this Lines, so the object must stay where it is while
        // the process can still emit. Using the process as context ends the connection together
        // with it.
        QObject::connect(process, &Process::standardOutputLines, process,
                         [this](const QByteArray &lines) { output.append(lines); });
    }
    QList<QByteArray> pieces() const { return output; }
    // Reads the collected output as one process id per line, which fits scripts that print nothing
    // else. Joining first and then splitting makes the piece boundaries irrelevant; "12\n34\n"
    // splits into "12", "34" and an empty rest, which is skipped.
    QList<pid_t> pids() const
    {
        QList<pid_t> found;
        for (const QByteArray &line : output.join().split('\n')) {
            if (!line.isEmpty())
                found.append(line.toInt());
        }
        return found;
    }
    QList<QByteArray> output;
};

} // namespace

TEST(ProcessRun, ReportsHowTheChildEndedAndWhatItWrote)
{
    struct Case {
        const char *name;
        QByteArray script;
        End end;
        int status;
        bool signalled;
        QByteArray output;
        QByteArray error;
    };
    // Death by a signal also counts as End::exited. The status then holds the signal's number, 15
    // for SIGTERM, and signalled is what keeps it apart from a plain exit with status 15.
    const Case cases[] = {
        {"success", "echo out; echo err >&2", End::exited, 0, false, "out\n", "err\n"},
        {"exit status", "printf partial; exit 3", End::exited, 3, false, "partial", ""},
        {"killed by a signal", "echo before; kill -TERM $$", End::exited, 15, true, "before\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = run(shell(c.script));
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signalled, c.signalled);
        EXPECT_EQ(result.succeeded(), c.status == 0 && !c.signalled);
        EXPECT_EQ(result.standardOutput, (CapturedOutput{c.output, false}));
        EXPECT_EQ(result.standardError, (CapturedOutput{c.error, false}));
    }
}

TEST(ProcessRun, ReadsLargeOutputOnBothStreamsOrKeepsItsTail)
{
    // The script fills standard error completely before it writes to standard output. Four million
    // bytes are far more than a pipe holds, so a parent that read one stream to its end before the
    // other would leave the child blocked in a write for good.
    ProcessSetup everything = shell("head -c 4000000 /dev/zero | tr '\\0' e >&2; head -c 4000000 /dev/zero | tr '\\0' o");
    everything.keptBytes = TailBuffer::unlimited;
    const ProcessResult whole = run(everything);
    EXPECT_TRUE(whole.succeeded());
    EXPECT_EQ(whole.standardOutput.bytes, QByteArray(4'000'000, 'o'));
    EXPECT_EQ(whole.standardError.bytes, QByteArray(4'000'000, 'e'));

    ProcessSetup bounded = shell("head -c 4000000 /dev/zero | tr '\\0' o; echo end");
    // Ten bytes are the four of "end\n" and the six letters before them; the flag reports that the
    // rest was lost.
    bounded.keptBytes = 10;
    const ProcessResult tail = run(bounded);
    EXPECT_EQ(tail.standardOutput, (CapturedOutput{"ooooooend\n", true}));
}

TEST(ProcessRun, MergesTheStreamsInTheOrderWritten)
{
    ProcessSetup setup = shell("echo out; echo err >&2; echo again");
    // Both streams share one pipe from here on, which is what preserves the order of writing; the
    // separate error capture stays empty.
    setup.mergeErrorIntoOutput = true;
    const ProcessResult result = run(setup);
    EXPECT_EQ(result.standardOutput.bytes, "out\nerr\nagain\n");
    EXPECT_TRUE(result.standardError.bytes.isEmpty());
}

TEST(ProcessRun, GivesTheChildOnlyWhatItIsGiven)
{
    // env is run directly because a shell would add variables of its own, such as PWD, and the
    // output could not be compared exactly.
    ProcessSetup environment(QStringLiteral("/usr/bin/env"), {}, 30s);
    environment.environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    EXPECT_EQ(run(environment).standardOutput.bytes, "ONLY=this\n");

    ProcessSetup nothing(QStringLiteral("/usr/bin/env"), {}, 30s);
    EXPECT_EQ(run(nothing).standardOutput.bytes, "");

    ProcessSetup input = shell("cat");
    // cat ends when its input does, so this also shows that standard input is closed once the
    // bytes are written. The missing final line feed must not be added on the way.
    input.input = QByteArray("given\nbytes");
    EXPECT_EQ(run(input).standardOutput.bytes, "given\nbytes");
    // Without input the child reads /dev/null and so sees its end at once.
    EXPECT_EQ(run(shell("cat")).standardOutput.bytes, "");
}

TEST(ProcessRun, StartsInAFolderWhoseNameIsNotUtf8)
{
    ScratchDir parent;
    // pwd prints the path with symbolic links resolved, so the parent is made canonical before the
    // comparison. The name is put together as bytes because 0xE9 followed by a space, and 0xFF
    // anywhere, are not valid UTF-8.
    const QByteArray folder = QFile::encodeName(QFileInfo(parent.path()).canonicalFilePath()) + "/caf\xe9 \xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);

    ProcessSetup setup(QStringLiteral("/bin/pwd"), {}, 30s);
    setup.workingDirectory = folder;
    EXPECT_EQ(run(setup).standardOutput.bytes, folder + '\n');

    // A folder that cannot be entered counts as a failed start, and the message names the folder
    // instead of the program.
    setup.workingDirectory = folder + "/absent";
    const ProcessResult missing = run(setup);
    EXPECT_EQ(missing.end, End::failedToStart);
    EXPECT_EQ(missing.startError, QStringLiteral("Mirelo cannot enter the folder ") + QFile::decodeName(setup.workingDirectory)
                                      + QStringLiteral(": No such file or directory."));
}

// A path's bytes that are not UTF-8 travel in a QString as core/PathText carries them; the child gets
// the bytes, found on the PATH and with only the environment it is given, as any other child.
TEST(ProcessRun, HandsArgumentsThatCarryBytesOverAsThoseBytes)
{
    const QString latin = PathText::decoded("caf\xe9");
    // The bare name "sh" has to be found although the child's own environment holds no PATH. After
    // the script, the second "sh" becomes $0, so "$@" begins with the first byte-carrying
    // argument, and printf repeats its format once per argument.
    ProcessSetup setup(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral(R"(printf '%s|' "$ONLY" "$@")"), QStringLiteral("sh"), latin,
                        QStringLiteral("café"), PathText::decoded("\xff\xfe/x")},
                       30s);
    setup.environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    EXPECT_EQ(run(setup).standardOutput.bytes, QByteArray("this|caf\xe9|caf\xc3\xa9|\xff\xfe/x|"));

    // The same kind of argument together with a program that does not exist: the start error must
    // still come back.
    const ProcessResult missing = run(ProcessSetup(QStringLiteral("/no/such/program"), {latin}, 30s));
    EXPECT_EQ(missing.end, End::failedToStart);
    EXPECT_FALSE(missing.startError.isEmpty());
}

TEST(ProcessRun, ReportsAProgramThatCannotStart)
{
    const ProcessResult result = run(ProcessSetup(QStringLiteral("/no/such/program"), {}, 30s));
    EXPECT_EQ(result.end, End::failedToStart);
    EXPECT_FALSE(result.startError.isEmpty());
}

TEST(ProcessRun, DeliversLinesWhileTheChildRuns)
{
    Process process;
    Lines lines(&process);
    CancellationToken cancellation;
    ProcessSetup setup = shell("echo first; printf unfinished; exec sleep 1000");
    setup.cancellation = cancellation;
    process.start(setup);

    ASSERT_TRUE(waitUntil([&] { return !lines.pieces().isEmpty(); }));
    EXPECT_TRUE(process.isRunning());
    // The second printf has no line feed, so its text is not delivered while the child runs. It
    // arrives as a last piece when the run ends, even though the run was cancelled.
    EXPECT_EQ(lines.pieces(), QList<QByteArray>{"first\n"});

    cancellation.cancel();
    EXPECT_EQ(runTask(process.finished()).end, End::cancelled);
    EXPECT_EQ(lines.pieces(), (QList<QByteArray>{"first\n", "unfinished"}));
}

namespace {

// Keeps what a run hands it and whether the output has ended, and the bytes that came before then.
class CollectingReader : public OutputReader
{
public:
    void readAvailable(OutputPipe &pipe) override
    {
        // Together with the check in endOfOutput this pins the order: no bytes after the end, and
        // no second end.
        EXPECT_FALSE(ended);
        readAvailableInto(bytes, pipe);
    }
    void endOfOutput() override
    {
        EXPECT_FALSE(ended);
        ended = true;
    }

    QByteArray bytes;
    bool ended = false;
};

} // namespace

// A reader takes the whole output while the child runs, in place of the result, and hears of the
// end once, however the run ended.
TEST(ProcessRun, HandsTheOutputToAReaderAsItComes)
{
    CollectingReader whole;
    ProcessSetup large = shell("head -c 3000000 /dev/zero | tr '\\0' o; echo err >&2; printf end");
    // Room without limit is asked for on purpose: the result's standard output must be empty
    // because the reader took it, not because little was kept. Standard error is not redirected
    // and still lands in the result.
    large.keptBytes = TailBuffer::unlimited;
    large.outputReader = &whole;
    const ProcessResult result = run(large);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(whole.bytes, QByteArray(3'000'000, 'o') + "end");
    EXPECT_TRUE(whole.ended);
    EXPECT_TRUE(result.standardOutput.bytes.isEmpty());
    EXPECT_EQ(result.standardError.bytes, "err\n");

    Process process;
    CollectingReader partial;
    CancellationToken cancellation;
    ProcessSetup waiting = shell("echo first; exec sleep 1000");
    waiting.cancellation = cancellation;
    waiting.outputReader = &partial;
    process.start(waiting);
    // Waiting for the first bytes proves that the reader is fed during the run; the end may be
    // announced only after the cancellation.
    ASSERT_TRUE(waitUntil([&] { return !partial.bytes.isEmpty(); }));
    EXPECT_FALSE(partial.ended);
    cancellation.cancel();
    EXPECT_EQ(runTask(process.finished()).end, End::cancelled);
    EXPECT_EQ(partial.bytes, "first\n");
    EXPECT_TRUE(partial.ended);

    // Standard error joins the reader's pipe too.
    CollectingReader joined;
    ProcessSetup both = shell("echo out; echo err >&2; echo more");
    both.mergeErrorIntoOutput = true;
    both.outputReader = &joined;
    EXPECT_TRUE(run(both).succeeded());
    EXPECT_EQ(joined.bytes, "out\nerr\nmore\n");
    EXPECT_TRUE(joined.ended);

    // With no child there is no output, yet the reader is told of the end, so it can finish its
    // work in one place for failed starts too.
    CollectingReader unstarted;
    ProcessSetup missing(QStringLiteral("/no/such/program"), {}, 30s);
    missing.outputReader = &unstarted;
    EXPECT_EQ(run(missing).end, End::failedToStart);
    EXPECT_TRUE(unstarted.ended);
}

TEST(ProcessRun, StopsAtItsTimeLimit)
{
    // An explicit zero is a limit that has passed, not "no limit".
    for (const auto limit : {1ms, 0ms}) {
        SCOPED_TRACE(limit.count());
        const ProcessResult result = run(shell("exec sleep 1000", limit));
        EXPECT_EQ(result.end, End::timedOut);
    }
}

// The tree: a child, a grandchild, one that left for a session of its own, an
// orphan still in the child's group, and a great-grandchild.
constexpr const char *treeScript = "echo $$\n"
                                   "sleep 1000 & echo $!\n"
                                   "setsid sleep 1000 & echo $!\n"
                                   "(sleep 1000 & echo $!)\n"
                                   "sh -c 'sleep 1000 & echo $!; wait' &\n"
                                   "wait\n";
// The number of ids the script prints: the shell's own through $$ and four through $!. The inner
// sh that starts the last sleep prints its child's id but not its own, so it is not counted.
// Change this together with the script.
constexpr int treeSize = 5;

TEST(ProcessRun, CancellingStopsTheWholeTree)
{
    Process process;
    Lines lines(&process);
    CancellationToken cancellation;
    ProcessSetup setup = shell(treeScript);
    setup.cancellation = cancellation;
    process.start(setup);
    // Cancelling before the whole tree has reported would leave late members unchecked.
    ASSERT_TRUE(waitUntil([&] { return lines.pids().size() == treeSize; }));
    std::vector<std::unique_ptr<ProcessHandle>> tree;
    for (const pid_t pid : lines.pids()) {
        // The handles are taken while the processes still run, since an id can be given to another
        // process after its owner has ended.
        tree.push_back(std::make_unique<ProcessHandle>(pid));
        ASSERT_TRUE(tree.back()->isValid()) << pid;
    }

    cancellation.cancel();
    EXPECT_EQ(runTask(process.finished()).end, End::cancelled);
    for (const auto &member : tree)
        EXPECT_TRUE(member->waitForEnd());
}

TEST(ProcessRun, NeverStartsOnceCancelled)
{
    ScratchDir folder;
    // The script's sole effect is this file, so its absence shows that the shell did not run; the
    // result alone could not tell that from a child stopped early.
    const QString marker = folder.filePath(QStringLiteral("started"));
    CancellationToken cancellation;
    cancellation.cancel();
    ProcessSetup setup = shell("touch \"$MARKER\"");
    setup.environment.insert(QStringLiteral("MARKER"), marker);
    setup.cancellation = cancellation;
    EXPECT_EQ(run(setup).end, End::cancelled);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ProcessRun, StopsTheTreeWhenItsOwnerGoes)
{
    auto owner = std::make_unique<QObject>();
    // The owner deletes the process as its QObject child, so the raw pointer must not be used
    // after the reset below.
    auto *process = new Process(owner.get());
    Lines lines(process);
    process->start(shell(treeScript));
    // The task is taken while the process exists and must outlast it: deleting the process has to
    // complete the wait with a cancelled result instead of leaving it hanging.
    QCoro::Task<ProcessResult> waiting = process->finished();
    ASSERT_TRUE(waitUntil([&] { return lines.pids().size() == treeSize; }));
    std::vector<std::unique_ptr<ProcessHandle>> tree;
    for (const pid_t pid : lines.pids())
        tree.push_back(std::make_unique<ProcessHandle>(pid));

    owner.reset();
    EXPECT_EQ(runTask(std::move(waiting)).end, End::cancelled);
    for (const auto &member : tree)
        EXPECT_TRUE(member->waitForEnd());
}
