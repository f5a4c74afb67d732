#include "process/Process.h"

#include "core/PathText.h"
#include "core/ProcessTree.h"
#include "process/ParentDeath.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QThread>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int widePipeBytes = 1 << 20;
// git writes its output 4 KiB at a time, and a reader woken for each piece spends more on waking
// than on reading (on one core, each wake also stops git): after each read a wide pipe is left to
// fill this long. It holds far more than arrives meanwhile, so the child does not wait for it, and
// the child's end is read at once.
constexpr std::chrono::milliseconds outputGatheringTime{3};

QString cannotEnter(const QByteArray &folder, int error)
{
    return QStringLiteral("Mirelo cannot enter the folder %1: %2.")
        .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(error)));
}

ProcessResult cancelledRun()
{
    ProcessResult result;
    result.end = ProcessResult::End::cancelled;
    return result;
}

ProcessResult notStarted(QString reason)
{
    ProcessResult result;
    result.end = ProcessResult::End::failedToStart;
    result.startError = std::move(reason);
    return result;
}

// The program and its arguments as bytes, for a run whose arguments carry bytes that are not UTF-8:
// QProcess would encode them as text and change them, so the child starts the program itself.
class ByteLaunch
{
public:
    static std::shared_ptr<ByteLaunch> needed(const ProcessSetup &setup)
    {
        const bool holdsBytes = PathText::holdsBytes(setup.program)
                                || std::ranges::any_of(setup.arguments, [](const QString &argument) {
                                       return PathText::holdsBytes(argument);
                                   });
        if (!holdsBytes)
            return nullptr;
        // Found as QProcess finds it; a program that is not there is left to QProcess to report.
        const QString program = setup.program.contains(QLatin1Char('/'))
                                    ? setup.program
                                    : QStandardPaths::findExecutable(setup.program);
        if (program.isEmpty())
            return nullptr;
        auto launch = std::make_shared<ByteLaunch>();
        launch->m_strings.append(PathText::encoded(program));
        for (const QString &argument : setup.arguments)
            launch->m_strings.append(PathText::encoded(argument));
        launch->m_inherits = setup.environment.inheritsFromParent();
        const QStringList variables = setup.environment.toStringList();
        for (const QString &variable : variables)
            launch->m_variables.append(QFile::encodeName(variable));
        launch->m_argv = pointersTo(launch->m_strings);
        launch->m_envp = pointersTo(launch->m_variables);
        return launch;
    }

