/*
 * Runs AgentServerProcess against small shell scripts that play the server, and checks its two
 * text helpers, findAddress and withLastLines, on plain strings. A script prints a loopback
 * address to count as ready, then mostly sleeps so that the test decides when it ends. The usual
 * path is makeServer, start() through runTask, then either the address or an error message, and
 * last the exited signal that the spy recorded. Scripts that write a file the test reads straight
 * after start() write it before they print the address, because start() returning is the only sign
 * that the file is there.
 */
#include "agents/AgentServerProcess.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Both sentences begin with the name that makeServer gives the setup, so a new name there has to
// be changed here too.
const QString stoppedEarly = QStringLiteral("The test server stopped before it was ready.");
// The limit of the test that waits for it, as the sentence says it.
const QString tooSlow = QStringLiteral("The test server did not start within 1 second.");

// Members are destroyed in reverse order, so the spy goes before the process it watches.
struct Server {
    std::unique_ptr<AgentServerProcess> process;
    std::unique_ptr<QSignalSpy> exits;
};

// The spy is attached before anyone can call start(), so even a server that ends at once has its
// exit recorded. The environment holds just a PATH, which the scripts need to find sleep, head, tr
// and touch.
Server makeServer(const QString &program, std::chrono::milliseconds startLimit = AgentServerSetup::defaultStartLimit)
{
    AgentServerSetup setup(program, {QStringLiteral("serve")});
    setup.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    setup.startLimit = startLimit;
    setup.name = QStringLiteral("The test server");
    Server server{std::make_unique<AgentServerProcess>(std::move(setup)), nullptr};
    server.exits = std::make_unique<QSignalSpy>(server.process.get(), &AgentServerProcess::exited);
    return server;
}

