// Building a local review is on the user's path when a folder comparison opens; this measures a
// large change and counts the git processes it starts, which must not grow with the files.
#include "git/LocalRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int changedFiles = 2000;
constexpr int changedLinesPerFile = 25; // removed and added: 50 diff lines a file, 100,000 in all

void runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Bench"),
                                                 QStringLiteral("-c"), QStringLiteral("user.email=bench@example.com")}
                                         + arguments);
    git.waitForFinished(-1);
}

void writeSources(const QString &folder, int version)
{
    for (int file = 0; file < changedFiles; ++file) {
        const QString path = QStringLiteral("%1/src/module%2/file%3.ts").arg(folder).arg(file / 100).arg(file);
        QDir().mkpath(QFileInfo(path).path());
        QByteArray text;
        for (int line = 0; line < 60; ++line) {
            const bool changes = line % 2 == 0 && line / 2 < changedLinesPerFile;
            text += "export const value" + QByteArray::number(line) + " = "
                    + QByteArray::number(changes ? version * 1000 + line : line) + ";\n";
        }
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(text);
    }
}

// A generated clone with one commit before and one after the change.
struct LargeChange {
    QTemporaryDir folder;
    QString counter;
    QString countingGit;

    LargeChange()
    {
        const QString repo = folder.filePath(QStringLiteral("repo"));
        QDir().mkpath(repo);
        runGit(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        writeSources(repo, 1);
        runGit(repo, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repo, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("base")});
        runGit(repo, {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("feature")});
        writeSources(repo, 2);
        runGit(repo, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("change")});
        // A clone keeps its history in packs; loose objects would measure the file system instead.
        runGit(repo, {QStringLiteral("gc"), QStringLiteral("--quiet")});

        // Counts every git process the review starts.
        counter = folder.filePath(QStringLiteral("count"));
        countingGit = folder.filePath(QStringLiteral("counting-git"));
        QFile script(countingGit);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\necho x >> '" + counter.toUtf8() + "'\nexec /usr/bin/git \"$@\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString repo() const { return folder.filePath(QStringLiteral("repo")); }

    int processes() const
    {
        QFile file(counter);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
};

LargeChange &largeChange()
{
    static LargeChange change;
    return change;
}

Review buildReview(const LocalRepository &repository)
{
    RepositoryInfo info;
    info.root = repository.root;
    info.name = QStringLiteral("repo");
    std::optional<Review> review;
    QEventLoop loop;
    auto build = [&]() -> QCoro::Task<> {
        auto built = co_await repository.review(ChosenRevision::branch(QStringLiteral("main")),
                                                ChosenRevision::branch(QStringLiteral("feature")), QStringLiteral("Bench"), info);
        if (built)
            review = std::move(*built);
        loop.quit();
    };
    auto running = build();
    if (!review)
        loop.exec();
    return *review;
}

void BuildLocalReview(benchmark::State &state)
{
    const LargeChange &change = largeChange();
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(change.repo()));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildReview(repository));
    state.SetItemsProcessed(state.iterations() * changedFiles);
}
BENCHMARK(BuildLocalReview)->Unit(benchmark::kMillisecond);

void GitProcessesPerLocalReview(benchmark::State &state)
{
    const LargeChange &change = largeChange();
    LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(change.repo()));
    repository.git.executable = change.countingGit;
    int files = 0;
    int lines = 0;
    for (auto _ : state) {
        QFile::remove(change.counter);
        const Review review = buildReview(repository);
        files = int(review.files.size());
        lines = 0;
        for (const FileChange &file : review.files)
            lines += file.additions + file.deletions;
    }
    state.counters["git_processes"] = change.processes();
    state.counters["files"] = files;
    state.counters["changed_lines"] = lines;
}
BENCHMARK(GitProcessesPerLocalReview)->Unit(benchmark::kMillisecond)->Iterations(1);

// One added file of 2,000,000 lines (208 MB), far past the size a review reads.
struct TooLargeFile {
    QTemporaryDir folder;

