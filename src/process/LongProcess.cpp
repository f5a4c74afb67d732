/*
 * Runs one child program in a session of its own, passes its output on as signals and lets
 * coroutines wait for its start and its end. start() sets up the child and connects the QProcess;
 * the handlers at the end of the file record each result in the shared state and release the
 * matching latch. Waiters hold that state through a shared_ptr, so they can complete after the
 * LongProcess is destroyed. A result is stored before its latch is released, because a waiter
 * reads it on waking.
 */
#include "process/LongProcess.h"

#include "core/ProcessTree.h"
#include "process/ParentDeath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Resumes the waiters from the event loop, so none runs inside our handlers or our destructor,
// where it could delete the process whose signal is being delivered.
void releaseLater(Latch &latch)
{
    // The latch is the receiver of the queued call, so Qt drops the call if the latch is destroyed
    // first.
    QMetaObject::invokeMethod(&latch, &Latch::release, Qt::QueuedConnection);
}

// True once `latch` is released; false when `limit` passed or `cancellation` fired first. The
// caller keeps the latch alive.
QCoro::Task<bool> awaitLatch(Latch *latch, std::chrono::milliseconds limit,
                             CancellationToken cancellation)
{
    // Asked before the cancellation, so a result that is already known wins over a token that has
    // fired.
    if (latch->isReleased())
        co_return true;
    if (cancellation.isCancelled())
        co_return false;
    // A latch for this one wait, released by the first of three events: the awaited latch, the
    // cancellation or the timer. The coroutine owns it until the wait is over.
    const auto woken = std::make_shared<Latch>();
    Latch *wake = woken.get();
    QObject::connect(latch, &Latch::released, wake, &Latch::release);
    cancellation.onCancel(wake, [wake] { wake->release(); });
    // A negative limit counts as zero.
    QTimer::singleShot(std::max(limit, std::chrono::milliseconds(0)), wake, [wake] { wake->release(); });
    co_await woken->wait();
    // Looks at the awaited latch itself, not at what woke us, so a release that came together with
    // the timeout still counts.
    co_return latch->isReleased();
}

QString secondsText(std::chrono::milliseconds limit)
{
    // Rounds down: 1500 ms reads "1 second".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return QString::number(seconds) + (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

} // namespace

LongProcessSetup::LongProcessSetup(QString program, QStringList arguments)
    : program(std::move(program))
    , arguments(std::move(arguments))
{
}

