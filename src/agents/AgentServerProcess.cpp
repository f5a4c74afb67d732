#include "agents/AgentServerProcess.h"

#include "core/ProcessTree.h"
#include "process/LoginShell.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype keptOutputCharacters = 16 * 1024;

} // namespace

AgentServerSetup::AgentServerSetup(QString program, QStringList arguments)
    : program(std::move(program))
    , arguments(std::move(arguments))
{
}

AgentServerProcess::AgentServerProcess(AgentServerSetup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
}

AgentServerProcess::~AgentServerProcess()
{
    if (!m_shared->address) {
        m_shared->address = std::unexpected(AgentServerError{QStringLiteral("The agent's server was stopped."), true});
        // The waiting start resumes once this object is gone, never inside its destructor.
        QMetaObject::invokeMethod(&m_shared->addressKnown, &Latch::release, Qt::QueuedConnection);
    }
    if (isRunning()) {
        disconnect(m_process, nullptr, this, nullptr);
        killGroupAndTree(pid_t(m_process->processId()));
        connect(m_process, &QProcess::finished, m_process, [shared = m_shared] { shared->ended.release(); });
        reapWhenFinished(m_process);
    }
}

bool AgentServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QCoro::Task<std::expected<QString, AgentServerError>> AgentServerProcess::start()
{
    Q_ASSERT(!m_process);
    const auto shared = m_shared;

    int folder = -1;
    if (!m_setup.folder.isEmpty()) {
        folder = ::open(m_setup.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            resolve(std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot enter the folder %1: %2.")
                                                         .arg(QFile::decodeName(m_setup.folder),
                                                              QString::fromLocal8Bit(std::strerror(errno)))}));
            co_return *shared->address;
        }
    }

    m_process = new QProcess(this);
    m_process->setProgram(m_setup.program);
    m_process->setArguments(m_setup.arguments);
    m_process->setProcessEnvironment(processEnvironment(m_setup.environment));
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Runs between fork and exec: only async-signal-safe calls.
    m_process->setChildProcessModifier([folder] {
        if (folder >= 0 && ::fchdir(folder) != 0)
            ::_exit(127);
        ::setsid();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &AgentServerProcess::read);
    connect(m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            resolve(std::unexpected(AgentServerError{m_process->errorString()}));
    });
    m_process->start(QIODevice::ReadOnly);
    if (folder >= 0)
        ::close(folder);

    if (!shared->address) {
        m_startTimer = new QTimer(this);
        m_startTimer->setSingleShot(true);
        connect(m_startTimer, &QTimer::timeout, this,
                [this] { fail(QStringLiteral("The agent's server did not start within 30 seconds.")); });
        m_startTimer->start(m_setup.startLimit);
    }
    co_await shared->addressKnown.wait();
    co_return *shared->address;
}

void AgentServerProcess::read()
{
    const QByteArray data = m_process->readAllStandardOutput();
    // Output after the address or a failure is read and dropped, so the pipe never fills.
    if (m_shared->address)
        return;
    m_output += m_decoder.decode(data);
    if (const std::optional<QString> address = findAddress(m_output)) {
        m_output.clear();
        resolve(*address);
        return;
    }
    if (m_output.size() > keptOutputCharacters)
        m_output.remove(0, m_output.size() - keptOutputCharacters);
}

void AgentServerProcess::fail(const QString &message)
{
    if (m_shared->address)
        return;
    resolve(std::unexpected(AgentServerError{withLastLines(message, m_output)}));
    m_output.clear();
    if (isRunning()) {
        terminate();
        waitForExit();
    }
}

void AgentServerProcess::resolve(std::expected<QString, AgentServerError> result)
{
    if (m_shared->address)
        return;
    if (m_startTimer)
        m_startTimer->stop();
    m_shared->address = std::move(result);
    m_shared->addressKnown.release();
}

void AgentServerProcess::onFinished(int exitCode, bool crashed)
{
    read();
    fail(QStringLiteral("The agent's server stopped before it was ready."));
    m_shared->ended.release();
    Q_EMIT exited(crashed ? std::nullopt : std::optional<int>(exitCode));
}

void AgentServerProcess::signalGroup(int signal)
{
    if (!isRunning())
        return;
    const auto leader = pid_t(m_process->processId());
    if (signal == SIGKILL)
        killGroupAndTree(leader);
    else
        ::kill(-leader, signal);
}

void AgentServerProcess::terminate()
{
    signalGroup(SIGTERM);
}

QCoro::Task<> AgentServerProcess::waitForExit(CancellationToken cancellation)
{
    if (!isRunning())
        co_return;
    const auto shared = m_shared;
    const OwnerGuard guard(this);
    // Ends the grace period early: the program ended, or the caller stops waiting.
    const auto graceOver = std::make_shared<Latch>();
    connect(&shared->ended, &Latch::released, graceOver.get(), &Latch::release);
    cancellation.onCancel(graceOver.get(), [latch = graceOver.get()] { latch->release(); });
    QCoro::Task<> graceWait = graceOver->wait();
    co_await withTimeout(std::move(graceWait), std::chrono::milliseconds(exitGrace));
    if (guard && isRunning())
        signalGroup(SIGKILL);
    co_await shared->ended.wait();
}

std::optional<QString> AgentServerProcess::findAddress(QStringView output)
{
    static const QRegularExpression pattern(QStringLiteral(R"((?:ws|http)://127\.0\.0\.1:[0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QString AgentServerProcess::withLastLines(const QString &message, QStringView output)
{
    QList<QStringView> lines;
    for (const QStringView line : output.tokenize(u'\n', Qt::SkipEmptyParts))
        lines.append(line);
    const QList<QStringView> last = lines.mid(std::max<qsizetype>(0, lines.size() - 3));
    if (last.isEmpty())
        return message;
    QString text = message;
    for (const QStringView line : last)
        text += QLatin1Char('\n') + line.toString();
    return text;
}

#include "moc_AgentServerProcess.cpp"
