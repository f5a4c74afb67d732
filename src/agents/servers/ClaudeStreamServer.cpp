#include "agents/servers/ClaudeStreamServer.h"
#include "agents/servers/NewIdentifier.h"

#include "agents/servers/ClaudeArguments.h"
#include "agents/servers/ClaudeHooks.h"
#include "agents/servers/PipeWriter.h"
#include "core/PrivateTemp.h"
#include "process/LoginShell.h"
#include "process/LongProcess.h"
#include "process/ProcessRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Message = AgentConversation::Message;

// How long a stopped agent has to end before its group is killed.
constexpr std::chrono::seconds exitGrace{2};
constexpr std::chrono::seconds sandboxCheckLimit{10};
// Enough of the error output for the last lines of a failed start; what Claude Code writes there while
// it works is dropped.
constexpr qsizetype keptErrorBytes = 8 * 1024;

const QString missingMarker = QStringLiteral("@@mirelo-missing\t");
const QString checkedMarker = QStringLiteral("@@mirelo-sandbox-checked");

// Claude Code's sandbox on Linux runs commands under bubblewrap and reaches the network through
// socat; a launch that requires it ends at once without them. They are looked for the way the
// agent will look: on the login shell's PATH, with the installers' folders added.
QCoro::Task<std::expected<void, AgentServerError>> checkSandboxPrograms(QString shell, CancellationToken cancellation)
{
    const QString script = agentPathExport()
                           + QStringLiteral("for p in bwrap socat; do command -v \"$p\" >/dev/null 2>&1 || "
                                            "printf '\\n%s%s\\n' '") + missingMarker + QStringLiteral("' \"$p\"; done; printf '\\n%s\\n' '")
                           + checkedMarker + QLatin1Char('\'');
    ProcessRun run(shell, {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), script},
                   QStringLiteral("The check for Claude Code's sandbox"), sandboxCheckLimit);
    run.environment = childEnvironment(shell);
    run.cancellation = std::move(cancellation);
    const std::expected<QString, AgentServerError> output = co_await runProcess(std::move(run));
    if (!output)
        co_return std::unexpected(output.error());

    bool checked = false;
    QStringList missing;
    for (const QStringView line : QStringView(*output).tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (line == checkedMarker)
            checked = true;
        else if (line.startsWith(missingMarker))
            missing.append(line.sliced(missingMarker.size()) == u"bwrap" ? QStringLiteral("bubblewrap") : QStringLiteral("socat"));
    }
    if (!checked) {
        co_return std::unexpected(AgentServerError{
            QStringLiteral("Mirelo could not check for Claude Code's sandbox. Check the shell configuration and try again.")});
    }
    if (missing.isEmpty())
        co_return {};
    const bool both = missing.size() > 1;
    co_return std::unexpected(AgentServerError{
        QStringLiteral("Claude Code needs bubblewrap and socat to keep its commands in a sandbox while it works in "
                       "worktrees, and %1. Install %2 (for example with \"sudo apt install %3\") and start the session again.")
            .arg(both ? QStringLiteral("this computer has neither") : missing.first() + QStringLiteral(" is not installed"),
                 both ? QStringLiteral("them") : QStringLiteral("it"), missing.join(QLatin1Char(' ')))});
}

} // namespace