    TooLargeFile()
    {
        runGit(folder.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        runGit(folder.path(), {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                               QStringLiteral("-m"), QStringLiteral("base")});
        runGit(folder.path(), {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("feature")});
        QFile out(folder.filePath(QStringLiteral("generated.ts")));
        out.open(QIODevice::WriteOnly);
        const QByteArray line = "export const generated = '" + QByteArray(75, 'g') + "';\n";
        for (int i = 0; i < 2'000'000; ++i)
            out.write(line);
        out.close();
        runGit(folder.path(), {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(folder.path(), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("generated")});
    }
};

// The peak resident size since the last reset, in MiB.
double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Starts a measurement from what this process holds now: the previous run's review is let go (its
// last coroutine frames end on posted events, and the pool's finished task holds a copy of its result
// until the pool lets go of it) and freed memory is handed back, so that one run's peak does not
// include what another left behind, nor git's child the review it was forked beside.
void resetPeakResident()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Memory, not time: a file marked too large must not be built into blocks.
void PeakMemoryOfATooLargeFile(benchmark::State &state)
{
    static TooLargeFile change;
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(change.folder.path()));
    double peak = 0;
    qsizetype blocks = 0;
    for (auto _ : state) {
        resetPeakResident();
        const Review review = buildReview(repository);
        peak = peakResidentMiB();
        blocks = review.files.isEmpty() ? -1 : review.files.first().blocks.size();
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(PeakMemoryOfATooLargeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// A change of 100,000 files, one changed line in each: src/module<k>/file<n>.ts, 1,000 modules of 100.
// Written with fast-import, which needs neither a working tree nor 200,000 file writes. In the
// distinct shape every file has texts of its own; in the two-blob shape all of them hold one text
// before and one other after, so git reads two objects and the time goes into writing the diff.
constexpr int hugeChangeFiles = 100'000;

enum class Shape { distinct, twoBlobs };

struct HugeChange {
    QTemporaryDir folder;

    explicit HugeChange(Shape shape)
    {
        runGit(folder.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        QByteArray stream;
        const auto textOf = [](int version, int file) {
            QByteArray text;
            for (int line = 0; line < 8; ++line) {
                const int value = line == 4 ? version * 1'000'000 + file : line;
                text += "export const value" + QByteArray::number(line) + " = " + QByteArray::number(value) + ";\n";
            }
            return text;
        };
        if (shape == Shape::twoBlobs) {
            for (int version = 1; version <= 2; ++version) {
                const QByteArray text = textOf(version, 0);
                stream += "blob\nmark :" + QByteArray::number(version) + "\ndata " + QByteArray::number(text.size())
                          + "\n" + text + "\n";
            }
        }
        const auto commit = [&](const char *branch, int version, bool withParent) {
            stream += "commit refs/heads/" + QByteArray(branch) + "\n";
            stream += "committer Bench <bench@example.com> 1700000000 +0000\n";
            stream += "data 6\nchange\n";
            if (withParent)
                stream += "from refs/heads/main\n";
            for (int file = 0; file < hugeChangeFiles; ++file) {
                const QByteArray path = "src/module" + QByteArray::number(file / 100) + "/file" + QByteArray::number(file) + ".ts";
                if (shape == Shape::twoBlobs) {
                    stream += "M 100644 :" + QByteArray::number(version) + " " + path + "\n";
                    continue;
                }
                const QByteArray text = textOf(version, file);
                stream += "M 100644 inline " + path + "\ndata " + QByteArray::number(text.size()) + "\n" + text + "\n";
            }
        };
        commit("main", 1, false);
        commit("feature", 2, true);
        QProcess importer;
        importer.setWorkingDirectory(folder.path());
        importer.start(QStringLiteral("git"), {QStringLiteral("fast-import"), QStringLiteral("--quiet")});
        importer.write(stream);
        importer.closeWriteChannel();
        importer.waitForFinished(-1);
        runGit(folder.path(), {QStringLiteral("gc"), QStringLiteral("--quiet")});
    }
};

HugeChange &hugeChange(Shape shape)
{
    if (shape == Shape::twoBlobs) {
        static HugeChange change(Shape::twoBlobs);
        return change;
    }
    static HugeChange change(Shape::distinct);
    return change;
}

// Wall time and peak resident size of one git run, the yardstick the review is measured against.
struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
};

ChildRun timeGit(const QString &folder, const QStringList &arguments)
{
    // A child's peak counts its parent's until it execs, so this process's own goes down to what it
    // holds now first.
    resetPeakResident();
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        if (chdir(QFile::encodeName(folder).constData()) != 0)
            _exit(127);
        std::vector<QByteArray> owned{"git"};
        for (const QString &argument : arguments)
            owned.push_back(argument.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &argument : owned)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp("git", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {clock.nsecsElapsed() / 1e9, usage.ru_maxrss / 1024.0};
}

// git's own work for the same change: the unified diff the review asks for.
ChildRun runGitAlone(const HugeChange &change)
{
    return timeGit(change.folder.path(),
                   QStringList{QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                               QStringLiteral("-M"), QStringLiteral("-U3"), QStringLiteral("main"), QStringLiteral("feature")});
}

void GitAloneOnAHundredThousandFiles(benchmark::State &state)
{
    const HugeChange &change = hugeChange(Shape(state.range(0)));
    ChildRun git;
    for (auto _ : state) {
        git = runGitAlone(change);
        state.SetIterationTime(git.seconds);
    }
    state.counters["peak_rss_MiB"] = git.peakMiB;
}
BENCHMARK(GitAloneOnAHundredThousandFiles)
    ->ArgName("two_blobs")->Arg(int(Shape::distinct))->Arg(int(Shape::twoBlobs))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole review of the same change, git's process included in the time; the memory is this
// process's own highest peak of the runs, git's runs being separate processes. git alone runs again
// here, between the review's runs, so that the ratios compare runs at the same load (goals: time 1.2,
// memory 2).
void BuildLocalReviewOfAHundredThousandFiles(benchmark::State &state)
{
    const HugeChange &change = hugeChange(Shape(state.range(0)));
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(change.folder.path()));
    double peak = 0;
    double seconds = 0;
    double gitSeconds = 0;
    double gitPeak = 0;
    qsizetype files = 0;
    for (auto _ : state) {
        {
            resetPeakResident();
            QElapsedTimer clock;
            clock.start();
            const Review review = buildReview(repository);
            seconds += clock.nsecsElapsed() / 1e9;
            peak = std::max(peak, peakResidentMiB());
            files = review.files.size();
        }
        // git's child starts as a copy of this process, and its peak would count the review's memory.
        state.PauseTiming();
        const ChildRun git = runGitAlone(change);
        gitSeconds += git.seconds;
        gitPeak = std::max(gitPeak, git.peakMiB);
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["git_peak_rss_MiB"] = gitPeak;
    state.counters["peak_vs_git"] = peak / gitPeak;
    state.counters["time_vs_git"] = seconds / gitSeconds;
    state.counters["files"] = double(files);
}
BENCHMARK(BuildLocalReviewOfAHundredThousandFiles)
    ->ArgName("two_blobs")->Arg(int(Shape::distinct))->Arg(int(Shape::twoBlobs))
    ->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