// Returns the status carried by the first exited signal, where nullopt means that a signal ended
// the server. A signal that never came gives nullopt as well, but then the added failure already
// fails the test.
std::optional<int> waitForExitSignal(QSignalSpy &exits)
{
    // QSignalSpy::wait waits for a new emission, so an exit that is already recorded must be
    // looked for first, or the wait would run to its limit for nothing.
    if (exits.isEmpty() && !exits.wait(int(eventLimit.count())))
        ADD_FAILURE() << "The server never reported its end.";
    return exits.isEmpty() ? std::nullopt : exits.first().first().value<std::optional<int>>();
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // A killed orphan stays a zombie until init reaps it.
    const QByteArray line = stat.readAll();
    // The state letter follows the program's name, which stands in parentheses and may hold some
    // itself, hence the search for the last one. In "77 (sleep) Z 1" it is at index 9, so the
    // letter is read at 11. An empty read gives no letter and counts as still there.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

TEST(AgentServerAddress, TheFirstLoopbackAddressWithDigitsIsTaken)
{
    struct Case {
        const char *name;
        QString output;
        std::optional<QString> want;
    };
    // The result is cut right after the port's digits, so a path or a line break behind them is
    // dropped. The last four rows each miss one part of the pattern: the numeric host, the digits,
    // the scheme and the exact address.
    const Case cases[] = {
        {"words before", QStringLiteral("codex app-server listening on ws://127.0.0.1:4500\n"),
         QStringLiteral("ws://127.0.0.1:4500")},
        {"path after the port", QStringLiteral("opencode server at http://127.0.0.1:38211/v1/events"),
         QStringLiteral("http://127.0.0.1:38211")},
        {"the first of two", QStringLiteral("ws://127.0.0.1:1 ws://127.0.0.1:2"), QStringLiteral("ws://127.0.0.1:1")},
        {"a host name", QStringLiteral("listening on ws://localhost:4500\n"), std::nullopt},
        {"no port digits", QStringLiteral("listening on ws://127.0.0.1:\n"), std::nullopt},
        {"another scheme", QStringLiteral("https://127.0.0.1:443\n"), std::nullopt},
        {"another loopback address", QStringLiteral("ws://127.0.0.2:4500\n"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentServerProcess::findAddress(c.output), c.want) << c.name;
}

TEST(AgentServerAddress, FailuresEndWithTheLastThreeNonEmptyLines)
{
    // Blank lines are skipped before counting: of one, two, three and four, the last three remain.
    // Output with nothing but blank lines adds nothing, not even a line break.
    EXPECT_EQ(AgentServerProcess::withLastLines(stoppedEarly, u"one\n\ntwo\nthree\n\nfour\n\n"),
              stoppedEarly + QStringLiteral("\ntwo\nthree\nfour"));
    EXPECT_EQ(AgentServerProcess::withLastLines(stoppedEarly, u"only\n"), stoppedEarly + QStringLiteral("\nonly"));
    EXPECT_EQ(AgentServerProcess::withLastLines(stoppedEarly, u"\n\n"), stoppedEarly);
    // The interactive shell's own notes, its two complaints and the job number, are no words of
    // the server and are left out. With nothing else in the output, as in the next check, the
    // sentence stands alone.
    EXPECT_EQ(AgentServerProcess::withLastLines(
                  tooSlow, u"bash: cannot set terminal process group (-1): Inappropriate ioctl for device\n"
                           u"bash: no job control in this shell\n[1] 13045\nerror: port in use\n"),
              tooSlow + QStringLiteral("\nerror: port in use"));
    EXPECT_EQ(AgentServerProcess::withLastLines(tooSlow, u"bash: no job control in this shell\n"), tooSlow);
}

TEST(AgentServerProcess, ReturnsTheAddressFromEitherStreamEvenInPieces)
{
    struct Case {
        const char *name;
        QByteArray script;
        QString want;
    };
    // The last row splits the address inside its host, with a pause between the halves, so neither
    // piece matches alone and the output has to be joined before it is searched.
    const Case cases[] = {
        {"standard output", "echo 'starting up'\necho 'listening on ws://127.0.0.1:4500 (ready)'\nexec sleep 300\n",
         QStringLiteral("ws://127.0.0.1:4500")},
        {"standard error", "echo 'server at http://127.0.0.1:8123/rpc' >&2\nexec sleep 300\n",
         QStringLiteral("http://127.0.0.1:8123")},
        {"in pieces", "printf 'ws://127.0.'\nsleep 0.2\nprintf '0.1:77\\n'\nexec sleep 300\n",
         QStringLiteral("ws://127.0.0.1:77")},
    };
    for (const Case &c : cases) {
        FakePrograms programs;
        Server server = makeServer(programs.add(QStringLiteral("server"), c.script));
        const auto address = runTask(server.process->start());
        // The streamed text is evaluated only when the assertion fails, so error() is not touched
        // on a result that holds a value.
        ASSERT_TRUE(address.has_value()) << c.name << ": " << address.error().message.toStdString();
        EXPECT_EQ(*address, c.want) << c.name;
        EXPECT_TRUE(server.process->isRunning()) << c.name;

        server.process->terminate();
        runTask(server.process->waitForExit());
        EXPECT_FALSE(server.process->isRunning()) << c.name;
        EXPECT_EQ(waitForExitSignal(*server.exits), std::nullopt) << c.name << ": ended by SIGTERM";
        // The spy keeps every emission, so a second report of the same end would show here.
        EXPECT_EQ(server.exits->size(), 1) << c.name;
    }
}

TEST(AgentServerProcess, AServerThatEndsFirstSaysWhyAndReportsItsStatus)
{
    FakePrograms programs;
    // Four lines are printed over both streams, and the message keeps the last three, so "reading
    // config" falls away. The empty line belongs to the script and prints nothing.
    Server server = makeServer(programs.add(
        QStringLiteral("server"), "echo 'reading config'\necho 'error: one' >&2\n\necho 'error: two' >&2\n"
                                  "echo 'error: port in use' >&2\nexit 3\n"));
    const auto address = runTask(server.process->start());
    ASSERT_FALSE(address.has_value());
    EXPECT_EQ(address.error().message, stoppedEarly + QStringLiteral("\nerror: one\nerror: two\nerror: port in use"));
    EXPECT_EQ(waitForExitSignal(*server.exits), 3);
}

TEST(AgentServerProcess, AServerThatNeverPrintsAnAddressTimesOutAndIsStopped)
{
    FakePrograms programs;
    // Only the numeric loopback address counts, so this server is never ready.
    Server server = makeServer(programs.add(QStringLiteral("server"), "echo 'listening on ws://localhost:4500'\n"
                                                                      "exec sleep 300\n"),
                               200ms);
    const auto address = runTask(server.process->start());
    ASSERT_FALSE(address.has_value());
    // The limit of 200 ms reads as "1 second" in the sentence. The test never calls terminate(),
    // so the signal that ends the server has to come from the failed start itself.
    EXPECT_EQ(address.error().message, tooSlow + QStringLiteral("\nlistening on ws://localhost:4500"));
    EXPECT_EQ(waitForExitSignal(*server.exits), std::nullopt) << "terminated by a signal";
}

TEST(AgentServerProcess, AProgramThatCannotStartFailsWithTheSystemsWords)
{
    ScratchDir folder;
    Server server = makeServer(folder.filePath(QStringLiteral("missing-server")));
    const auto address = runTask(server.process->start());
    ASSERT_FALSE(address.has_value());
    // The wording belongs to the system, so it is only checked to be there and not to be the
    // sentence for a server that ran and then ended.
    EXPECT_FALSE(address.error().message.isEmpty());
    EXPECT_FALSE(address.error().message.startsWith(stoppedEarly));
}

TEST(AgentServerProcess, SeesOnlyTheGivenEnvironmentAndFolder)
{
    FakePrograms programs;
    ScratchDir folder;
    // The script writes to a relative path, so finding the file in the given folder already shows
    // where it ran. `${HOME-unset}` prints "unset" only if HOME is missing altogether, which
    // catches the test's own environment leaking in.
    AgentServerSetup setup(programs.add(QStringLiteral("server"),
                                        "printf '%s|%s|%s\\n' \"$MIRELO_TOKEN\" \"${HOME-unset}\" \"$(pwd)\" > seen\n"
                                        "echo ws://127.0.0.1:9\nexec sleep 300\n"),
                           {});
    setup.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                         {QStringLiteral("MIRELO_TOKEN"), QStringLiteral("secret-1")}};
    setup.folder = QFile::encodeName(folder.path());
    AgentServerProcess server(std::move(setup));
    ASSERT_TRUE(runTask(server.start()).has_value());

    QFile seen(folder.filePath(QStringLiteral("seen")));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(seen.readAll()), QStringLiteral("secret-1|unset|%1\n").arg(folder.path()));
}

// A server that keeps talking after it is ready must never block on a full pipe.
TEST(AgentServerProcess, OutputAfterTheAddressIsDrained)
{
    FakePrograms programs;
    ScratchDir folder;
    const QString marker = folder.filePath(QStringLiteral("done"));
    // Two million bytes are far more than a Linux pipe holds by default, 64 KiB. The script
    // reaches touch only after all of them are written, so the marker appears only if someone
    // keeps reading after start() has returned.
    Server server = makeServer(programs.add(QStringLiteral("server"),
                                            "echo ws://127.0.0.1:9\nhead -c 2000000 /dev/zero | tr '\\0' x\n"
                                            "touch '" + QFile::encodeName(marker) + "'\nexec sleep 300\n"));
    ASSERT_TRUE(runTask(server.process->start()).has_value());
    EXPECT_TRUE(eventually([&] { return QFile::exists(marker); }));
}

// Stopping reaches what the server started, and a server that ignores SIGTERM is killed.
TEST(AgentServerProcess, StoppingReachesTheWholeGroup)
{
    FakePrograms programs;
    ScratchDir folder;
    const QString childPid = folder.filePath(QStringLiteral("child"));
    // An ignored signal stays ignored in the programs a shell starts, so the background sleep
    // shrugs off SIGTERM just as the script does. Its process id is written before the address,
    // ready for the test to read.
    Server server = makeServer(programs.add(QStringLiteral("server"),
                                            "trap '' TERM\nsleep 300 &\necho $! > '" + QFile::encodeName(childPid)
                                                + "'\necho ws://127.0.0.1:9\nwhile :; do sleep 1; done\n"));
    ASSERT_TRUE(runTask(server.process->start()).has_value());
    QFile pidFile(childPid);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 child = pidFile.readAll().trimmed().toLongLong();
    // Text that is no number reads as 0, and /proc/0 does not exist, so without this check
    // processGone would pass for a child that was never found.
    ASSERT_GT(child, 0);

    server.process->terminate();
    // The token is cancelled before the wait begins, so the wait starts out of patience. As the
    // script ignores SIGTERM and the exit must still carry no status, only a signal that cannot be
    // ignored fits.
    CancellationToken impatient;
    impatient.cancel();
    runTask(server.process->waitForExit(impatient));
    EXPECT_FALSE(server.process->isRunning());
    EXPECT_EQ(waitForExitSignal(*server.exits), std::nullopt);
    // isRunning() and the exit signal speak of the server alone, so its child is looked up by
    // process id, repeatedly, as it may vanish a little later.
    EXPECT_TRUE(eventually([&] { return processGone(child); })) << "the server's own child survived";
}

TEST(AgentServerProcess, DestroyingTheObjectKillsTheServer)
{
    FakePrograms programs;
    ScratchDir folder;
    const QString pidPath = folder.filePath(QStringLiteral("pid"));
    // exec keeps the process id, so the number the shell writes for itself is also that of the
    // sleep that replaces it.
    Server server = makeServer(programs.add(QStringLiteral("server"), "echo $$ > '" + QFile::encodeName(pidPath)
                                                                          + "'\necho ws://127.0.0.1:9\nexec sleep 300\n"));
    ASSERT_TRUE(runTask(server.process->start()).has_value());
    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    // Neither terminate() nor waitForExit() comes first, so the destructor alone has to end the
    // server. The process id was read beforehand because the object can no longer be asked.
    server.process.reset();

    EXPECT_TRUE(eventually([&] { return processGone(pid); }));
}