// Tells when `claude` opens the pipe for reading. Meanwhile the pipe is held open at both ends, so
// that the shell's redirection returns at once instead of waiting for a writer, and inotify reports
// that open. Made before the agent starts, so that its open cannot come before the watch.
struct ClaudeStreamServer::InputWatch
{
    static std::shared_ptr<InputWatch> create(const QByteArray &path)
    {
        auto watch = std::make_shared<InputWatch>();
        watch->held = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        watch->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch->held < 0 || watch->inotify < 0
            || ::inotify_add_watch(watch->inotify, path.constData(), IN_OPEN | IN_DONT_FOLLOW) < 0)
            return nullptr;
        return watch;
    }

    ~InputWatch()
    {
        if (held >= 0)
            ::close(held);
        if (inotify >= 0)
            ::close(inotify);
    }

    // Whether the pipe was opened since the watch began; takes what inotify queued.
    bool opened()
    {
        alignas(inotify_event) char events[4096];
        bool any = false;
        for (ssize_t read = 0; (read = ::read(inotify, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < read;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                any = any || (event->mask & IN_OPEN);
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return any;
    }

    int held = -1;
    int inotify = -1;
};

ClaudeStreamServer::ClaudeStreamServer(AgentConversation *conversation, TicketLaunch launch,
                                       std::optional<MireloToolsEndpoint> tools, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_launch(std::move(launch))
    , m_tools(std::move(tools))
    , m_hooks(new ClaudeHooks(conversation, true, this))
    , m_session(m_launch.resume.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()))
{
}

ClaudeStreamServer::~ClaudeStreamServer()
{
    // A start still waiting for the agent to open the pipe finds this object gone once the event loop turns.
    removePipe();
    // The agent, a child of this object, is killed with its group as it goes; its end is told to nobody.
    if (m_process)
        disconnect(m_process, nullptr, this, nullptr);
}

std::optional<QString> ClaudeStreamServer::sessionID() const
{
    if (m_sent || m_launch.resume)
        return m_session;
    return std::nullopt;
}

QCoro::Task<AgentServer::Result> ClaudeStreamServer::start(QString shell, QString executable, QByteArray folder,
                                                           ExitAction onExit)
{
    m_onExit = std::move(onExit);
    // Worktrees are edited inside Claude Code's sandbox, which needs two programs of the system:
    // say so before the launch rather than leave a session that ends at once.
    if (!m_launch.worktrees.isEmpty()) {
        const OwnerGuard guard(this);
        const std::expected<void, AgentServerError> sandbox = co_await checkSandboxPrograms(shell, m_stopped);
        if (!guard)
            co_return std::unexpected(AgentServerError{QStringLiteral("Claude Code is not running.")});
        if (!sandbox)
            co_return std::unexpected(sandbox.error());
    }
    ClaudeCommandLine line = claudeArguments(m_session, m_launch.resume.has_value(), m_tools, m_launch.worktrees,
                                             m_launch.commitFolders);
    // A run that edits works without asking; one that only reads asks the person through the hooks.
    if (m_launch.worktrees.isEmpty()) {
        const std::expected<QString, QString> hookSettings = m_hooks->start();
        if (!hookSettings)
            co_return std::unexpected(AgentServerError{hookSettings.error()});
        line.settings = mergeSettings(line.settings, QJsonDocument::fromJson(hookSettings->toUtf8()).object());
    }
    line.arguments << QStringLiteral("--settings")
                   << QString::fromUtf8(QJsonDocument(line.settings).toJson(QJsonDocument::Compact));
    co_return co_await launch(std::move(shell), std::move(executable), std::move(folder), std::move(line.arguments));
}

QCoro::Task<AgentServer::Result> ClaudeStreamServer::launch(QString shell, QString executable, QByteArray folder,
                                                            QStringList arguments)
{
    const std::expected<QString, QString> pipe =
        createPrivateFifo(QStringLiteral("mirelo-claude-") + newIdentifier().left(8).toLower());
    if (!pipe)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot make the input of Claude Code.")});
    m_pipe = *pipe;
    const std::shared_ptr<InputWatch> watch = InputWatch::create(QFile::encodeName(m_pipe));
    if (!watch) {
        removePipe();
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot make the input of Claude Code.")});
    }

    QMap<QString, QString> environment = childEnvironment(shell);
    // Tokens travel only here: a command line is readable by every user of the machine.
    environment.insert(QStringLiteral("MIRELO_HOOK_TOKEN"), m_hooks->token());
    if (m_tools)
        environment.insert(QStringLiteral("MIRELO_MCP_TOKEN"), m_tools->token);

    LongProcessSetup setup(shell, loginShellArguments(executable, arguments, m_pipe));
    setup.environment = processEnvironment(environment);
    setup.workingDirectory = folder;
    m_process = new LongProcess(std::move(setup), this);
    connect(m_process, &LongProcess::standardOutput, this, &ClaudeStreamServer::readOutput);
    connect(m_process, &LongProcess::standardError, this, &ClaudeStreamServer::keepErrorOutput);
    connect(m_process, &LongProcess::exited, this, [this](std::optional<int> status) {
        if (m_onExit)
            m_onExit(status);
    });
    m_process->start();

    const OwnerGuard guard(this);
    // A program that could not be run, or a folder that could not be entered, is told in the system's words.
    const std::expected<void, QString> started = co_await m_process->started(openLimit);
    if (!guard)
        co_return std::unexpected(AgentServerError{QStringLiteral("Claude Code is not running.")});
    if (!started) {
        removePipe();
        co_return std::unexpected(AgentServerError{started.error()});
    }

    const std::expected<int, QString> descriptor = co_await openInput(watch);
    if (!guard) {
        if (descriptor)
            ::close(*descriptor);
        co_return std::unexpected(AgentServerError{QStringLiteral("Claude Code is not running.")});
    }
    if (!descriptor) {
        removePipe();
        co_return std::unexpected(AgentServerError{descriptor.error()});
    }
    if (!isRunning()) {
        ::close(*descriptor);
        removePipe();
        const QString ended = co_await endedBeforeReady();
        co_return std::unexpected(AgentServerError{guard ? ended : QStringLiteral("Claude Code is not running.")});
    }
    m_input = new PipeWriter(*descriptor, inputPatience, this);
    // Both open ends stay valid; nobody else can open the pipe any more.
    removePipe();
    m_conversation->setActivity(AgentConversation::Activity::idle);
    co_return Result();
}

QCoro::Task<std::expected<int, QString>> ClaudeStreamServer::openInput(std::shared_ptr<InputWatch> watch)
{
    const QString notStarted = QStringLiteral("Claude Code did not start within 60 seconds.");
    const QString notRunning = QStringLiteral("Claude Code is not running.");
    const OwnerGuard guard(this);
    const CancellationToken stopped = m_stopped;
    // Woken by the open, the agent's end, a stop, the limit or this object going, whichever comes first.
    const auto woken = std::make_shared<Latch>();
    QSocketNotifier notifier(watch->inotify, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, woken.get(), &Latch::release);
    connect(m_process, &LongProcess::exited, woken.get(), &Latch::release);
    stopped.onCancel(woken.get(), [latch = woken.get()] { latch->release(); });
    // Queued: the wait must not resume inside the destructor, while the guard still holds.
    connect(this, &QObject::destroyed, woken.get(), &Latch::release, Qt::QueuedConnection);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, woken.get(), &Latch::release);
    limit.start(openLimit);
    if (!isRunning())
        woken->release();
    co_await woken->wait();
    if (!guard || stopped.isCancelled())
        co_return std::unexpected(notRunning);
    // Read once: it takes what the watch has queued.
    const bool opened = watch->opened();
    if (!opened && !isRunning()) {
        const QString ended = co_await endedBeforeReady();
        co_return std::unexpected(guard ? ended : notRunning);
    }
    if (!opened)
        co_return std::unexpected(notStarted);

    // `claude` holds the reading end now, so this open returns at once.
    const int descriptor = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        co_return std::unexpected(notStarted);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        ::close(descriptor);
        co_return std::unexpected(notStarted);
    }
    co_return descriptor;
}

