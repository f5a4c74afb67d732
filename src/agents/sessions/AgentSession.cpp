/*
 * Starts an agent, carries the user's text and answers to it, and settles the run once it ends.
 * The constructor picks a road: a driver in m_server, a hook receiver in m_hooks beside a
 * terminal, or a terminal alone; a queued call to run then launches it. With a driver the terminal
 * is an extra view, and its end leaves the session running; without one the terminal's program is
 * the agent, and its end is the session's. Every ending goes through end, which m_state.running
 * lets through once. Coroutines that touch the session after a wait first test a QPointer to it.
 */
#include "agents/sessions/AgentSession.h"

#include "agents/AgentCommand.h"
#include "agents/sessions/AgentStream.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/TicketAgentSettings.h"
#include "agents/servers/AgentServer.h"
#include "agents/servers/ClaudeHooks.h"
#include "agents/servers/ClaudeStreamServer.h"
#include "agents/servers/CodexServer.h"
#include "core/Logging.h"
#include "core/PrivateTemp.h"
#include "process/LoginShell.h"
#include "process/RandomToken.h"
#include "review/api/Classifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// The pause between the typed text and Return, so that a program reading a paste in pieces has
// taken all of it before Return submits.
constexpr auto submitDelay = 150ms;

// Writes `bytes` as a new file that only the user can read.
std::expected<void, QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // NewOnly refuses a path that already exists, and the permissions are given at creation, so
    // the file is at no moment readable by others. The flush belongs to the test: QFile buffers
    // writes, so a full disk may show only there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush())
        return std::unexpected(QStringLiteral("Mirelo cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace

// Leaves `server` unset: chooseDriver hands the label itself to the Codex driver as the thread to
// join.
AgentJoin AgentJoin::codex(QString threadID)
{
    AgentJoin join;
    join.kind = Kind::codex;
    join.label = std::move(threadID);
    return join;
}

AgentJoin AgentJoin::opencode(OpencodeServer::Joining joining)
{
    AgentJoin join;
    join.kind = Kind::opencode;
    // The label names the server and the session, and is shown: the password never goes into it.
    join.label = joining.address.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded) + QLatin1Char(' ')
        + joining.sessionID;
    // Moved only after the label is built, because the label reads the address and the session
    // identifier from `joining`.
    join.server = std::move(joining);
    return join;
}

AgentSession::AgentSession(Setup setup, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_kind(setup.kind)
    , m_folder(std::move(setup.folder))
    , m_repository(setup.launch ? std::nullopt : std::move(setup.repository))
    , m_joined(std::move(setup.joined))
    , m_unattended(setup.unattended)
    , m_conversation(setup.conversation ? setup.conversation : new AgentConversation(this))
    , m_shell(std::move(setup.shell))
    , m_executable(std::move(setup.executable))
    , m_ticketTerminal(std::move(setup.ticketTerminal))
    , m_terminalStopGrace(setup.terminalStopGrace)
{
    // A joined session and a ticket run with a driver open on the stream; the rest keep the
    // terminal default. The mode matters to launch, which opens the driver's terminal after the
    // start only in terminal mode.
    if (m_joined || (setup.launch && !m_ticketTerminal))
        m_mode = ViewMode::stream;
    // A ticket launch has dropped the repository by now, so such a session has no Stream and
    // m_stream stays null.
    if (m_repository) {
        m_stream = new AgentStream(*m_repository, agentKindDisplayName(m_kind) + QStringLiteral(" in ") + folderName(),
                                   setup.api ? changeClassifier(*setup.api) : AgentStream::ClassifyChanges(),
                                   std::nullopt, this);
        // The callback is stored in the conversation, which may have been handed in from outside
        // and so may outlast this session and its Stream; hence the QPointer and the second test
        // when the timer fires.
        const QPointer<AgentStream> stream(m_stream);
        m_conversation->onTurnEnd = [stream] {
            // The conversation never waits for the Stream's work.
            QTimer::singleShot(0, stream, [stream] {
                if (stream)
                    stream->endTurn();
            });
        };
    }
    // A conversation handed over holds what earlier runs said, which this run's agent cannot replace.
    if (setup.conversation)
        m_conversation->beginRun();
    // A ticket terminal gets neither driver nor hooks. With m_server null, terminalExited and the
    // failure paths of startTerminal treat the terminal as the agent itself. By this point folder,
    // shell and executable have been moved out of `setup`, so chooseDriver must read the members
    // for those.
    if (!m_ticketTerminal)
        chooseDriver(setup);
    // Queued, so the caller can connect to the signals first. The call is bound to this object,
    // and Qt drops it if the object is destroyed before the event loop gets to it.
    QMetaObject::invokeMethod(this, [this] { m_run.emplace(run()); }, Qt::QueuedConnection);
}

// Queues no run and makes no driver, hooks or Stream, so `send` and `answer` give false here and
// the session ends through `finish` or `stop`.
AgentSession::AgentSession(AgentKind kind, QByteArray folder, std::optional<AgentJoin> joined, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_kind(kind)
    , m_folder(std::move(folder))
    , m_joined(std::move(joined))
    , m_conversation(new AgentConversation(this))
{
}

AgentSession::~AgentSession()
{
    // Wakes a `send` that is waiting out submitDelay. The scratch folder is removed here as well
    // as in `end`, which covers a session destroyed while it still runs.
    m_lifetime.cancel();
    // The terminal's program is hung up with its view; the drivers end theirs as they go.
    if (m_scratch)
        removeTreeNoFollow(*m_scratch);
}

// Sets m_server or m_hooks, or neither for the kinds that have no driver; launch then branches on
// which one is set. It must run before launch, and only a joined session's driver goes without the
// tools endpoint.
void AgentSession::chooseDriver(const Setup &setup)
{
    switch (m_kind) {
    case AgentKind::claude:
        if (setup.launch) {
            auto *driver = new ClaudeStreamServer(m_conversation, *setup.launch, setup.tools, this);
            m_server = driver;
        } else {
            m_hooks = new ClaudeHooks(m_conversation, false, this);
        }
        return;
    case AgentKind::codex: {
        CodexServer::Setup codex;
        if (m_joined && m_joined->kind == AgentJoin::Kind::codex) {
            codex.joining = m_joined->label;
        } else {
            if (setup.launch) {
                // Copies, because the threadSettings function below is stored in the driver's
                // setup and may be called after the constructor's `setup` is gone.
                const TicketLaunch launch = *setup.launch;
                const std::optional<MireloToolsEndpoint> tools = setup.tools;
                codex.launch = CodexTicketLaunch{
                    .resume = launch.resume,
                    .threadSettings =
                        [tools](const QByteArray &folder) { return TicketAgentSettings::codexConfig(folder, tools); },
                    .turnSettings = TicketAgentSettings::codexTurnSettings(launch.worktrees, launch.commitFolders),
                    .serverArguments =
                        TicketAgentSettings::codexServerArguments(setup.unattended, QList{m_folder} + launch.worktrees),
                };
            }
            codex.tools = setup.tools;
        }
        m_server = new CodexServer(m_conversation, std::move(codex), this);
        return;
    }
    case AgentKind::opencode: {
        OpencodeServer::Setup opencode;
        if (m_joined && m_joined->server) {
            opencode.joining = m_joined->server;
        } else {
            if (setup.launch) {
                OpencodeServer::Launch launch;
                launch.resume = setup.launch->resume;
                // The name is random for each launch and has to be set before the configuration is
                // built, since the configuration functions below take it as an argument.
                launch.agent = QStringLiteral("mirelo-ticket-") + makeRandomToken().first(8);
                // No one watching, the server runs away from the worktrees and is told where they are.
                if (setup.unattended) {
                    launch.configuration = TicketAgentSettings::opencodeUnattendedConfig(launch.agent, m_folder, setup.tools,
                                                                                         setup.launch->worktrees);
                    launch.servesEmptyFolder = true;
                    launch.system = TicketAgentSettings::opencodeFolderNote(m_folder, setup.launch->worktrees);
                } else {
                    launch.configuration =
                        TicketAgentSettings::opencodeConfig(launch.agent, m_folder, setup.tools, setup.launch->worktrees);
                }
                opencode.launch = std::move(launch);
            }
            opencode.tools = setup.tools;
        }
        m_server = new OpencodeServer(m_conversation, std::move(opencode), this);
        return;
    }
    case AgentKind::gemini:
    case AgentKind::hermes:
    case AgentKind::droid:
        return;
    }
}

QString folderDisplayName(QByteArrayView folder)
{
    // A trailing slash names the same folder.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    // "/w/app/" has become "/w/app" here: the last slash is at 2, so the name is sliced from 3,
    // "app". The root "/" keeps its one character and shows as itself; a name without a slash, or
    // an empty one, is returned whole.
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArrayView last = slash < 0 || folder.size() == 1 ? folder : folder.sliced(slash + 1);
    return QFile::decodeName(last.toByteArray());
}

QString AgentSession::folderName() const
{
    return folderDisplayName(m_folder);
}

void AgentSession::setMode(ViewMode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged();
    }
    // Outside the change test on purpose: choosing the terminal again after its program has ended
    // opens a new one, while openTerminal does nothing if one still runs.
    if (mode == ViewMode::terminal)
        openTerminal();
}

void AgentSession::setDraft(QString draft)
{
    // The early return keeps an unchanged value from emitting, so a view that writes back what it
    // was just told does not loop.
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    emit draftChanged();
}

void AgentSession::setTitle(QString title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    emit titleChanged();
}

QCoro::Task<> AgentSession::run()
{
    const QPointer<AgentSession> self(this);
    // The Stream's start is awaited before the agent is launched, so it is in place before the
    // agent can change files. The same condition guards the last look in `end`, so a Stream that
    // was not started here is not refreshed there.
    if (agentKindHasServer(m_kind) && m_stream) {
        co_await m_stream->start();
        if (!self)
            co_return;
    }
    co_await launch();
}

QCoro::Task<> AgentSession::launch()
{
    // A stop may have come while the event loop or the Stream's start was awaited; nothing must be
    // launched then.
    if (!m_state.running)
        co_return;
    const QPointer<AgentSession> self(this);
    if (m_ticketTerminal) {
        co_await launchTicketTerminal(*m_ticketTerminal);
        co_return;
    }
    if (m_server) {
        AgentServer *server = m_server;
        qCDebug(lcAgents) << "starting" << forLog(QFileInfo(m_executable).fileName()) << "as a server";
        AgentServer::ExitAction onExit = [self](std::optional<int> status) {
            qCDebug(lcAgents) << "agent server exited, status" << status.value_or(-1);
            // After a stop the state has already ended, so the exit that the stop caused is
            // ignored here and does not overwrite the missing status with one.
            if (!self || !self->m_state.running)
                return;
            // Closed before `end`, because the terminal is only a view on this server. Clearing
            // its running flag also makes its own later exit a no-op.
            self->closeTerminal();
            self->end(status, self->m_server ? self->m_server->endedWith() : std::nullopt);
        };
        const AgentServer::Result started = co_await server->start(m_shell, m_executable, m_folder, std::move(onExit));
        // A start cut short by stop may come back as a failure; returning here keeps that from
        // being shown as an error.
        if (!self || m_stopRequested)
            co_return;
        // Told also when the program's end came first: its end alone says nothing of why.
        if (!started) {
            qCDebug(lcAgents) << "agent server did not start:" << forLog(started.error().message);
            m_conversation->setError(started.error().message);
            // Does nothing if onExit has already ended the session; otherwise this is what ends
            // it.
            stop();
            co_return;
        }
        // The server may have started and exited again before this coroutine resumed.
        if (!m_state.running)
            co_return;
        // The mode is read only now, so a switch made during the start counts too.
        if (m_mode == ViewMode::terminal)
            openTerminal();
        co_return;
    }
    if (m_hooks) {
        // The hook settings go on the command line, but the token travels in the environment and
        // so does not appear among the arguments.
        const std::expected<QString, QString> settings = m_hooks->start();
        m_conversation->setActivity(AgentConversation::Activity::idle);
        if (settings) {
            startTerminal({QStringLiteral("--settings"), *settings},
                          {{QStringLiteral("MIRELO_HOOK_TOKEN"), m_hooks->token()}});
        } else {
            m_conversation->setError(QStringLiteral("Mirelo cannot receive Claude Code's hooks: ") + settings.error());
            // Claude Code still runs, only without hooks.
            startTerminal({}, {});
        }
        co_return;
    }
    // Reached by kinds for which chooseDriver made nothing: the program runs plainly in the
    // terminal.
    startTerminal({}, {});
}

// Takes the ticket by value, so the coroutine works on its own copy and not on m_ticketTerminal.
QCoro::Task<> AgentSession::launchTicketTerminal(TicketTerminal ticket)
{
    m_conversation->setActivity(AgentConversation::Activity::idle);
    if (ticket.kind == TicketTerminal::Kind::gemini) {
        launchGemini(ticket);
        co_return;
    }
    if (!ticket.agent) {
        failTerminal(QStringLiteral("Mirelo cannot start the remote agent: its record is missing."));
        co_return;
    }
    const TicketAgentSettings::Launch remote = TicketAgentSettings::remoteLaunch(ticket.agent->kind, ticket.prompt);
    startTerminal(remote.arguments, remote.environment, ticket.agent);
}

void AgentSession::launchGemini(const TicketTerminal &ticket)
{
    const std::expected<QString, QString> folder =
        createScratchDir(QStringLiteral("mirelo-ticket-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!folder) {
        failTerminal(folder.error());
        return;
    }
    // Recorded before any file is written: if a write fails, failTerminal leads through `stop` to
    // `end`, which removes the folder and a half-written file with it.
    m_scratch = *folder;
    const QString policy = QDir(*folder).filePath(QStringLiteral("policy.toml"));
    if (auto written = writePrivateFile(policy, AgentCommand::geminiPolicy(true).toUtf8()); !written) {
        failTerminal(written.error());
        return;
    }
    QStringList arguments;
    // Measured in UTF-8 bytes, not characters, as the command line counts them: "é" is one
    // character but two bytes. A prompt of exactly the limit still goes on the command line.
    if (ticket.prompt.toUtf8().size() > TicketAgentSettings::argumentByteLimit) {
        // Too long for a command line: Gemini CLI reads it from a file of the scratch folder.
        const QString brief = QDir(*folder).filePath(QStringLiteral("brief.md"));
        if (auto written = writePrivateFile(brief, ticket.prompt.toUtf8()); !written) {
            failTerminal(written.error());
            return;
        }
        arguments = TicketAgentSettings::geminiArgumentsWithBriefFile(policy, brief, *folder, ticket.launch.worktrees);
    } else {
        arguments = TicketAgentSettings::geminiArguments(policy, ticket.prompt, ticket.launch.worktrees);
    }
    startTerminal(arguments, {});
}

// For terminals that are the agent itself: the error is set first, then the session ends without
// an exit status.
void AgentSession::failTerminal(const QString &sentence)
{
    m_conversation->setError(sentence);
    stop();
}

// Runs the program through the local login shell, or through SSH when `remote` is set, and makes
// the result the current terminal. A failure ends the session only when there is no driver; with
// one, the agent goes on without this view.
void AgentSession::startTerminal(QStringList arguments, QMap<QString, QString> environment,
                                 std::optional<RemoteAgent> remote)
{
    QMap<QString, QString> variables = childEnvironment(m_shell);
    // For a remote agent the variables are for the other machine: they go into
    // sshTerminalArguments instead of the local environment.
    if (!remote) {
        for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable)
            variables.insert(variable.key(), variable.value());
    }
    // Set last, so these values win over the same names from the shell's environment or the
    // caller's.
    variables.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    variables.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));

    AgentTerminal::Launch launch;
    launch.environment = std::move(variables);
    launch.stopGrace = m_terminalStopGrace;
    if (remote) {
        const std::expected<QStringList, QString> ssh =
            TicketAgentSettings::sshTerminalArguments(*remote, arguments, environment);
        if (!ssh) {
            m_conversation->setError(ssh.error());
            if (!m_server)
                stop();
            return;
        }
        // `arguments` holds the whole argument vector, so its first entry is the program's own
        // name in both branches. The list must not be empty, or `first` has nothing to return.
        launch.program = ssh->first();
        launch.arguments = *ssh;
        launch.directory = QDir::homePath();
    } else {
        launch.program = m_shell;
        // A leading dash in the first argument is how a Unix shell learns that it is a login
        // shell: "/bin/zsh" is started as "-zsh".
        launch.arguments = QStringList{QLatin1Char('-') + QFileInfo(m_shell).fileName()}
                           + loginShellArguments(m_executable, arguments);
        launch.directory = QFile::decodeName(m_folder);
    }

    const std::expected<AgentTerminal *, TerminalStartError> started = AgentTerminal::start(std::move(launch), this);
    if (!started) {
        // An error without a code would make strerror(0) report success, so a general input/output
        // error stands in for it.
        const int code = started.error().code != 0 ? started.error().code : EIO;
        m_conversation->setError(QStringLiteral("Mirelo cannot start the terminal: ")
                                 + QString::fromLocal8Bit(std::strerror(code)));
        if (!m_server)
            stop();
        return;
    }
    AgentTerminal *terminal = *started;
    const QPointer<AgentSession> self(this);
    const QPointer<AgentTerminal> view(terminal);
    connect(terminal, &AgentTerminal::titleChanged, this, [self](const QString &title) {
        if (self)
            self->setTitle(title);
    });
    connect(terminal, &AgentTerminal::exited, this, [self, view](std::optional<int> status) {
        if (self)
            self->terminalExited(view, status);
    });
    // An earlier terminal's end is ignored from now on; it goes once its program has.
    if (m_terminal && m_terminal != terminal)
        m_terminal->deleteLater();
    // The terminal and its flag are both set before the signal, so a listener sees them agree.
    // From here terminalExited accepts this terminal's exit and rejects the replaced one's.
    m_terminal = terminal;
    m_terminalRunning = true;
    emit terminalChanged();
}