    // In the child between fork and exec. Returns only when the program could not start, and QProcess's
    // own start of the same program then fails the same way and says why.
    void exec() const
    {
        ::execve(m_argv.front(), m_argv.data(), m_inherits ? environ : m_envp.data());
    }

private:
    static std::vector<char *> pointersTo(QList<QByteArray> &strings)
    {
        std::vector<char *> pointers;
        pointers.reserve(strings.size() + 1);
        for (QByteArray &string : strings)
            pointers.push_back(string.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    QList<QByteArray> m_strings;
    QList<QByteArray> m_variables;
    std::vector<char *> m_argv;
    std::vector<char *> m_envp;
    bool m_inherits = false;
};

} // namespace

ProcessSetup::ProcessSetup(QString program, QStringList arguments, std::chrono::milliseconds timeLimit)
    : program(std::move(program))
    , arguments(std::move(arguments))
    , timeLimit(timeLimit)
{
}

Process::Process(QObject *parent)
    : QObject(parent)
{
}

Process::~Process()
{
    delete m_outputGathering;
    delete m_outputArrived;
    if (isRunning()) {
        disconnect(m_process, nullptr, this, nullptr);
        killGroupAndTree(m_process->processId());
        reapWhenFinished(m_process);
    }
    if (!m_completion->result) {
        m_completion->result = cancelledRun();
        m_completion->latch.release();
    }
}

bool Process::isRunning() const
{
    return m_process && !m_completion->result;
}

QCoro::Task<ProcessResult> Process::finished() const
{
    // The completion outlives this object, so a waiter is resumed even when the Process goes first.
    const auto completion = m_completion;
    co_await completion->latch.wait();
    co_return *completion->result;
}

void Process::start(ProcessSetup setup)
{
    Q_ASSERT(!m_process && !m_completion->result);
    // The child ends with the thread that forks it, and only the main thread lasts as long as we do.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    m_setup = std::move(setup);
    if (m_setup.cancellation.isCancelled()) {
        finish(cancelledRun());
        return;
    }

    int folder = -1;
    if (!m_setup.workingDirectory.isEmpty()) {
        folder = ::open(m_setup.workingDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            finish(notStarted(cannotEnter(m_setup.workingDirectory, errno)));
            return;
        }
    }

    if (m_setup.outputReader && !openOutputPipe()) {
        if (folder >= 0)
            ::close(folder);
        return;
    }

    m_output = TailBuffer(m_setup.keptBytes);
    m_error = TailBuffer(m_setup.keptBytes);
    m_outputLines = LineSplitter(m_setup.keptBytes);
    m_errorLines = LineSplitter(m_setup.keptBytes);

    m_process = new QProcess(this);
    m_process->setProgram(m_setup.program);
    m_process->setArguments(m_setup.arguments);
    m_process->setProcessEnvironment(m_setup.environment);
    m_process->setProcessChannelMode(m_setup.mergeErrorIntoOutput ? QProcess::MergedChannels
                                                                  : QProcess::SeparateChannels);
    if (!m_setup.input)
        m_process->setStandardInputFile(QProcess::nullDevice());
    // A reader's pipe takes the place of QProcess's, which would read each piece into a buffer of
    // its own before the reader copies it again.
    if (m_outputPipe)
        m_process->setStandardOutputFile(QProcess::nullDevice());
    const int outputEnd = m_childOutputEnd;
    const bool merged = m_setup.mergeErrorIntoOutput;
    const pid_t application = ::getpid();
    const std::shared_ptr<const ByteLaunch> byteLaunch = ByteLaunch::needed(m_setup);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    m_process->setChildProcessModifier([folder, outputEnd, merged, application, byteLaunch] {
        if (folder >= 0 && ::fchdir(folder) != 0)
            ::_exit(127);
        if (outputEnd >= 0
            && (::dup2(outputEnd, STDOUT_FILENO) < 0 || (merged && ::dup2(outputEnd, STDERR_FILENO) < 0)))
            ::_exit(127);
        ::setsid();
        endWithParent(application);
        if (byteLaunch)
            byteLaunch->exec();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &Process::readStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &Process::readStandardError);
    connect(m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { onExited(exitCode, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onStartFailed();
    });

    m_process->start(m_setup.input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (folder >= 0)
        ::close(folder);
    // The child holds its end now: the pipe ends when the child's copy closes.
    if (m_childOutputEnd >= 0)
        ::close(std::exchange(m_childOutputEnd, -1));
    if (m_completion->result)
        return;
    if (m_outputPipe) {
        m_outputArrived = new QSocketNotifier(m_outputPipe->descriptor(), QSocketNotifier::Read, this);
        connect(m_outputArrived, &QSocketNotifier::activated, this, &Process::readStandardOutput);
        m_outputGathering = new QTimer(this);
        m_outputGathering->setSingleShot(true);
        m_outputGathering->setInterval(outputGatheringTime);
        connect(m_outputGathering, &QTimer::timeout, m_outputArrived, [this] { m_outputArrived->setEnabled(true); });
    }
    if (m_setup.input) {
        m_process->write(*m_setup.input);
        m_process->closeWriteChannel();
    }

    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { stopTree(ProcessResult::End::timedOut); });
    m_deadline->start(std::max(m_setup.timeLimit, std::chrono::milliseconds(0)));
    m_setup.cancellation.onCancel(this, [this] { stopTree(ProcessResult::End::cancelled); });
}

bool Process::openOutputPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        finish(notStarted(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    m_outputPipe = std::make_unique<OutputPipe>(ends[0]);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // A reader that works through the output as it comes (a review's diff of 45 MB) takes a while
    // over each piece: a pipe of 1 MiB, the most the system usually grants, lets the child write on
    // meanwhile instead of waiting at every 64 KiB. Without the room the pipe keeps its size, and
    // is read as soon as anything arrives.
    m_outputGathers = ::fcntl(ends[0], F_SETPIPE_SZ, widePipeBytes) >= widePipeBytes;
    // The child's end must not be one of the standard descriptors that QProcess sets up in the
    // child before the end is moved onto standard output (an application started without them).
    if (ends[1] > STDERR_FILENO) {
        m_childOutputEnd = ends[1];
        return true;
    }
    m_childOutputEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(ends[1]);
    if (m_childOutputEnd < 0) {
        finish(notStarted(QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    return true;
}

void Process::readStandardOutput()
{
    if (m_outputPipe) {
        m_setup.outputReader->readAvailable(*m_outputPipe);
        if (!m_outputArrived)
            return;
        // A closed pipe reads as ready for good.
        if (m_outputPipe->atEnd())
            m_outputArrived->setEnabled(false);
        else if (m_outputGathers) {
            m_outputArrived->setEnabled(false);
            m_outputGathering->start();
        }
        return;
    }
    // Without a listener the bytes go straight into the kept chunks: splitting would only hold a
    // second copy of a long last line, and a piece read first would be one more copy of the output.
    if (!isSignalConnected(QMetaMethod::fromSignal(&Process::standardOutputLines))) {
        m_process->setReadChannel(QProcess::StandardOutput);
        m_output.readAvailable(*m_process);
        return;
    }
    const QByteArray data = m_process->readAllStandardOutput();
    m_output.append(data);
    const QByteArray lines = m_outputLines.take(data);
    if (!lines.isEmpty())
        Q_EMIT standardOutputLines(lines);
}

void Process::readStandardError()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&Process::standardErrorLines))) {
        m_process->setReadChannel(QProcess::StandardError);
        m_error.readAvailable(*m_process);
        return;
    }
    const QByteArray data = m_process->readAllStandardError();
    m_error.append(data);
    const QByteArray lines = m_errorLines.take(data);
    if (!lines.isEmpty())
        Q_EMIT standardErrorLines(lines);
}

void Process::stopTree(ProcessResult::End reason)
{
    if (!isRunning() || m_stopReason)
        return;
    m_stopReason = reason;
    m_deadline->stop();
    const pid_t child = m_process->processId();
    if (child > 0)
        killGroupAndTree(child);
    else
        m_process->kill();
}

void Process::onExited(int exitCode, bool crashed)
{
    readStandardOutput();
    if (!m_setup.mergeErrorIntoOutput)
        readStandardError();
    if (const QByteArray rest = m_outputLines.rest(); !rest.isEmpty())
        Q_EMIT standardOutputLines(rest);
    if (const QByteArray rest = m_errorLines.rest(); !rest.isEmpty())
        Q_EMIT standardErrorLines(rest);
    ProcessResult result;
    result.end = m_stopReason.value_or(ProcessResult::End::exited);
    result.status = exitCode;
    result.signalled = crashed;
    result.standardOutput = m_output.take();
    result.standardError = m_error.take();
    finish(std::move(result));
}

void Process::onStartFailed()
{
    if (m_completion->result)
        return;
    finish(notStarted(m_process->errorString()));
}

void Process::finish(ProcessResult result)
{
    if (m_deadline)
        m_deadline->stop();
    if (m_childOutputEnd >= 0)
        ::close(std::exchange(m_childOutputEnd, -1));
    // A grandchild may still hold the pipe open; what it writes after the child's end is not the run's.
    delete std::exchange(m_outputGathering, nullptr);
    delete std::exchange(m_outputArrived, nullptr);
    m_outputPipe.reset();
    m_completion->result = std::move(result);
    if (m_setup.outputReader)
        m_setup.outputReader->endOfOutput();
    m_completion->latch.release();
    Q_EMIT done();
}

QCoro::Task<ProcessResult> runToEnd(ProcessSetup setup)
{
    Process process;
    process.start(std::move(setup));
    co_return co_await process.finished();
}

#include "moc_Process.cpp"
