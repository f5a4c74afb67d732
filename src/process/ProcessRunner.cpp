#include "process/ProcessRunner.h"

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
    const bool merged = bool(run.progress);
    const QString text = tailText(result.succeeded() || merged ? result.standardOutput : result.standardError);
    if (result.succeeded())
        return text;
    if (!merged && !text.isEmpty())
        return std::unexpected(AgentServerError{text.right(errorTailCharacters)});
    return std::unexpected(AgentServerError{run.name + QStringLiteral(" failed (status ")
                                            + QString::number(result.status) + QStringLiteral(").")});
}

} // namespace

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
    setup.mergeErrorIntoOutput = bool(run.progress);
    setup.keptBytes = ProcessRun::keptOutputBytes;

    Process process;
    if (run.progress) {
        QObject::connect(&process, &Process::standardOutputLines, &process,
                         [&run](const QByteArray &lines) { run.progress(QString::fromUtf8(lines)); });
    }
    process.start(std::move(setup));
    const ProcessResult result = co_await process.finished();
    co_return judge(run, result);
}