void AgentSession::terminalExited(AgentTerminal *terminal, std::optional<int> status)
{
    // Drops the exit of a replaced terminal, and that of one closed by closeTerminal, which has
    // cleared the flag already.
    if (terminal != m_terminal || !m_terminalRunning)
        return;
    m_terminalRunning = false;
    emit terminalChanged();
    if (m_server || !m_state.running)
        return;
    if (m_hooks)
        m_hooks->stop();
    end(status);
}

void AgentSession::closeTerminal()
{
    if (!m_terminal || !m_terminalRunning)
        return;
    m_terminal->terminate();
    // Cleared at once, without waiting for the program to go; the exit that arrives later is then
    // taken as already handled. m_terminal stays set.
    m_terminalRunning = false;
    emit terminalChanged();
}

void AgentSession::openTerminal()
{
    // Without a driver there is nothing to attach to: such a session's terminal is started by
    // launch and is not reopened here.
    if (!m_state.running || m_terminalRunning || !m_server)
        return;
    const std::optional<AgentTerminalCommand> command = m_server->terminalCommand();
    if (!command)
        return;
    startTerminal(command->arguments, command->environment);
}

void AgentSession::showFailure(const AgentServerError &error)
{
    // A session stopped, or whose connection ended, has said so already: the conversation tells of the
    // lost connection, and the ended banner gives the program's or its pipe's own words.
    if (!error.canceled)
        m_conversation->setError(error.message);
}

