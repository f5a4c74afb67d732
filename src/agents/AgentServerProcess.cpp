/*
 * Runs an agent's server program and hands its loopback address to whoever awaits start. The
 * coroutine launches the process, arms a timer and then sleeps on a latch in the shared state. An
 * address in the output, a failed launch, an early exit, the time limit and destruction all
 * compete to fill that state, and the first one decides. The exited signal is separate and also
 * comes after a successful start.
 */
#include "agents/AgentServerProcess.h"

#include "core/DurationText.h"
#include "process/LoginShell.h"
#include "process/LongProcess.h"

#include <QRegularExpression>
#include <QTimer>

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
    // The program, a child of this object, is killed with its group as it goes; its end is told to nobody.
    if (m_process)
        disconnect(m_process, nullptr, this, nullptr);
}

bool AgentServerProcess::isRunning() const
{
    return m_process && m_process->isRunning();
}

QCoro::Task<std::expected<QString, AgentServerError>> AgentServerProcess::start()
{
    Q_ASSERT(!m_process);
    // The coroutine's own reference keeps the result and the latch alive if this object is
    // destroyed while it sleeps. After the co_await below, nothing may touch a member.
    const auto shared = m_shared;

    LongProcessSetup setup(m_setup.program, m_setup.arguments);
    setup.environment = processEnvironment(m_setup.environment);
    setup.workingDirectory = m_setup.folder;
    setup.errorOutput = LongProcessSetup::ErrorOutput::merged;
    m_process = new LongProcess(std::move(setup), this);
    // Connected before the launch, so no early output or failure is missed.
    connect(m_process, &LongProcess::standardOutput, this, &AgentServerProcess::read);
    connect(m_process, &LongProcess::exited, this, &AgentServerProcess::onExited);
    connect(m_process, &LongProcess::startFailed, this,
            [this](const QString &reason) { resolve(std::unexpected(AgentServerError{reason})); });
    m_process->start();

    // A launch that has already settled the result needs no time limit.
    if (!shared->address) {
        m_startTimer = new QTimer(this);
        m_startTimer->setSingleShot(true);
        connect(m_startTimer, &QTimer::timeout, this,
                [this] { fail(QStringLiteral("%1 did not start within %2.").arg(m_setup.name, durationText(m_setup.startLimit))); });
        m_startTimer->start(m_setup.startLimit);
    }
    co_await shared->addressKnown.wait();
    co_return *shared->address;
}

void AgentServerProcess::read(const QByteArray &data)
{
    // Output after the address or a failure is dropped; the process reads it all, so the pipe never fills.
    if (m_shared->address)
        return;
    // The decoder keeps its state between calls, so a UTF-8 character split over two reads comes
    // out whole.
    m_output += m_decoder.decode(data);
    if (const std::optional<QString> address = findAddress(m_output)) {
        m_output.clear();
        resolve(*address);
        return;
    }
    // Drops the oldest text: of 20000 characters the first 3616 go and the last 16384 stay.
    if (m_output.size() > keptOutputCharacters)
        m_output.remove(0, m_output.size() - keptOutputCharacters);
}

void AgentServerProcess::fail(const QString &message)
{
    // Once an address is known, a later exit is no failed start, so there is nothing to report or
    // stop.
    if (m_shared->address)
        return;
    // The message quotes the output, so it has to be built before the output is cleared.
    resolve(std::unexpected(AgentServerError{withLastLines(message, m_output)}));
    m_output.clear();
    m_process->stop(exitGrace);
}

void AgentServerProcess::resolve(std::expected<QString, AgentServerError> result)
{
    if (m_shared->address)
        return;
    if (m_startTimer)
        m_startTimer->stop();
    // Stored before the release, because the woken coroutine reads the address without checking
    // it.
    m_shared->address = std::move(result);
    m_shared->addressKnown.release();
}

void AgentServerProcess::onExited(std::optional<int> status)
{
    // Does nothing when the start has already been settled; exited is emitted either way.
    fail(QStringLiteral("%1 stopped before it was ready.").arg(m_setup.name));
    Q_EMIT exited(status);
}

void AgentServerProcess::terminate()
{
    if (m_process)
        m_process->terminate();
}

QCoro::Task<> AgentServerProcess::waitForExit(CancellationToken cancellation)
{
    // Without a launched program there is nothing to wait for, so this completes at once.
    if (!m_process)
        co_return;
    co_await m_process->waitForExit(exitGrace, std::move(cancellation));
}

std::optional<QString> AgentServerProcess::findAddress(QStringView output)
{
    // The match stops after the port's digits, so a path printed behind it is left out. A host
    // written as "localhost" does not match.
    static const QRegularExpression pattern(QStringLiteral(R"((?:ws|http)://127\.0\.0\.1:[0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QString AgentServerProcess::withLastLines(const QString &message, QStringView output)
{
    // The login shell's own notices (job control, job numbers) say nothing about why the server failed.
    const QString printed = withoutShellNotices(output.toString());
    // These are views into printed, which must outlive them.
    QList<QStringView> lines;
    for (const QStringView line : QStringView(printed).tokenize(u'\n', Qt::SkipEmptyParts))
        lines.append(line);
    // Five lines start at index 2; with two, the maximum turns -1 into 0 and both are taken.
    const QList<QStringView> last = lines.mid(std::max<qsizetype>(0, lines.size() - 3));
    if (last.isEmpty())
        return message;
    QString text = message;
    for (const QStringView line : last)
        text += QLatin1Char('\n') + line.toString();
    return text;
}

#include "moc_AgentServerProcess.cpp"