LongProcess::LongProcess(LongProcessSetup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_outputLines(m_setup.longestLine)
    , m_errorLines(m_setup.longestLine)
{
}

LongProcess::~LongProcess()
{
    // Whoever waits in started() would otherwise sit out the whole limit.
    if (!m_shared->start) {
        m_shared->start = std::unexpected(QStringLiteral("%1 was stopped before it started.")
                                              .arg(QFileInfo(m_setup.program).fileName()));
        releaseLater(m_shared->startKnown);
    }
    if (isRunning()) {
        // Disconnected before the kill, so that no handler runs on a half destroyed object.
        disconnect(m_process, nullptr, this, nullptr);
        killGroupAndTree(processId());
        // The end is still told to whoever waits for it, once the event loop has reaped the child.
        connect(m_process, &QProcess::finished, m_process,
                [shared = m_shared](int exitCode, QProcess::ExitStatus status) {
                    // As in onFinished, a child ended by a signal has no status. The lambda holds
                    // the shared state itself, since this object is gone when it runs.
                    shared->exit = Exit{status == QProcess::CrashExit ? std::nullopt : std::optional<int>(exitCode)};
                    shared->ended.release();
                });
        reapWhenFinished(m_process);
    } else if (!m_shared->ended.isReleased()) {
        // Reached when no child ever ran, and when a listener deletes this object during
        // onFinished; in that case the exit is already stored and waiters receive it.
        releaseLater(m_shared->ended);
    }
}

void LongProcess::start()
{
    Q_ASSERT(!m_process && !m_shared->start);
    // The child ends with the thread that forks it, and only the main thread lasts as long as we do.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Goes through onStartFailed like any other failure, so waiters and startFailed listeners hear
    // of it; the signal is emitted before start() returns.
    if (m_setup.cancellation.isCancelled()) {
        onStartFailed(QStringLiteral("%1 was canceled.").arg(QFileInfo(m_setup.program).fileName()));
        return;
    }

    int folder = -1;
    if (!m_setup.workingDirectory.isEmpty()) {
        // Opened in the parent, so a failure has a readable reason before any child exists and the
        // child needs only fchdir. O_CLOEXEC keeps the descriptor out of the started program.
        folder = ::open(m_setup.workingDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            onStartFailed(QStringLiteral("Mirelo cannot enter the folder %1: %2.")
                              .arg(QFile::decodeName(m_setup.workingDirectory),
                                   QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    }

    m_process = new QProcess(this);
    m_process->setProgram(m_setup.program);
    m_process->setArguments(m_setup.arguments);
    m_process->setProcessEnvironment(m_setup.environment);
    const bool merged = m_setup.errorOutput == LongProcessSetup::ErrorOutput::merged;
    m_process->setProcessChannelMode(merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!m_setup.writableInput)
        m_process->setStandardInputFile(QProcess::nullDevice());
    // In descriptor mode this is only a placeholder that spares a pipe; dup2 in the child replaces
    // it.
    if (m_setup.errorOutput == LongProcessSetup::ErrorOutput::discarded
        || m_setup.errorOutput == LongProcessSetup::ErrorOutput::descriptor)
        m_process->setStandardErrorFile(QProcess::nullDevice());
    const int errors = m_setup.errorOutput == LongProcessSetup::ErrorOutput::descriptor ? m_setup.errorDescriptor : -1;
    // Taken before the fork, as getpid() in the child would give the child's own id.
    const pid_t application = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls. The new session makes
    // the child the leader of a process group that whatever it starts joins.
    m_process->setChildProcessModifier([folder, errors, application] {
        // The program must not run in the wrong folder. _exit ends the child without running the
        // exit handlers copied from the application.
        if (folder >= 0 && ::fchdir(folder) != 0)
            ::_exit(127);
        // The copy made by dup2 stays open across exec even if the original is marked
        // close-on-exec.
        if (errors >= 0)
            ::dup2(errors, STDERR_FILENO);
        ::setsid();
        endWithParent(application);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &LongProcess::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &LongProcess::readError);
    connect(m_process, &QProcess::bytesWritten, this, &LongProcess::inputWritten);
    connect(m_process, &QProcess::started, this, &LongProcess::onStarted);
    connect(m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, status == QProcess::CrashExit); });
    // A crash is not handled here, because finished reports it as well.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onStartFailed(m_process->errorString());
        else if (error == QProcess::WriteError)
            Q_EMIT inputFailed();
    });
    // Opened read-only, the QProcess is not writable, and write() then returns false.
    m_process->start(m_setup.writableInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    // The child received its own copy at the fork, so ours is no longer needed.
    if (folder >= 0)
        ::close(folder);
    // The token may fire after the child has ended, hence the check.
    m_setup.cancellation.onCancel(this, [this] {
        if (isRunning())
            kill();
    });
}

QCoro::Task<std::expected<void, QString>> LongProcess::started(std::chrono::milliseconds limit,
                                                               CancellationToken cancellation) const
{
    // Copied before the first suspension, because this object may be destroyed during the wait;
    // nothing below touches a member.
    const auto shared = m_shared;
    const QString name = QFileInfo(m_setup.program).fileName();
    // The release is queued, so the result can be stored while the latch is still closed. A limit
    // that passes in that gap still yields the stored result.
    if (!co_await awaitLatch(&shared->startKnown, limit, cancellation) && !shared->start) {
        if (cancellation.isCancelled())
            co_return std::unexpected(QStringLiteral("The start of %1 was canceled.").arg(name));
        co_return std::unexpected(QStringLiteral("%1 did not start within %2.").arg(name, secondsText(limit)));
    }
    co_return *shared->start;
}

QCoro::Task<std::optional<LongProcess::Exit>> LongProcess::finished(std::chrono::milliseconds limit,
                                                                    CancellationToken cancellation) const
{
    const auto shared = m_shared;
    co_await awaitLatch(&shared->ended, limit, cancellation);
    // The exit is stored before the last output has been given, so the latch decides whether it
    // may be told. After a failed start the latch is released with no exit stored.
    co_return shared->ended.isReleased() ? shared->exit : std::nullopt;
}

bool LongProcess::isRunning() const
{
    // Also true while the child is still starting.
    return m_process && m_process->state() != QProcess::NotRunning;
}

pid_t LongProcess::processId() const
{
    return m_process ? pid_t(m_process->processId()) : 0;
}

QString LongProcess::errorString() const
{
    return m_process ? m_process->errorString() : QString();
}

bool LongProcess::write(QByteArrayView bytes)
{
    // QProcess keeps what the pipe cannot take yet and writes it from the event loop in order, so
    // writes never interleave and the caller never blocks.
    if (!isRunning() || !m_process->isWritable())
        return false;
    // Bytes accepted only in part count as a failure.
    return m_process->write(bytes.data(), bytes.size()) == bytes.size();
}

qint64 LongProcess::bytesToWrite() const
{
    return m_process ? m_process->bytesToWrite() : 0;
}

void LongProcess::closeInput()
{
    // QProcess closes the channel only after the queued bytes have been written.
    if (m_process)
        m_process->closeWriteChannel();
}

void LongProcess::terminate()
{
    // A negative id addresses the whole group, which setsid gave the child's own id. Without a
    // child the id is 0, and kill would signal the application's own group.
    if (isRunning())
        ::kill(-processId(), SIGTERM);
}

void LongProcess::kill()
{
    if (isRunning())
        killGroupAndTree(processId());
}

void LongProcess::stop(std::chrono::milliseconds grace)
{
    // The timer is never reset, so a second call neither repeats the SIGTERM nor extends the
    // grace.
    if (!isRunning() || m_killTimer)
        return;
    terminate();
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, &LongProcess::kill);
    m_killTimer->start(grace);
}

QCoro::Task<> LongProcess::waitForExit(std::chrono::milliseconds grace, CancellationToken killNow)
{
    if (!isRunning())
        co_return;
    const auto shared = m_shared;
    const QPointer<LongProcess> self(this);
    // False means that the grace passed or `killNow` fired; both lead to the kill.
    if (co_await awaitLatch(&shared->ended, grace, killNow))
        co_return;
    // The object may have been destroyed during the wait; its destructor has then killed the child
    // already.
    if (self)
        self->kill();
    // Waits with a fresh token, because a `killNow` that has fired would end this wait at once.
    co_await awaitLatch(&shared->ended, reapLimit, CancellationToken());
}

void LongProcess::readOutput()
{
    const QByteArray data = m_process->readAllStandardOutput();
    // With whole lines, "ab\ncd" gives "ab\n" now, and "cd" stays in the splitter until more
    // arrives or the child ends.
    const QByteArray given = m_setup.wholeLines ? m_outputLines.take(data) : data;
    if (!given.isEmpty())
        Q_EMIT standardOutput(given);
}

void LongProcess::readError()
{
    const QByteArray data = m_process->readAllStandardError();
    const QByteArray given = m_setup.wholeLines ? m_errorLines.take(data) : data;
    if (!given.isEmpty())
        Q_EMIT standardError(given);
}

void LongProcess::onStarted()
{
    if (m_shared->start)
        return;
    m_shared->start.emplace();
    releaseLater(m_shared->startKnown);
}

void LongProcess::onStartFailed(const QString &reason)
{
    // The first result stands; a later one neither replaces it nor emits again.
    if (m_shared->start)
        return;
    m_shared->start = std::unexpected(reason);
    releaseLater(m_shared->startKnown);
    // A child that never started has no end to wait for, so finished() completes as well, with
    // none.
    releaseLater(m_shared->ended);
    Q_EMIT startFailed(reason);
}

void LongProcess::onFinished(int exitCode, bool crashed)
{
    const std::optional<int> status = crashed ? std::nullopt : std::optional<int>(exitCode);
    // Stored before any signal is emitted, so the end is not lost if a listener deletes this
    // object.
    m_shared->exit = Exit{status};
    // A listener may delete this object from any of the signals below; its destructor then tells
    // the waiters.
    const QPointer<LongProcess> self(this);
    // Takes what is left in the pipe, so that it is given before exited.
    readOutput();
    if (self && m_setup.errorOutput == LongProcessSetup::ErrorOutput::separate)
        readError();
    // A last line without a line feed is still held by the splitter and has to be given before
    // exited.
    if (self && m_setup.wholeLines) {
        if (const QByteArray rest = m_outputLines.rest(); !rest.isEmpty())
            Q_EMIT standardOutput(rest);
        if (const QByteArray rest = m_errorLines.rest(); self && !rest.isEmpty())
            Q_EMIT standardError(rest);
    }
    if (!self)
        return;
    if (m_killTimer)
        m_killTimer->stop();
    // The release is queued while exited is emitted directly, so directly connected listeners run
    // before the waiters resume.
    releaseLater(m_shared->ended);
    Q_EMIT exited(status);
}

#include "moc_LongProcess.cpp"