QCoro::Task<bool> AgentSession::send(QString text)
{
    // Text of blanks alone is refused, and the trimming also removes a trailing line break, which
    // could otherwise submit the text early.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_state.running)
        co_return false;
    const QPointer<AgentSession> self(this);
    if (m_server) {
        const AgentServer::Result sent = co_await m_server->send(trimmed);
        if (!self)
            co_return false;
        if (!sent) {
            showFailure(sent.error());
            co_return false;
        }
        co_return true;
    }
    if (!m_terminal || !m_terminalRunning)
        co_return false;
    // The form depends on whether the program has bracketed paste turned on at this moment, and
    // the limit below is checked on the resulting bytes, not on the user's characters.
    const QByteArray typed = terminalTypedText(trimmed, m_terminal->bracketedPaste());
    if (typed.size() > maxTypedTextBytes)
        co_return false;
    m_terminal->write(typed);
    co_await sleepFor(submitDelay, m_lifetime);
    if (!self)
        co_return false;
    // Checked again, because the terminal may have ended or been closed during the pause.
    if (m_terminal && m_terminalRunning)
        m_terminal->write(QByteArrayLiteral("\r"));
    co_return true;
}

QCoro::Task<bool> AgentSession::answer(AgentConversation::Request request, bool accept)
{
    if (m_server) {
        const QPointer<AgentSession> self(this);
        const AgentServer::Result answered = co_await m_server->answer(std::move(request), accept);
        if (!self)
            co_return false;
        if (!answered) {
            showFailure(answered.error());
            co_return false;
        }
        co_return true;
    }
    // The hook receiver needs only the request's identifier, and the answer counts as given once
    // it is handed over.
    if (m_hooks) {
        m_hooks->answer(request.id, accept);
        co_return true;
    }
    co_return false;
}

