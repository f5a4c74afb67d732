/*
 * Runs one child process to its end, with its output going to files in a scratch folder instead of
 * pipes. runProcess polls for the child's end, for cancellation and for the time limit, and
 * between polls lets ProgressReader hand new output to the caller's callback. Once the child is
 * gone, readOutputTail reads the end of one capture file, which becomes the result or the error
 * message. The scratch folder lives as long as the call, so the text must be read before
 * runProcess returns.
 */
#include "git/ProcessRunner.h"

#include "core/PrivateTemp.h"
#include "core/ProcessTree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

namespace {

constexpr auto progressInterval = std::chrono::milliseconds(250);
constexpr int pollMilliseconds = 20;
constexpr qsizetype errorTailCharacters = 3000;

// Hands the captured output past `offset` to the callback: whole lines while the
// child runs, everything at the end.
class ProgressReader
{
public:
    ProgressReader(QString path, std::function<void(const QString &)> callback)
        : m_path(std::move(path)), m_callback(std::move(callback))
    {
    }

    // m_offset counts bytes already handed over, so each call starts where the last delivery
    // stopped. With "ab\ncd" in the file, a call with `final` false delivers "ab\n" and moves the
    // offset to 3; "cd" waits for its line feed or for the final call. Stopping at a line feed
    // also keeps a multi-byte UTF-8 character from being split between two pieces.
    void deliver(bool final)
    {
        if (!m_callback)
            return;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
            return;
        QByteArray data = file.readAll();
        if (!final) {
            const qsizetype lastLineFeed = data.lastIndexOf('\n');
            if (lastLineFeed < 0)
                return;
            data.truncate(lastLineFeed + 1);
        }
        if (data.isEmpty())
            return;
        m_offset += data.size();
        m_callback(QString::fromUtf8(data));
    }

private:
    QString m_path;
    std::function<void(const QString &)> m_callback;
    qint64 m_offset = 0;
};

bool createPrivateFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// `limit` is in bytes. A file of 262,150 bytes under the default limit is read from offset 6, and
// the text up to the first line feed is dropped, since the cut may fall inside a line or a
// character. A cut tail without a line feed gives an empty string, as does a file that cannot be
// opened.
QString readOutputTail(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (!file.seek(size >= limit ? size - limit : 0))
        return {};
    QByteArray data = file.readAll();
    if (size > limit) {
        const qsizetype firstLineFeed = data.indexOf('\n');
        if (firstLineFeed < 0)
            return {};
        data.remove(0, firstLineFeed + 1);
    }
    return QString::fromUtf8(data);
}

std::expected<QString, AgentServerError> runProcess(const ProcessRun &run)
{
    const auto scratch = createUniqueScratchDir(QStringLiteral("mirelo-discovery"));
    if (!scratch)
        return std::unexpected(AgentServerError{scratch.error()});
    const QDir folder(*scratch);
    const QString outputPath = folder.filePath(QStringLiteral("stdout"));
    const QString errorPath = folder.filePath(QStringLiteral("stderr"));
    // Declared before the QProcess, so it is destroyed after it: the folder goes away when the
    // process object no longer uses the files.
    const auto cleanUp = qScopeGuard([&] { removeTreeNoFollow(*scratch); });
    if (!createPrivateFile(outputPath) || !createPrivateFile(errorPath))
        return std::unexpected(AgentServerError{QStringLiteral("Mirelo could not create the output files of ") + run.name + QLatin1Char('.')});

    QProcessEnvironment environment;
    for (auto it = run.environment.cbegin(); it != run.environment.cend(); ++it)
        environment.insert(it.key(), it.value());

    QProcess process;
    process.setProgram(run.executable);
    process.setArguments(run.arguments);
    process.setProcessEnvironment(environment);
    if (!run.folder.isEmpty())
        process.setWorkingDirectory(run.folder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (run.progress) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(outputPath, QIODevice::Append);
    } else {
        process.setStandardOutputFile(outputPath, QIODevice::Append);
        process.setStandardErrorFile(errorPath, QIODevice::Append);
    }
    process.start();
    if (!process.waitForStarted(-1))
        return std::unexpected(AgentServerError{process.errorString()});

    ProgressReader progress(outputPath, run.progress);
    const QDeadlineTimer deadline(run.timeLimit);
    QElapsedTimer sinceDelivery;
    bool stopped = false;
    // waitForFinished also returns false for a process that has already ended, so without this
    // check a very short child could keep the loop going until the time limit.
    bool finished = process.state() == QProcess::NotRunning;
    while (!finished) {
        if (!sinceDelivery.isValid() || sinceDelivery.elapsed() >= progressInterval.count()) {
            progress.deliver(false);
            sinceDelivery.start();
        }
        if (run.cancelled->load() || deadline.hasExpired()) {
            stopped = true;
            break;
        }
        finished = process.waitForFinished(pollMilliseconds);
    }

    if (stopped) {
        // The process id is read before the wait, because QProcess reports 0 once the child has
        // ended.
        killProcessTree(process.processId(), SIGKILL);
        process.waitForFinished(-1);
        progress.deliver(true);
        // Cancellation is asked about first, so a run that was both canceled and out of time is
        // reported as canceled.
        if (run.cancelled->load())
            return std::unexpected(AgentServerError{run.name + QStringLiteral(" was canceled."), true});
        return std::unexpected(AgentServerError{
            run.name + QStringLiteral(" timed out. Check the connection or shell configuration and try again.")});
    }

    process.waitForFinished(-1);
    progress.deliver(true);
    const int status = process.exitCode();
    // The exit code has a meaning only after a normal exit, so a child that crashed counts as
    // failed whatever the code says.
    const bool succeeded = process.exitStatus() == QProcess::NormalExit && status == 0;
    // With a progress callback both streams are in the stdout file and the caller has already
    // received them, so a failure then names just the status. Without one, the error is the last
    // 3000 characters of stderr, or the status when stderr is empty.
    const QString text = readOutputTail(succeeded || run.progress ? outputPath : errorPath);
    if (succeeded)
        return text;
    if (!run.progress && !text.isEmpty())
        return std::unexpected(AgentServerError{text.right(errorTailCharacters)});
    return std::unexpected(AgentServerError{run.name + QStringLiteral(" failed (status ") + QString::number(status)
                                            + QStringLiteral(").")});
}