void ClaudeStreamServer::keepErrorOutput(const QByteArray &data)
{
    m_errorTail += data;
    if (m_errorTail.size() > keptErrorBytes)
        m_errorTail = m_errorTail.right(keptErrorBytes);
}

QCoro::Task<QString> ClaudeStreamServer::endedBeforeReady()
{
    // Its status and the last of its output come with its end, which may still be on its way.
    const OwnerGuard guard(this);
    const std::optional<LongProcess::Exit> exit = co_await m_process->finished(LongProcess::reapLimit);
    const std::optional<int> status = exit ? exit->status : std::nullopt;
    if (!guard || !status)
        co_return QStringLiteral("Claude Code stopped before it was ready.");
    // The last lines are what a failing start says; a cut first line is left out.
    QString said = QString::fromUtf8(m_errorTail);
    if (m_errorTail.size() >= keptErrorBytes)
        said = said.mid(said.indexOf(QLatin1Char('\n')) + 1);
    co_return failedExitSentence(QStringLiteral("Claude Code"), *status, said);
}

QCoro::Task<AgentServer::Result> ClaudeStreamServer::send(QString text)
{
    if (!m_input)
        co_return std::unexpected(AgentServerError{QStringLiteral("Claude Code is not running.")});
    const QJsonObject line{
        {QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}},
    };
    const OwnerGuard guard(this);
    const std::expected<void, QString> written =
        co_await m_input->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    if (!written)
        co_return std::unexpected(AgentServerError{written.error()});
    if (!guard)
        co_return std::unexpected(AgentServerError{QStringLiteral("Claude Code is not running.")});
    m_sent = true;
    m_conversation->upsert(Message{.id = newIdentifier(), .role = Message::Role::person, .text = text, .aside = false});
    m_conversation->setActivity(AgentConversation::Activity::working);
    co_return Result();
}

