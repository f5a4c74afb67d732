#include "git/Git.h"

#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

QThreadPool &gitThreads()
{
    // Git children block their worker for their whole life; a pool of their own
    // keeps them from starving the global pool.
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        return threads;
    }();
    return *pool;
}

GitError classifyFailure(const QByteArray &errorOutput, const QByteArray &directory)
{
    const QString text = QString::fromUtf8(errorOutput).trimmed();
    if (text.contains(QLatin1String("not a git repository")))
        return GitError::notARepository(QString::fromUtf8(directory));
    return GitError::commandFailed(text);
}

QCoro::Task<std::expected<GitOutput, GitError>> runOffThread(Git git, QStringList arguments, QByteArray input)
{
    // The future is named before it is awaited: g++ 12 mishandles temporaries
    // that capture coroutine parameters inside a co_await expression.
    QFuture<std::expected<GitOutput, GitError>> future =
        QtConcurrent::run(&gitThreads(), [git, arguments, input] { return git.runBlocking(arguments, input); });
    co_return co_await future;
}

QCoro::Task<std::expected<QString, GitError>> runAsText(Git git, QStringList arguments)
{
    auto bytes = co_await runOffThread(std::move(git), std::move(arguments), {});
    if (!bytes)
        co_return std::unexpected(bytes.error());
    co_return QString::fromUtf8(bytes->bytes);
}

} // namespace

bool isOptionLike(const QString &revision)
{
    return revision.startsWith(QLatin1Char('-'));
}

QCoro::Task<std::expected<QString, GitError>> Git::run(QStringList arguments) const
{
    return runAsText(*this, std::move(arguments));
}

QCoro::Task<std::expected<GitOutput, GitError>> Git::runData(QStringList arguments, QByteArray input) const
{
    return runOffThread(*this, std::move(arguments), std::move(input));
}

std::expected<GitOutput, GitError> Git::runBlocking(const QStringList &arguments, const QByteArray &input) const
{
    const QFileInfo program(executable);
    if (!program.isFile() || !program.isExecutable())
        return std::unexpected(GitError::gitMissing());

    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    childEnvironment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());

    QProcess process;
    process.setProgram(executable);
    process.setArguments(QStringList{QStringLiteral("-C"), QString::fromUtf8(directory), QStringLiteral("-c"),
                                     QStringLiteral("core.quotepath=off")}
                         + arguments);
    process.setProcessEnvironment(childEnvironment);
    // QProcess drains both pipes while it waits, so a chatty standard error
    // never stalls the child.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return std::unexpected(GitError::launchFailed(process.errorString()));
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    process.waitForFinished(-1);

    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errorOutput = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return GitOutput{output};
    return std::unexpected(classifyFailure(errorOutput, directory));
}
