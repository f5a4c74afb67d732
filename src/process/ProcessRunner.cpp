#include "process/ProcessRunner.h"

#include "process/LoginShell.h"
#include "process/Process.h"

#include <QProcessEnvironment>

namespace {

constexpr qsizetype errorTailCharacters = 3000;

// A tail that lost its beginning starts at its first whole line; without a line
// feed nothing of it is whole.
QString tailText(const CapturedOutput &output)
{
    if (!output.cut)
        return QString::fromUtf8(output.bytes);
    const qsizetype firstLineFeed = output.bytes.indexOf('\n');
    if (firstLineFeed < 0)
        return {};
    return QString::fromUtf8(QByteArrayView(output.bytes).sliced(firstLineFeed + 1));
}

QProcessEnvironment wholeEnvironment(const QMap<QString, QString> &variables)
{
    QProcessEnvironment environment;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

std::expected<QString, AgentServerError> judge(const ProcessRun &run, const ProcessResult &result)
{
    switch (result.end) {
    case ProcessResult::End::failedToStart:
        return std::unexpected(AgentServerError{result.startError});
    case ProcessResult::End::cancelled:
        return std::unexpected(AgentServerError{run.name + QStringLiteral(" was canceled."), true});
    case ProcessResult::End::timedOut:
        return std::unexpected(AgentServerError{
            run.name + QStringLiteral(" timed out. Check the connection or shell configuration and try again.")});
    case ProcessResult::End::exited:
        break;
    }
    const QString text = tailText(result.succeeded() ? result.standardOutput : result.standardError);
    if (result.succeeded())
        return text;
    // A failure is told in the program's words: the login shell's complaints about the terminal it
    // lacks and its job notices would open every sentence.
    const QString said = withoutShellNotices(text);
    if (!run.progress && !said.trimmed().isEmpty())
        return std::unexpected(AgentServerError{said.right(errorTailCharacters)});
    // A caller that shows progress has shown the error output already, but the failure must
    // still say what went wrong where it is read alone, and name the program that said it.
    return std::unexpected(AgentServerError{failedExitSentence(run.name, result.status, text)});
}

} // namespace

QString failedExitSentence(const QString &name, int status, const QString &errorOutput)
{
    QString tail = withoutShellNotices(errorOutput).right(errorTailCharacters);
    while (tail.endsWith(QLatin1Char('\n')) || tail.endsWith(QLatin1Char('\r')))
        tail.chop(1);
    const QString failed = name + QStringLiteral(" failed (status ") + QString::number(status) + QLatin1Char(')');
    return tail.isEmpty() ? failed + QLatin1Char('.') : failed + QStringLiteral(": ") + tail;
}

ProcessRun::ProcessRun(QString executable, QStringList arguments, QString name, std::chrono::milliseconds timeLimit)
    : executable(std::move(executable))
    , arguments(std::move(arguments))
    , name(std::move(name))
    , timeLimit(timeLimit)
{
}

QCoro::Task<std::expected<QString, AgentServerError>> runProcess(ProcessRun run)
{
    ProcessSetup setup(run.executable, run.arguments, run.timeLimit);
    setup.environment = wholeEnvironment(run.environment);
    setup.workingDirectory = run.folder;
    setup.cancellation = run.cancellation;
    setup.mergeErrorIntoOutput = run.mergeErrorIntoOutput;
    setup.keptBytes = ProcessRun::keptOutputBytes;

    Process process;
    if (run.progress) {
        // The streams stay apart so that the error output can be told from the answer; the
        // callback gets the lines of both as they arrive.
        const auto deliver = [&run](const QByteArray &lines) { run.progress(QString::fromUtf8(lines)); };
        QObject::connect(&process, &Process::standardOutputLines, &process, deliver);
        QObject::connect(&process, &Process::standardErrorLines, &process, deliver);
    }
    process.start(std::move(setup));
    const ProcessResult result = co_await process.finished();
    co_return judge(run, result);
}