QCoro::Task<AgentServer::Result> ClaudeStreamServer::answer(AgentConversation::Request request, bool accept)
{
    m_hooks->answer(request.id, accept);
    co_return Result();
}

void ClaudeStreamServer::stop()
{
    m_stopped.cancel();
    m_hooks->stop();
    if (m_input) {
        m_input->close();
        m_input->deleteLater();
        m_input = nullptr;
    }
    if (m_process)
        m_process->terminate();
}

QCoro::Task<> ClaudeStreamServer::waitForExit()
{
    if (!m_process)
        co_return;
    co_await m_process->waitForExit(exitGrace);
}

void ClaudeStreamServer::handle(QByteArrayView line)
{
    const std::optional<QJsonObject> event = ClaudeStream::parseLine(line);
    if (!event)
        return;
    for (const ClaudeStream::Update &update : ClaudeStream::updates(*event)) {
        if (const auto *message = std::get_if<Message>(&update)) {
            m_conversation->upsert(*message);
        } else if (const auto *turn = std::get_if<ClaudeStream::TurnEnded>(&update)) {
            m_conversation->setActivity(AgentConversation::Activity::idle);
            if (turn->error)
                m_conversation->setError(turn->error);
        } else if (const auto *usage = std::get_if<ClaudeStream::Usage>(&update)) {
            if (m_conversation->onUsage)
                m_conversation->onUsage(AgentUsage::Report{.kind = AgentUsage::Report::Kind::claude,
                                                           .windows = usage->windows,
                                                           .rateLimits = {},
                                                           .spend = {}});
        } else if (const auto *spend = std::get_if<ClaudeStream::Spend>(&update)) {
            if (m_conversation->onUsage)
                m_conversation->onUsage(AgentUsage::Report{.kind = AgentUsage::Report::Kind::claudeSpend,
                                                           .windows = {},
                                                           .rateLimits = {},
                                                           .spend = spend->spend});
        }
    }
}

void ClaudeStreamServer::readOutput(const QByteArray &data)
{
    const OwnerGuard guard(this);
    for (const QByteArray &line : m_lines.take(data)) {
        // A line's callbacks may end the session and with it this driver.
        if (!guard)
            return;
        handle(line);
    }
}

void ClaudeStreamServer::removePipe()
{
    if (m_pipe.isEmpty())
        return;
    // unlink never follows a symlink: it removes the name itself.
    ::unlink(QFile::encodeName(m_pipe).constData());
    m_pipe.clear();
}

bool ClaudeStreamServer::isRunning() const
{
    return m_process && m_process->isRunning();
}

#include "moc_ClaudeStreamServer.cpp"
