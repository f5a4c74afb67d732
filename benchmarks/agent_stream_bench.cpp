// An agent edits 1,000 files of a 20,000-file repository: how long from its last write until the
// stream's review shows every edit (the watcher's one-second latency included), and how much
// processor time the watching stream uses while nothing changes, which must be near zero.
#include "StreamedWork.h"
#include "agents/sessions/AgentStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// Commits a generated repository, starts a stream on it, then rewrites the same spread of files
// each round and waits until the stream's review holds that round's text. Only the wait after the
// last write is reported as the round's time. After the last round the event loop runs for three
// quiet seconds, while the stream is still open, to measure its idle cost.
constexpr int fileCount = 20'000;
constexpr int editedCount = 1'000;
constexpr int filesPerFolder = 100;

// File 250 is `src/m2/f250.ts`: the folder number is the index divided by 100, rounded down.
QString filePath(int index)
{
    return QStringLiteral("src/m%1/f%2.ts").arg(index / filesPerFolder).arg(index);
}

// Replaces the whole file, so an earlier round's `extra` does not pile up. The folder must already
// exist, since opening a QFile does not create it.
void writeFile(const QDir &root, int index, const QByteArray &extra)
{
    QFile file(root.filePath(filePath(index)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("export const value" + QByteArray::number(index) + " = " + QByteArray::number(index) + ";\n" + extra);
}

void git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // The identity is given on the command line so that the commit works on a machine with no git
    // user set up.
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                              QStringLiteral("user.email=bench@example.com")}
                      + arguments);
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("git %s failed", qPrintable(arguments.join(u' ')));
}

void EditsReachTheReview(benchmark::State &state)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    for (int folderIndex = 0; folderIndex < fileCount / filesPerFolder; ++folderIndex)
        root.mkpath(QStringLiteral("src/m%1").arg(folderIndex));
    for (int i = 0; i < fileCount; ++i)
        writeFile(root, i, {});
    git(folder.path(), {QStringLiteral("init"), QStringLiteral("-q")});
    git(folder.path(), {QStringLiteral("add"), QStringLiteral("-A")});
    git(folder.path(), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Start")});

    AgentStream stream(QFile::encodeName(folder.path()), QStringLiteral("Bench"), AgentStream::ClassifyChanges(),
                       std::nullopt);
    bool started = false;
    // The stream and the flag are parameters, not captures: the coroutine keeps its parameters
    // while suspended, but this temporary lambda is gone after the statement. Both referenced
    // objects outlive the wait below.
    [](AgentStream &stream, bool &started) -> QCoro::Task<> {
        co_await stream.start();
        started = true;
    }(stream, started);
    spinUntil([&] { return started; });
    if (stream.error())
        qFatal("%s", qPrintable(*stream.error()));

    int round = 0;
    for (auto _ : state) {
        // From the second round on, the 1,000 files already differ from the commit, so the file
        // count alone would accept the previous review. The round's number in the text tells them
        // apart.
        const QByteArray extra = "// round " + QByteArray::number(++round) + '\n';
        for (int i = 0; i < editedCount; ++i)
            writeFile(root, i * (fileCount / editedCount), extra);
        QElapsedTimer sinceLastWrite;
        sinceLastWrite.start();
        // The condition is checked every 10 ms, so the measured time can be late by about that
        // much.
        spinUntil([&] {
            return stream.review() && stream.review()->patch && stream.review()->files.size() == editedCount
                   && stream.review()->patch->contains(extra.trimmed());
        });
        state.SetIterationTime(double(sinceLastWrite.nsecsElapsed()) / 1e9);
    }

    // Nothing changes now: the watching stream should sleep.
    const double before = processorSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    // A percentage of one core, over all threads of this process but not its child processes: 30
    // ms of processor time in 3 seconds gives 1.
    state.counters["idle_cpu_percent"] = 100 * (processorSeconds() - before) / (double(idle.elapsed()) / 1000);
    stream.close();
}

} // namespace

// With a fixed count the library makes no trial calls to find one, each of which would build and
// commit the repository again.
BENCHMARK(EditsReachTheReview)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