void AgentSession::stop()
{
    if (!m_state.running)
        return;
    // Set before the driver is stopped, so that a launch still waiting for its start finds it and
    // returns without reporting an error.
    m_stopRequested = true;
    closeTerminal();
    if (m_server)
        m_server->stop();
    if (m_hooks)
        m_hooks->stop();
    // The session counts as ended now, though the driver's program may still be on its way out;
    // killDriverAfterGrace follows that part and emits driverEnded.
    end(std::nullopt);
    if (m_server)
        m_driverKill.emplace(killDriverAfterGrace());
}

QCoro::Task<> AgentSession::killDriverAfterGrace()
{
    // The driver goes with the session, and its destructor ends what still runs.
    const QPointer<AgentSession> self(this);
    co_await m_server->waitForExit();
    if (self)
        emit driverEnded();
}

// Closes no terminal and stops no driver, as a session whose owner runs the program has neither.
void AgentSession::finish(std::optional<int> exitStatus)
{
    end(exitStatus);
}

void AgentSession::end(std::optional<int> exitStatus, std::optional<QString> endedWith)
{
    if (!m_state.running)
        return;
    // Changed before anything is announced, so that a call to `stop` or `end` made from a callback
    // below returns at its first test.
    m_state = State{.running = false, .exitStatus = exitStatus, .endedWith = std::move(endedWith)};
    // A turn that was under way ends with the session, so its end-of-turn work and notice still run.
    m_conversation->setActivity(AgentConversation::Activity::ended);
    // Open requests are withdrawn, since no agent is left to receive an answer.
    m_conversation->setRequests({});
    if (m_scratch)
        removeTreeNoFollow(*m_scratch);
    if (agentKindHasServer(m_kind) && m_stream)
        m_lastLook.emplace(finishStream());
    // Emitted last, so listeners find the activity, the requests and the scratch folder already
    // settled.
    emit stateChanged();
}

QCoro::Task<> AgentSession::finishStream()
{
    const QPointer<AgentStream> stream(m_stream);
    // Watching ends first, so that the refresh below is the last look and no file change starts
    // another.
    stream->stopWatching();
    // One last look at the folder, for what the agent wrote just before it ended.
    co_await stream->refresh();
}

#include "moc_AgentSession.cpp"
