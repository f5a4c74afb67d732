#include "agents/store/AgentsStore.h"

#include "agents/sessions/AgentSession.h"
#include "agents/AgentStream.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/TicketAgentSettings.h"
#include "agents/servers/AgentServer.h"
#include "agents/servers/ClaudeTranscript.h"
#include "agents/servers/CodexServer.h"
#include "core/PrivateTemp.h"
#include "core/UserDefaults.h"
#include "git/LocalRepository.h"
#include "git/PathBytes.h"
#include "git/WorktreeSetupStore.h"
#include "tickets/TicketSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

// A folder's bytes with "." and ".." resolved and no trailing slash, as paths are compared.
std::filesystem::path standardizedFolder(const QByteArray &folder)
{
    std::filesystem::path path = PathBytes::native(folder).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// The setup store keys its runs by text; a ticket is its connection and key together.
QString setupRunKey(const TicketRef &ticket)
{
    return ticket.connection + QLatin1Char('\n') + ticket.key;
}

const QString remoteAgentsKey = QStringLiteral("remoteAgents");
const QString defaultAgentKey = QStringLiteral("defaultAgent");
const QString defaultFoldersKey = QStringLiteral("agentDefaultFolders");
const QString actionAgentsKey = QStringLiteral("actionAgents");
const QString ticketSessionsKey = QStringLiteral("ticketSessions");
const QString messagesPrefix = QStringLiteral("ticketSessionMessages.");
const QString savedChainsKey = QStringLiteral("savedChains");
const QString chainsAddedKey = QStringLiteral("mireloChainsAdded");

bool runsReadOnly(AgentKind kind)
{
    return kind != AgentKind::hermes && kind != AgentKind::droid;
}

bool runsInOwnAgent(TicketStep step)
{
    return step == TicketStep::investigate || step == TicketStep::review || step == TicketStep::overengineer;
}

QString missingProgram(AgentKind kind)
{
    return QStringLiteral("Mirelo does not find %1 on this computer. Refresh the Agents section after you install it.")
        .arg(agentKindDisplayName(kind));
}

// Removes what earlier runs left in the private folder: ticket terminals' scratch folders and the
// Streams' stores. Nobody waits for it, and what cannot go is tried again at the next start.
void clearLeftovers()
{
    QThreadPool::globalInstance()->start([] {
        AgentStream::removeLeftoverStores();
        const std::expected<QString, QString> root = privateTempRoot();
        if (!root)
            return;
        const QStringList items =
            QDir(*root).entryList({QStringLiteral("mirelo-ticket-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString &item : items)
            removeTreeNoFollow(QDir(*root).filePath(item));
    });
}

// Reads the transcript off the main thread; a tab closed meanwhile gets nothing.
QCoro::Task<> mergeClaudeTranscript(QString resume, QPointer<TicketSession> session, AgentsStore::TranscriptReader read)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QFuture<QList<AgentConversation::Message>> reading = QtConcurrent::run(pool, [read, resume] { return read(resume); });
    const QList<AgentConversation::Message> messages = co_await reading;
    if (session)
        session->mergeTranscript(messages);
}

} // namespace

AgentsStore::AgentsStore(Setup setup, QObject *parent)
    : QObject(parent)
    , m_defaults(setup.defaults)
    , m_shell(std::move(setup.shell))
    , m_discovery(std::move(setup.discovery))
    , m_clock(std::move(setup.clock))
    , m_api(std::move(setup.api))
    , m_readTranscript(std::move(setup.readTranscript))
    , m_terminalStopGrace(setup.terminalStopGrace)
    , m_shutdownLimit(setup.shutdownLimit)
    , m_localRunTiming(setup.localRunTiming)
    , m_localRunStopLimit(setup.localRunStopLimit)
    , m_localRunQuitLimit(setup.localRunQuitLimit)
    , m_pullRequests(new TicketPullRequests(m_shell, std::move(setup.pullRequests), this))
{
    restore();
}

AgentsStore::AgentsStore(QString shell, Discovery discovery, Clock clock, QObject *parent)
    : AgentsStore(
          [&] {
              Setup setup;
              setup.shell = std::move(shell);
              setup.discovery = std::move(discovery);
              setup.clock = std::move(clock);
              return setup;
          }(),
          parent)
{
}

AgentsStore::~AgentsStore()
{
    m_lifetime.cancel();
}

QString AgentsStore::loginShellOfUser()
{
    const passwd *entry = getpwuid(getuid());
    const QString shell = entry && entry->pw_shell ? QFile::decodeName(entry->pw_shell) : QString();
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

QList<AgentConversation::Message> AgentsStore::readClaudeTranscriptOf(QString session)
{
    QMap<QString, QString> environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &name : own.keys())
        environment.insert(name, own.value(name));
    const std::optional<QString> path = findClaudeTranscript(session, environment);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return AgentConversation::trimmedMessages(readClaudeTranscript(file.readAll()), savedMessagesBudget);
}

QString AgentsStore::ticketSessionMessagesKey(const TicketRef &ticket, const std::optional<QUuid> &tab)
{
    QString key = messagesPrefix + ticket.connection + QLatin1Char('/') + ticket.key;
    if (tab)
        key += QLatin1Char('/') + tab->toString(QUuid::WithoutBraces).toUpper();
    return key;
}

// Sessions of the Agents section

AgentSession *AgentsStore::sessionWithID(const QUuid &id) const
{
    const auto found = std::ranges::find(m_sessions, id, &AgentSession::id);
    return found == m_sessions.end() ? nullptr : *found;
}

AgentSession::Setup AgentsStore::sessionSetup(AgentKind kind, QString executable, QByteArray folder,
                                              std::optional<QByteArray> repository) const
{
    AgentSession::Setup setup;
    setup.kind = kind;
    setup.executable = std::move(executable);
    setup.folder = std::move(folder);
    setup.repository = std::move(repository);
    setup.shell = m_shell;
    setup.api = m_api;
    setup.terminalStopGrace = m_terminalStopGrace;
    return setup;
}

AgentSession *AgentsStore::startSession(AgentKind kind, QByteArray folder, std::optional<QByteArray> repository)
{
    if (!m_installed || !m_installed->contains(kind))
        return nullptr;
    auto *session = new AgentSession(sessionSetup(kind, m_installed->value(kind), std::move(folder), std::move(repository)));
    registerSession(session);
    return session;
}

QCoro::Task<AgentsStore::DefaultStart> AgentsStore::startInDefaultFolder(AgentKind kind, std::function<bool()> stillWanted)
{
    using Show = DefaultStart::Show;
    const QByteArray folder = m_defaultFolders.value(kind);
    // A default folder that is gone is no error: the agent's page asks for another.
    if (folder.isEmpty() || !QFileInfo::exists(QFile::decodeName(folder)))
        co_return DefaultStart{Show::agentPage, {}};
    const OwnerGuard guard(this);
    const auto repository = co_await repositoryInfo(folder);
    if (!guard || !stillWanted())
        co_return DefaultStart{};
    if (!repository)
        co_return DefaultStart{Show::agentPage, {}};
    for (const AgentSession *session : std::as_const(m_sessions)) {
        if (session->isRunning() && session->kind() == kind && session->folder() == folder)
            co_return DefaultStart{Show::session, session->id()};
    }
    if (AgentSession *started = startSession(kind, folder, repository->root))
        co_return DefaultStart{Show::session, started->id()};
    co_return DefaultStart{Show::agentPage, {}};
}

AgentSession *AgentsStore::joinSession(const RunningSession &running)
{
    const AgentKind kind = running.join.kind == AgentJoin::Kind::codex ? AgentKind::codex : AgentKind::opencode;
    if (!m_installed || !m_installed->contains(kind))
        return nullptr;
    AgentSession::Setup setup = sessionSetup(kind, m_installed->value(kind), running.directory, running.repository);
    setup.joined = running.join;
    auto *session = new AgentSession(std::move(setup));
    registerSession(session);
    return session;
}

void AgentsStore::registerSession(AgentSession *session)
{
    session->setParent(this);
    wireUsage(session->conversation());
    const QPointer<AgentsStore> store(this);
    const QPointer<AgentSession> noticed(session);
    session->conversation().onNotice = [store, noticed](const AgentConversation::Notice &notice) {
        if (store && noticed)
            emit store->sessionNoticed(noticed, notice);
    };
    connect(session, &AgentSession::stateChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::requestsChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::activityChanged, this, &AgentsStore::activityChanged);
    m_sessions.append(session);
    emit sessionsChanged();
    emit activityChanged();
}

void AgentsStore::closeSession(AgentSession *session)
{
    const QPointer<AgentSession> alive(session);
    session->stop();
    if (!alive)
        return;
    if (AgentStream *stream = session->stream()) {
        stream->close();
        stream->removeStorage();
    }
    const QUuid id = session->id();
    const qsizetype removed = m_sessions.removeIf([&id](const AgentSession *listed) { return listed->id() == id; });
    if (removed == 0)
        return;
    session->deleteLater();
    emit sessionsChanged();
    emit activityChanged();
}

QCoro::Task<std::expected<AgentsStore::RepositoryRoot, GitError>> AgentsStore::repositoryInfo(QByteArray folder)
{
    const auto opened = co_await LocalRepository::open(std::move(folder));
    if (opened)
        co_return RepositoryRoot{opened->second.root};
    if (opened.error().kind() == GitError::Kind::notARepository)
        co_return RepositoryRoot{};
    co_return std::unexpected(opened.error());
}

QCoro::Task<QList<RunningSession>> AgentsStore::joinableSessions(QList<RunningSession> candidates)
{
    QSet<QString> joined;
    for (const AgentSession *session : std::as_const(m_sessions)) {
        if (session->isRunning() && session->joined())
            joined.insert(session->joined()->label);
    }
    std::ranges::stable_sort(candidates, std::greater<>(), &RunningSession::updated);
    QList<RunningSession> joinable;
    for (RunningSession &candidate : candidates) {
        if (joined.contains(candidate.join.label))
            continue;
        const auto repository = co_await repositoryInfo(candidate.directory);
        if (repository && repository->root)
            candidate.repository = repository->root;
        joinable.append(std::move(candidate));
    }
    co_return joinable;
}

QCoro::Task<std::expected<AgentsStore::Joinable, AgentServerError>> AgentsStore::codexRunningSessions()
{
    if (!m_installed || !m_installed->contains(AgentKind::codex))
        co_return Joinable{};
    const OwnerGuard guard(this);
    const auto threads = co_await CodexServer::loadedThreads(m_shell, m_installed->value(AgentKind::codex), {});
    if (!threads)
        co_return std::unexpected(threads.error());
    if (!guard)
        co_return Joinable{};
    QList<RunningSession> candidates;
    for (const CodexLoadedThread &thread : *threads)
        candidates.append(RunningSession{AgentJoin::codex(thread.id), thread.title, thread.directory, thread.updated,
                                         thread.working, std::nullopt});
    co_return Joinable{co_await joinableSessions(std::move(candidates))};
}

void AgentsStore::wireUsage(AgentConversation &conversation)
{
    const QPointer<AgentsStore> store(this);
    conversation.onUsage = [store, source = ++m_usageSources](const AgentUsage::Report &report) {
        if (store)
            store->updateUsage(report, source);
    };
}

// Ticket sessions

std::expected<TicketSession *, QString> AgentsStore::newTicketSession(const TicketRef &ticket, TicketAgent agent,
                                                                      QByteArray parentFolder,
                                                                      std::optional<QString> brief)
{
    std::optional<RemoteAgent> remote;
    AgentKind kind = agent.local.value_or(AgentKind::claude);
    if (agent.remote) {
        const RemoteAgent *found = remoteWithID(*agent.remote);
        if (!found)
            return std::unexpected(QStringLiteral("The remote agent is no longer set up."));
        remote = *found;
        kind = found->kind;
    } else if (!agent.local) {
        return std::unexpected(QStringLiteral("Choose an agent to work the ticket."));
    }
    if (!TicketSession::canWorkTickets(kind, remote.has_value()))
        return std::unexpected(QStringLiteral("%1 cannot work tickets.").arg(agentKindDisplayName(kind)));
    auto *session = new TicketSession(ticket, kind, std::move(remote));
    session->setParentFolder(std::move(parentFolder));
    session->setBrief(std::move(brief));
    registerTicketSession(session);
    openTab(session);
    ticketSessionsChangedByUser();
    return session;
}

void AgentsStore::registerTicketSession(TicketSession *session)
{
    session->setParent(this);
    wireUsage(session->conversation());
    const QPointer<AgentsStore> store(this);
    const QPointer<TicketSession> noticed(session);
    session->conversation().onNotice = [store, noticed](const AgentConversation::Notice &notice) {
        if (store && noticed)
            emit store->ticketSessionNoticed(noticed, notice);
    };
    session->conversation().onTurnEnd = [store, noticed] {
        if (!store)
            return;
        store->saveTicketSessions();
        if (noticed)
            store->saveTicketSessionMessages(noticed);
    };
    // Whether a tab's agent runs decides where the tab is listed.
    connect(session, &TicketSession::runnerChanged, this, &AgentsStore::ticketSessionsChanged);
    connect(session, &TicketSession::runnerChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::requestsChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::activityChanged, this, &AgentsStore::activityChanged);
    m_ticketSessions[session->ref()].append(session);
    emit ticketSessionsChanged();
    emit activityChanged();
}

QList<TicketSession *> AgentsStore::allTicketSessions() const
{
    QList<TicketRef> tickets = m_ticketSessions.keys();
    std::ranges::sort(tickets, [](const TicketRef &a, const TicketRef &b) {
        if (const int order = a.key.compare(b.key); order != 0)
            return order < 0;
        return a.connection.compare(b.connection) < 0;
    });
    QList<TicketSession *> all;
    for (const TicketRef &ticket : tickets)
        all.append(m_ticketSessions.value(ticket));
    return all;
}

QList<TicketSession *> AgentsStore::ticketSessions(const TicketRef &ticket) const
{
    return m_ticketSessions.value(ticket);
}

TicketSession *AgentsStore::currentTicketSession(const TicketRef &ticket) const
{
    const QList<TicketSession *> tabs = m_ticketSessions.value(ticket);
    if (const auto open = m_openTabs.constFind(ticket); open != m_openTabs.cend()) {
        const auto found = std::ranges::find(tabs, *open, &TicketSession::id);
        if (found != tabs.end())
            return *found;
    }
    return tabs.isEmpty() ? nullptr : tabs.first();
}

bool AgentsStore::holdsTicketSession(const TicketSession *session) const
{
    return m_ticketSessions.value(session->ref()).contains(session);
}

TicketSession *AgentsStore::blockingTicketSession(const TicketSession *session) const
{
    for (TicketSession *other : m_ticketSessions.value(session->ref())) {
        if (other == session || !other->isBusy())
            continue;
        if (!other->launch().worktrees.isEmpty() || other->waitsForPreparation() || other->isStarting())
            return other;
    }
    return nullptr;
}

TicketSession *AgentsStore::ticketSessionWorkingIn(const QByteArray &worktree) const
{
    const std::filesystem::path wanted = standardizedFolder(worktree);
    for (TicketSession *session : allTicketSessions()) {
        if (!session->isRunning())
            continue;
        for (const QByteArray &folder : session->launch().worktrees) {
            if (standardizedFolder(folder) == wanted)
                return session;
        }
    }
    return nullptr;
}

std::optional<QUuid> AgentsStore::openTab(const TicketRef &ticket) const
{
    const auto found = m_openTabs.constFind(ticket);
    return found == m_openTabs.cend() ? std::nullopt : std::optional(*found);
}

void AgentsStore::openTab(const TicketSession *session)
{
    const auto found = m_openTabs.constFind(session->ref());
    if (found == m_openTabs.cend() || *found != session->id()) {
        m_openTabs.insert(session->ref(), session->id());
        emit openTabsChanged();
    }
    setAddingAgent(session->ref(), false);
}

void AgentsStore::setAddingAgent(const TicketRef &ticket, bool adding)
{
    if (adding == m_addingAgent.contains(ticket))
        return;
    if (adding)
        m_addingAgent.insert(ticket);
    else
        m_addingAgent.remove(ticket);
    emit addingAgentChanged();
}

QString AgentsStore::ticketSessionTitle(const TicketSession *session) const
{
    const QString name = session->agentName();
    qsizetype position = 0;
    for (const TicketSession *tab : m_ticketSessions.value(session->ref())) {
        if (tab->agentName() == name)
            ++position;
        if (tab == session)
            return position >= 2 ? QStringLiteral("%1 %2").arg(name).arg(position) : name;
    }
    return name;
}

void AgentsStore::closeTicketSession(TicketSession *session)
{
    const TicketRef ticket = session->ref();
    QList<TicketSession *> tabs = m_ticketSessions.value(ticket);
    if (!tabs.contains(session))
        return;
    tabs.removeOne(session);
    // A single-step run ends with the last tab, or with the tab it reports to.
    if (const auto run = m_soloRuns.constFind(ticket); run != m_soloRuns.cend() && (tabs.isEmpty() || run->tab == session->id())) {
        run->cancellation.cancel();
        m_soloRuns.remove(ticket);
        emit soloRunsChanged();
    }
    // A setup run reports into one tab and ends with it.
    if (m_worktreeSetups && m_setupTabs.value(setupRunKey(ticket)) == session)
        m_worktreeSetups->cancelRun(setupRunKey(ticket));
    // A plan is pushed only in the tab whose agent made its commits.
    if (const auto plan = m_pushPlans.constFind(ticket); plan != m_pushPlans.cend() && plan->tab == session->id()) {
        m_pushPlans.remove(ticket);
        emit pushPlansChanged();
    }
    if (tabs.isEmpty()) {
        // The preparation reports into the ticket's tabs; with the last one gone it stops.
        cancelPreparation(ticket);
        m_ticketSessions.remove(ticket);
        setAddingAgent(ticket, false);
        // The chain's steps ran in the ticket's tabs; with the last one gone its run ends too.
        if (TicketChain *chain = m_chains.value(ticket))
            chain->cancel();
    } else {
        m_ticketSessions.insert(ticket, tabs);
    }
    if (const auto open = m_openTabs.constFind(ticket); open != m_openTabs.cend() && *open == session->id()) {
        m_openTabs.remove(ticket);
        emit openTabsChanged();
    }
    session->stop();
    if (MireloMCPServer *tools = session->tools())
        tools->stop();
    ticketSessionsChangedByUser();
    saveTicketSessions();
    if (m_defaults)
        m_defaults->remove(ticketSessionMessagesKey(ticket, session->id()));
    session->deleteLater();
    emit ticketSessionsChanged();
    emit activityChanged();
}

// Starting and sending

std::optional<QString> AgentsStore::programFor(TicketSession *session, bool reportMissing) const
{
    if (session->remote())
        return session->remote()->executable;
    if (m_installed && m_installed->contains(session->kind()))
        return m_installed->value(session->kind());
    if (reportMissing)
        session->conversation().setError(missingProgram(session->kind()));
    return std::nullopt;
}

QCoro::Task<std::optional<MireloToolsEndpoint>> AgentsStore::startTools(TicketSession *session)
{
    if (session->remote() || !agentKindHasServer(session->kind()) || !m_ticketTools)
        co_return std::nullopt;
    MireloMCPServer *server = session->tools();
    if (!server) {
        server = new MireloMCPServer(m_ticketTools(session));
        session->setTools(server);
    }
    const std::expected<QUrl, QString> started = server->start();
    if (!started) {
        session->conversation().setError(QStringLiteral("Mirelo cannot start its tools for the agent: ") + started.error());
        co_return std::nullopt;
    }
    co_return MireloToolsEndpoint{*started, server->token()};
}

QCoro::Task<bool> AgentsStore::startSequence(TicketSession *session, TicketLaunch launch, QString program,
                                             std::optional<QString> prompt, bool brief, int token)
{
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    const std::optional<MireloToolsEndpoint> tools = co_await startTools(session);
    if (!guard || !alive)
        co_return false;
    TicketSession::Start start{
        .launch = std::move(launch),
        .program = std::move(program),
        .shell = m_shell,
        .prompt = std::move(prompt),
        .brief = brief,
        .tools = tools,
        .token = token,
        .terminalStopGrace = m_terminalStopGrace,
    };
    const bool started = co_await session->startAgent(std::move(start));
    if (!guard)
        co_return false;
    if (started)
        saveTicketSessions();
    co_return started;
}

QCoro::Task<bool> AgentsStore::sendToTicketSession(QString text, TicketSession *session)
{
    if (!session->launch().worktrees.isEmpty() && blockingTicketSession(session))
        co_return false;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    bool result = false;
    const bool local = !session->remote();
    if (session->isRunning() && session->launch().commitFolders.isEmpty()) {
        result = co_await session->send(text);
    } else if (const std::optional<QString> program = programFor(session, true)) {
        const TicketLaunch resumed{.worktrees = session->launch().worktrees, .resume = session->resumeID(), .commitFolders = {}};
        if (local && agentKindHasServer(session->kind())) {
            const bool started = co_await startSequence(session, resumed, *program, std::nullopt, false, session->beginStart());
            if (started && alive && guard)
                result = co_await session->send(text);
        } else {
            // An agent in a terminal takes its first message as its prompt.
            result = co_await startSequence(session, resumed, *program, text, false, session->beginStart());
        }
    }
    co_return result && alive;
}

QCoro::Task<bool> AgentsStore::startTicketAgent(TicketSession *session, TicketLaunch launch,
                                                std::optional<QString> prompt, bool brief, int token, bool begin)
{
    const std::optional<QString> program = programFor(session, false);
    if (!program) {
        if (!begin && session->starts() != token)
            co_return false;
        if (!begin)
            session->giveUpStart(token);
        session->conversation().setError(missingProgram(session->kind()));
        co_return false;
    }
    const int start = begin ? session->beginStart() : token;
    co_return co_await startSequence(session, std::move(launch), *program, std::move(prompt), brief, start);
}

QCoro::Task<> AgentsStore::continueTicketSession(TicketSession *session)
{
    if (!session->continuesOnOpen())
        co_return;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    while (!m_installed) {
        if (!co_await sleepFor(restoredSessionPoll, m_lifetime) || !guard)
            co_return;
    }
    if (!alive || !session->continuesOnOpen() || session->runner() || session->isStarting() || !holdsTicketSession(session))
        co_return;
    const std::optional<QString> program = programFor(session, true);
    if (!program)
        co_return;
    const TicketLaunch resumed{.worktrees = session->launch().worktrees, .resume = session->resumeID(), .commitFolders = {}};
    co_await startSequence(session, resumed, *program, std::nullopt, false, session->beginStart());
}

// Single-step runs

void AgentsStore::startSoloRun(const TicketRef &ticket, const QUuid &tab, SoloOperation operation)
{
    if (const auto earlier = m_soloRuns.constFind(ticket); earlier != m_soloRuns.cend())
        earlier->cancellation.cancel();
    const SoloRun run{QUuid::createUuid(), tab, CancellationToken()};
    m_soloRuns.insert(ticket, run);
    emit soloRunsChanged();
    awaitSoloRun(ticket, run.id, std::move(operation), run.cancellation);
}

QCoro::Task<> AgentsStore::awaitSoloRun(TicketRef ticket, QUuid id, SoloOperation operation, CancellationToken cancellation)
{
    const OwnerGuard guard(this);
    co_await operation(cancellation);
    // A newer run of the ticket keeps its own entry.
    if (guard && m_soloRuns.value(ticket).id == id) {
        m_soloRuns.remove(ticket);
        emit soloRunsChanged();
    }
}

QCoro::Task<std::optional<QString>> AgentsStore::runSoloStep(TicketStep step, TicketSession *session,
                                                             std::optional<QString> prompt, QList<QByteArray> worktrees,
                                                             CancellationToken cancellation)
{
    const AgentKind kind = actionAgent(step).value_or(session->kind());
    const QString agent = agentKindDisplayName(kind);
    const QString title = ticketStepTitle(step);
    if (!runsReadOnly(kind))
        co_return QStringLiteral("%1 cannot run %2: Mirelo cannot start it read-only.").arg(agent, title);
    if (!prompt)
        co_return QStringLiteral("%1 has no prompt.").arg(title);
    if (!m_installed || !m_installed->contains(kind))
        co_return QStringLiteral("%1 is not installed.").arg(agent);
    // A headless run takes its prompt as one argument, which Linux caps.
    if (prompt->toUtf8().size() > TicketAgentSettings::argumentByteLimit)
        co_return QStringLiteral("The prompt of %1 is too long for %2's command line, which holds at most 128 KiB.")
            .arg(title, agent);
    session->conversation().upsert(AgentConversation::Message{
        .id = QStringLiteral("step-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        .role = AgentConversation::Message::Role::step,
        .text = QStringLiteral("%1 · %2").arg(title, agent),
        .aside = false,
    });
    QStringList folders;
    for (const QByteArray &worktree : std::as_const(worktrees))
        folders.append(QFile::decodeName(worktree));
    const QPointer<TicketSession> alive(session);
    AgentCommand::Request request{
        .kind = kind,
        .program = m_installed->value(kind),
        .shell = m_shell,
        .prompt = *prompt,
        .folder = QFile::decodeName(session->parentFolder()),
        .directories = folders,
        .gitAllowed = false,
        .progress = [alive](const QStringList &, const QList<AgentCommand::Line> &lines) {
            if (alive)
                alive->addStepNotes(lines);
        },
        .cancellation = cancellation,
    };
    const std::expected<QString, AgentServerError> answer = co_await AgentCommand::run(std::move(request));
    if (!answer)
        co_return answer.error().message;
    if (alive)
        alive->addReport(step, agent, *answer);
    co_return std::nullopt;
}

// Saving and restoring

void AgentsStore::ticketSessionsChangedByUser()
{
    // From the user's first change of the tabs, the tabs in memory are what the user has.
    m_keepStoredTicketSessions = false;
}

void AgentsStore::saveTicketSessions()
{
    if (!m_defaults || m_keepStoredTicketSessions)
        return;
    QList<TicketRef> tickets = m_ticketSessions.keys();
    std::ranges::sort(tickets);
    QJsonArray records;
    for (const TicketRef &ticket : tickets) {
        const QList<TicketSession *> tabs = m_ticketSessions.value(ticket);
        // The ticket's chain is kept once, with its first record. A chain this version could not
        // read stays as it was stored, whichever tab brought it back, until the ticket has a chain
        // of its own.
        std::optional<QJsonObject> chain;
        if (const TicketChain *own = m_chains.value(ticket)) {
            if (const std::optional<TicketChain::Record> record = own->record())
                chain = record->toJson();
        } else {
            for (const TicketSession *session : tabs) {
                if (!chain)
                    chain = session->chainRecord();
            }
        }
        bool first = true;
        for (const TicketSession *session : tabs) {
            std::optional<TicketSession::Record> record = session->record();
            if (!record)
                continue;
            if (first)
                record->chain = chain;
            first = false;
            records.append(record->toJson());
        }
    }
    for (const QJsonValue &unread : std::as_const(m_unreadTicketRecords))
        records.append(unread);
    m_defaults->setJson(ticketSessionsKey, records);
}

void AgentsStore::saveTicketSessionMessages(TicketSession *session)
{
    if (!m_defaults || !session->record())
        return;
    const QList<AgentConversation::Message> kept =
        AgentConversation::trimmedMessages(session->conversation().messages(), savedMessagesBudget);
    m_defaults->setJson(ticketSessionMessagesKey(session->ref(), session->id()), AgentConversation::encodeMessages(kept));
}

void AgentsStore::restore()
{
    if (!m_defaults)
        return;
    loadSettings();
    QSet<QString> inUse;
    restoreTicketSessions(inUse);
    // What cannot be read is no proof that the messages belong to nobody.
    if (!m_keepStoredTicketSessions)
        removeOrphanedMessages(inUse);
    clearLeftovers();
}

void AgentsStore::restoreTicketSessions(QSet<QString> &inUse)
{
    const QJsonValue stored = m_defaults->json(ticketSessionsKey);
    if (stored.isUndefined() && !m_defaults->contains(ticketSessionsKey))
        return;
    if (!stored.isArray()) {
        m_keepStoredTicketSessions = true;
        return;
    }
    QList<TicketSession *> migrated;
    for (const QJsonValue &value : stored.toArray()) {
        const std::optional<TicketSession::Record> record = TicketSession::Record::fromJson(value);
        if (!record) {
            // A record of a newer version (or a damaged one) keeps its place and its messages.
            m_unreadTicketRecords.append(value);
            const QJsonObject object = value.toObject();
            const TicketRef ref{object.value(QLatin1String("connection")).toString(),
                                object.value(QLatin1String("key")).toString()};
            const QUuid tab = QUuid::fromString(object.value(QLatin1String("tab")).toString());
            inUse.insert(ticketSessionMessagesKey(ref, tab.isNull() ? std::nullopt : std::optional(tab)));
            continue;
        }
        const TicketRef ref{record->connection, record->key};
        const QList<AgentConversation::Message> messages =
            AgentConversation::decodeMessages(m_defaults->json(ticketSessionMessagesKey(ref, record->tab)).toArray());
        TicketSession *session = TicketSession::restored(*record, messages);
        registerTicketSession(session);
        if (record->chain && !m_chains.contains(ref)) {
            // A chain that cannot be read costs only itself: the tab comes back, and the chain's
            // stored form is kept for a version that can read it.
            if (const std::expected<TicketChain::Record, QString> chain = TicketChain::Record::fromJson(*record->chain))
                adoptChain(ref, new TicketChain(*chain));
            else
                session->setChainRecord(record->chain);
        }
        inUse.insert(ticketSessionMessagesKey(ref, session->id()));
        if (!record->tab)
            migrated.append(session);
        if (messages.isEmpty() && record->agent == AgentKind::claude && record->launch.resume)
            restoreClaudeTranscript(*record->launch.resume, session);
    }
    if (migrated.isEmpty())
        return;
    saveTicketSessions();
    for (TicketSession *session : std::as_const(migrated))
        saveTicketSessionMessages(session);
}

void AgentsStore::restoreClaudeTranscript(QString resume, QPointer<TicketSession> session)
{
    mergeClaudeTranscript(std::move(resume), std::move(session), m_readTranscript);
}

void AgentsStore::removeOrphanedMessages(const QSet<QString> &inUse)
{
    for (const QString &key : m_defaults->keys()) {
        if (key.startsWith(messagesPrefix) && !inUse.contains(key))
            m_defaults->remove(key);
    }
}

// Settings

void AgentsStore::loadSettings()
{
    // Each record and entry is read alone; what this version cannot read is kept as it is stored,
    // and nothing is written back until the user changes the setting.
    for (const QJsonValue &value : m_defaults->json(remoteAgentsKey).toArray()) {
        if (std::optional<RemoteAgent> agent = RemoteAgent::fromJson(value))
            m_remotes.append(std::move(*agent));
        else
            m_unreadRemotes.append(value);
    }
    m_defaultAgent = agentKindFromRawValue(m_defaults->stringValue(defaultAgentKey));
    const QVariantMap folders = m_defaults->value(defaultFoldersKey).toMap();
    for (auto entry = folders.cbegin(); entry != folders.cend(); ++entry) {
        const std::optional<AgentKind> kind = agentKindFromRawValue(entry.key());
        if (kind && entry.value().typeId() == QMetaType::QString && !entry.value().toString().isEmpty())
            m_defaultFolders.insert(*kind, QFile::encodeName(entry.value().toString()));
    }
    loadSavedChains();
    const QJsonObject actions = m_defaults->json(actionAgentsKey).toObject();
    for (auto entry = actions.constBegin(); entry != actions.constEnd(); ++entry) {
        bool number = false;
        const qint64 stored = entry.key().toLongLong(&number);
        const std::optional<TicketStep> step = number ? ticketStepFromNumber(stored) : std::nullopt;
        const std::optional<AgentKind> kind = agentKindFromRawValue(entry.value().toString());
        if (step && kind)
            m_actionAgents.insert(*step, *kind);
        else
            m_unreadActionAgents.insert(entry.key(), entry.value());
    }
}

const RemoteAgent *AgentsStore::remoteWithID(const QUuid &id) const
{
    const auto found = std::ranges::find(m_remotes, id, &RemoteAgent::id);
    return found == m_remotes.end() ? nullptr : &*found;
}

std::expected<void, QString> AgentsStore::saveRemote(RemoteAgent agent)
{
    if (const auto valid = agent.validateForConnect(); !valid)
        return std::unexpected(valid.error().message);
    m_remotes.append(std::move(agent));
    saveRemotes();
    emit remotesChanged();
    return {};
}

void AgentsStore::removeRemote(const QUuid &id)
{
    if (m_remotes.removeIf([&id](const RemoteAgent &agent) { return agent.id == id; }) == 0)
        return;
    saveRemotes();
    emit remotesChanged();
}

void AgentsStore::saveRemotes()
{
    if (!m_defaults)
        return;
    QJsonArray stored;
    for (const RemoteAgent &agent : std::as_const(m_remotes))
        stored.append(agent.toJson());
    for (const QJsonValue &unread : std::as_const(m_unreadRemotes))
        stored.append(unread);
    m_defaults->setJson(remoteAgentsKey, stored);
}

void AgentsStore::setDefaultAgent(std::optional<AgentKind> kind)
{
    if (m_defaultAgent == kind)
        return;
    m_defaultAgent = kind;
    saveDefaultAgent();
    emit settingsChanged();
}

void AgentsStore::saveDefaultAgent()
{
    if (!m_defaults)
        return;
    if (m_defaultAgent)
        m_defaults->setValue(defaultAgentKey, agentKindRawValue(*m_defaultAgent));
    else
        m_defaults->remove(defaultAgentKey);
}

void AgentsStore::setDefaultFolders(QMap<AgentKind, QByteArray> folders)
{
    m_defaultFolders = std::move(folders);
    saveDefaultFolders();
    emit settingsChanged();
}

void AgentsStore::saveDefaultFolders()
{
    if (!m_defaults)
        return;
    QVariantMap stored;
    for (auto entry = m_defaultFolders.cbegin(); entry != m_defaultFolders.cend(); ++entry)
        stored.insert(agentKindRawValue(entry.key()), QFile::decodeName(entry.value()));
    m_defaults->setValue(defaultFoldersKey, stored);
}

void AgentsStore::setActionAgent(std::optional<AgentKind> kind, TicketStep step)
{
    if (!runsInOwnAgent(step))
        return;
    if (kind)
        m_actionAgents.insert(step, *kind);
    else
        m_actionAgents.remove(step);
    saveActionAgents();
    emit settingsChanged();
}

void AgentsStore::saveActionAgents()
{
    if (!m_defaults)
        return;
    QJsonObject stored = m_unreadActionAgents;
    for (auto entry = m_actionAgents.cbegin(); entry != m_actionAgents.cend(); ++entry)
        stored.insert(QString::number(ticketStepNumber(entry.key())), agentKindRawValue(entry.value()));
    m_defaults->setJson(actionAgentsKey, stored);
}

std::optional<AgentKind> AgentsStore::actionAgent(TicketStep step) const
{
    const auto chosen = m_actionAgents.constFind(step);
    if (!runsInOwnAgent(step) || chosen == m_actionAgents.cend() || !runsReadOnly(*chosen) || !m_installed
        || !m_installed->contains(*chosen))
        return std::nullopt;
    return *chosen;
}

// Saved chains

void AgentsStore::loadSavedChains()
{
    const QJsonValue stored = m_defaults->json(savedChainsKey);
    if (!stored.isUndefined() && !stored.isArray())
        return;
    for (const QJsonValue &value : stored.toArray()) {
        if (std::optional<SavedChain> chain = SavedChain::fromJson(value))
            m_savedChains.append(std::move(*chain));
        else
            m_unreadSavedChains.append(value);
    }
    if (m_defaults->boolValue(chainsAddedKey, false))
        return;
    // The built-in chains come once; one the user deleted or renamed never comes back.
    bool added = false;
    for (SavedChain &builtIn : SavedChain::builtIns()) {
        if (!savedChainNamed(builtIn.name)) {
            m_savedChains.append(std::move(builtIn));
            added = true;
        }
    }
    if (added)
        saveSavedChains();
    m_defaults->setValue(chainsAddedKey, true);
}

void AgentsStore::saveSavedChains()
{
    if (!m_defaults)
        return;
    QJsonArray stored;
    for (const SavedChain &chain : std::as_const(m_savedChains))
        stored.append(chain.toJson());
    for (const QJsonValue &unread : std::as_const(m_unreadSavedChains))
        stored.append(unread);
    m_defaults->setJson(savedChainsKey, stored);
}

namespace {

// Letters without regard to case, runs of digits by their value, as a file manager lists names;
// it does not depend on the locale's collation, which the C locale lacks.
int compareNamesAsPeopleDo(QStringView a, QStringView b)
{
    const auto run = [](QStringView text, qsizetype at) {
        const bool digits = text.at(at).isDigit();
        qsizetype end = at;
        while (end < text.size() && text.at(end).isDigit() == digits)
            ++end;
        return text.mid(at, end - at);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView left = run(a, i);
        const QStringView right = run(b, j);
        int order = 0;
        if (left.front().isDigit() && right.front().isDigit()) {
            const auto value = [](QStringView digits) {
                while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
                    digits = digits.mid(1);
                return digits;
            };
            const QStringView l = value(left);
            const QStringView r = value(right);
            order = l.size() != r.size() ? (l.size() < r.size() ? -1 : 1) : l.compare(r);
        } else {
            order = left.compare(right, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order;
        i += left.size();
        j += right.size();
    }
    return (i < a.size()) - (j < b.size());
}

} // namespace

QList<SavedChain> AgentsStore::sortedSavedChains() const
{
    QList<SavedChain> sorted = m_savedChains;
    std::ranges::stable_sort(sorted, [](const SavedChain &a, const SavedChain &b) {
        return compareNamesAsPeopleDo(a.name, b.name) < 0;
    });
    return sorted;
}

TicketChain *AgentsStore::chain(const TicketRef &ticket)
{
    if (TicketChain *existing = m_chains.value(ticket))
        return existing;
    return adoptChain(ticket, new TicketChain);
}

TicketChain *AgentsStore::adoptChain(const TicketRef &ticket, TicketChain *chain)
{
    chain->setParent(this);
    const QPointer<AgentsStore> store(this);
    chain->setOnChange([store] {
        if (store)
            store->saveTicketSessions();
    });
    m_chains.insert(ticket, chain);
    return chain;
}

std::optional<SavedChain> AgentsStore::savedChainNamed(const QString &name) const
{
    for (const SavedChain &chain : m_savedChains) {
        if (chain.name.compare(name, Qt::CaseInsensitive) == 0)
            return chain;
    }
    return std::nullopt;
}

std::optional<SavedChain> AgentsStore::saveChain(const QString &name, QList<QList<TicketStep>> steps)
{
    const std::optional<QString> valid = SavedChain::validName(name);
    if (!valid || steps.isEmpty())
        return std::nullopt;
    SavedChain *saved = nullptr;
    for (SavedChain &chain : m_savedChains) {
        if (chain.name.compare(*valid, Qt::CaseInsensitive) == 0) {
            chain.chainSlots = std::move(steps);
            saved = &chain;
            break;
        }
    }
    if (!saved) {
        m_savedChains.append(SavedChain{QUuid::createUuid(), *valid, std::move(steps)});
        saved = &m_savedChains.last();
    }
    const SavedChain result = *saved;
    saveSavedChains();
    emit savedChainsChanged();
    return result;
}

void AgentsStore::updateSavedChain(const QUuid &id, QList<QList<TicketStep>> steps)
{
    if (steps.isEmpty())
        return;
    const auto found = std::ranges::find(m_savedChains, id, &SavedChain::id);
    if (found == m_savedChains.end())
        return;
    found->chainSlots = std::move(steps);
    saveSavedChains();
    emit savedChainsChanged();
}

bool AgentsStore::renameSavedChain(const QUuid &id, const QString &name)
{
    const std::optional<QString> valid = SavedChain::validName(name);
    if (!valid)
        return false;
    const auto found = std::ranges::find(m_savedChains, id, &SavedChain::id);
    if (found == m_savedChains.end())
        return false;
    if (const std::optional<SavedChain> taken = savedChainNamed(*valid); taken && taken->id != id)
        return false;
    found->name = *valid;
    saveSavedChains();
    emit savedChainsChanged();
    return true;
}

void AgentsStore::deleteSavedChain(const QUuid &id)
{
    m_savedChains.removeIf([&id](const SavedChain &chain) { return chain.id == id; });
    saveSavedChains();
    emit savedChainsChanged();
}

// Discovery and usage

QList<AgentKind> AgentsStore::installedKinds() const
{
    QList<AgentKind> kinds;
    if (m_installed) {
        for (AgentKind kind : allAgentKinds)
            if (m_installed->contains(kind))
                kinds.append(kind);
    }
    if (m_defaultAgent && kinds.removeOne(*m_defaultAgent))
        kinds.prepend(*m_defaultAgent);
    return kinds;
}

QCoro::Task<> AgentsStore::discoverAgents()
{
    // Repeated asks while a search runs start no second one.
    if (m_discovering)
        co_return;
    m_discovering = true;
    emit discoveryChanged();
    const OwnerGuard guard(this);
    auto search = m_discovery(m_shell, m_lifetime);
    const std::expected<AgentPaths, AgentServerError> found = co_await std::move(search);
    if (!guard)
        co_return;
    if (found) {
        // A failed search keeps what the last good one found.
        m_installed = *found;
        m_discoveryError.reset();
    } else {
        m_discoveryError = found.error().message;
    }
    m_discovering = false;
    emit discoveryChanged();
}

void AgentsStore::updateUsage(const AgentUsage::Report &report, int source)
{
    using Kind = AgentUsage::Report::Kind;
    const AgentKind kind = report.kind == Kind::claude || report.kind == Kind::claudeSpend ? AgentKind::claude : AgentKind::codex;
    std::optional<AgentUsage::Spend> spend = m_usage.value(kind).spend;
    QList<AgentUsage::Window> windows;
    switch (report.kind) {
    case Kind::claude:
        windows = report.windows;
        break;
    case Kind::claudeSpend:
        // A result says nothing of the limits: the windows last read stay as they were.
        windows = m_usage.value(kind).windows;
        m_spends.insert(source, report.spend);
        spend = std::nullopt;
        for (const AgentUsage::Spend &each : std::as_const(m_spends)) {
            AgentUsage::Spend sum = spend.value_or(AgentUsage::Spend{});
            sum.inputTokens += each.inputTokens;
            sum.outputTokens += each.outputTokens;
            sum.cacheReadTokens += each.cacheReadTokens;
            sum.cacheWriteTokens += each.cacheWriteTokens;
            if (each.costUSD)
                sum.costUSD = sum.costUSD.value_or(0) + *each.costUSD;
            spend = sum;
        }
        break;
    case Kind::codexRead:
        m_codexRateLimits = report.rateLimits;
        windows = AgentUsage::parseCodex(m_codexRateLimits);
        break;
    case Kind::codexUpdate:
        // An update carries only what changed, so the fields only the first answer had survive.
        m_codexRateLimits = AgentUsage::mergeCodex(m_codexRateLimits, report.rateLimits);
        windows = AgentUsage::parseCodex(m_codexRateLimits);
        break;
    }
    if (windows.isEmpty() && !spend) {
        if (m_usage.remove(kind) > 0)
            emit usageChanged();
        return;
    }
    std::ranges::stable_sort(windows, {}, &AgentUsage::Window::minutes);
    m_usage.insert(kind, AgentUsage{.windows = windows, .updated = m_clock(), .spend = spend});
    emit usageChanged();
}

// Local runs

LocalRun *AgentsStore::localRunWithID(const TicketRef &ticket, const QUuid &id) const
{
    for (LocalRun *run : m_localRuns.value(ticket)) {
        if (run->id() == id)
            return run;
    }
    return nullptr;
}

QCoro::Task<QList<QPointer<LocalRun>>> AgentsStore::startLocalRun(QList<LocalRunPlan> plans, TicketRef ticket)
{
    const OwnerGuard guard(this);
    QList<QPointer<LocalRun>> started;
    for (LocalRunPlan &plan : plans) {
        auto *run = new LocalRun(ticket, std::move(plan), m_shell, m_localRunTiming, this);
        started.append(run);
        LocalRun *replaced = nullptr;
        for (LocalRun *earlier : m_localRuns.value(ticket)) {
            if (earlier->plan().worktree == run->plan().worktree) {
                replaced = earlier;
                break;
            }
        }
        if (replaced) {
            const QPointer<LocalRun> old(replaced);
            co_await replaced->stop(m_localRunStopLimit);
            if (!guard)
                co_return started;
            // Other work may have changed the list meanwhile: the old run goes by identity.
            if (old && m_localRuns.contains(ticket)) {
                QList<LocalRun *> &runs = m_localRuns[ticket];
                runs.removeAll(old.get());
                if (runs.isEmpty())
                    m_localRuns.remove(ticket);
                old->deleteLater();
            }
        }
        m_localRuns[ticket].append(run);
        emit localRunsChanged();
        run->start();
    }
    co_return started;
}

void AgentsStore::removeLocalRun(LocalRun *run)
{
    if (!run || run->state().kind != LocalRun::State::Kind::ended)
        return;
    const auto found = m_localRuns.find(run->ref());
    if (found == m_localRuns.end() || found->removeAll(run) == 0)
        return;
    if (found->isEmpty())
        m_localRuns.erase(found);
    // Its page may still be drawing it; it goes once the event loop is back.
    run->deleteLater();
    emit localRunsChanged();
}

QList<LocalRun *> AgentsStore::takeLocalRuns()
{
    QList<LocalRun *> runs;
    for (const QList<LocalRun *> &ticketRuns : std::as_const(m_localRuns))
        runs.append(ticketRuns);
    if (!m_localRuns.isEmpty()) {
        m_localRuns.clear();
        emit localRunsChanged();
    }
    return runs;
}

namespace {

// Stops the run and lets it go afterwards: nothing lists it any more.
QCoro::Task<> stopAndRelease(QPointer<LocalRun> run, std::chrono::milliseconds limit)
{
    if (!run)
        co_return;
    co_await run->stop(limit);
    if (run)
        run->deleteLater();
}

QCoro::Task<> stopOneAfterAnother(QList<QPointer<LocalRun>> runs, std::chrono::milliseconds limit)
{
    for (const QPointer<LocalRun> &run : runs)
        co_await stopAndRelease(run, limit);
}

} // namespace

// Stopping

void AgentsStore::setPreparations(WorktreePreparations *preparations, PreparationEnvironment environment)
{
    if (m_preparations)
        disconnect(m_preparations, nullptr, this, nullptr);
    m_preparations = preparations;
    m_preparationEnvironment = std::move(environment);
    if (preparations)
        connect(preparations, &WorktreePreparations::preparationsChanged, this, &AgentsStore::preparationsChanged);
    emit preparationsChanged();
}

std::optional<WorktreePreparation> AgentsStore::preparation(const TicketRef &ticket) const
{
    return m_preparations ? m_preparations->preparation(ticket) : std::nullopt;
}

bool AgentsStore::prepareWorktrees(TicketSession *session, QString ticketText, QStringList folders,
                                   std::optional<QStringList> only)
{
    if (!m_preparations || !session || session->remote())
        return false;
    WorktreePreparations::Environment environment =
        m_preparationEnvironment ? m_preparationEnvironment() : WorktreePreparations::Environment{m_installed, m_shell, {}};
    WorktreePreparations::Request request{session->ref(), std::move(ticketText), std::move(folders), session->kind(),
                                          std::move(only), QPointer<TicketSession>(session)};
    // The run is the preparations' own: it ends with them, or when the user cancels it.
    return m_preparations->prepare(std::move(request), std::move(environment)).has_value();
}

void AgentsStore::cancelPreparation(const TicketRef &ticket)
{
    if (m_preparations)
        m_preparations->cancel(ticket);
}

WorktreeSetupStore *AgentsStore::worktreeSetups() const
{
    return m_worktreeSetups;
}

void AgentsStore::setWorktreeSetups(WorktreeSetupStore *setups)
{
    if (m_worktreeSetups)
        disconnect(m_worktreeSetups, nullptr, this, nullptr);
    m_worktreeSetups = setups;
    m_setupTabs.clear();
    if (!setups)
        return;
    connect(setups, &WorktreeSetupStore::setupStepStarted, this, [this](const QString &run, const QString &title) {
        WorktreePreparations::noteSetupStep(m_setupTabs.value(run), title);
    });
    connect(setups, &WorktreeSetupStore::setupNoted, this, [this](const QString &run, const SetupNote &note) {
        WorktreePreparations::noteSetup(m_setupTabs.value(run), note);
    });
    connect(setups, &WorktreeSetupStore::runsChanged, this, [this] {
        m_setupTabs.removeIf([this](const auto &entry) { return !m_worktreeSetups->isRunning(entry.key()); });
        emit setupRunsChanged();
    });
}

bool AgentsStore::hasSetupWork(const QString &repository) const
{
    if (!m_worktreeSetups)
        return false;
    const std::optional<WorktreeSetup> setup = m_worktreeSetups->setup(QUrl::fromLocalFile(repository));
    return setup && setup->hasWork();
}

bool AgentsStore::isSettingUp(const TicketRef &ticket) const
{
    return m_worktreeSetups && m_worktreeSetups->isRunning(setupRunKey(ticket));
}

bool AgentsStore::startSetupRun(const QList<TicketWorktree> &worktrees, TicketSession *session)
{
    if (!m_worktreeSetups || !session)
        return false;
    const QString key = setupRunKey(session->ref());
    if (m_worktreeSetups->isRunning(key))
        return false;
    QList<SetupTarget> targets;
    for (const TicketWorktree &worktree : worktrees)
        targets.append({QUrl::fromLocalFile(worktree.repository), QUrl::fromLocalFile(worktree.path)});
    // The tab is known before the run reports its first step.
    m_setupTabs.insert(key, session);
    if (m_worktreeSetups->startRun(key, std::move(targets), m_shell))
        return true;
    m_setupTabs.remove(key);
    return false;
}

void AgentsStore::stopAll(bool discarding)
{
    const QList<TicketSession *> tabs = allTicketSessions();
    if (discarding) {
        if (m_defaults) {
            for (const TicketSession *session : tabs)
                m_defaults->remove(ticketSessionMessagesKey(session->ref(), session->id()));
        }
    } else {
        saveTicketSessions();
        for (TicketSession *session : tabs)
            saveTicketSessionMessages(session);
    }
    // The records are stored first, so a running step reads as interrupted after the next start.
    for (TicketChain *chain : std::as_const(m_chains)) {
        chain->setOnChange({});
        chain->cancel();
    }
    if (const QList<LocalRun *> runs = takeLocalRuns(); !runs.isEmpty()) {
        QList<QPointer<LocalRun>> stopping;
        for (LocalRun *run : runs)
            stopping.append(run);
        // Nobody waits: the runs stay children of the store until each has stopped.
        stopOneAfterAnother(std::move(stopping), m_localRunStopLimit);
    }
    if (!m_soloRuns.isEmpty()) {
        for (const SoloRun &run : std::as_const(m_soloRuns))
            run.cancellation.cancel();
        m_soloRuns.clear();
        emit soloRunsChanged();
    }
    if (m_worktreeSetups) {
        for (const QString &run : m_setupTabs.keys())
            m_worktreeSetups->cancelRun(run);
    }
    // Stopping changes each session's state and so the lists views are drawing; take copies.
    const QList<AgentSession *> sessions = m_sessions;
    for (AgentSession *session : sessions) {
        session->stop();
        if (AgentStream *stream = session->stream()) {
            stream->close();
            stream->removeStorage();
        }
    }
    if (!m_sessions.isEmpty()) {
        m_sessions.clear();
        // A stopped session lives on a little, so that its terminal sees its program end (or kills
        // it) and its driver its process; nothing lists it any more.
        for (AgentSession *session : sessions)
            QTimer::singleShot(m_shutdownLimit, session, &QObject::deleteLater);
        emit sessionsChanged();
    }
    for (TicketSession *session : tabs) {
        session->stop();
        if (MireloMCPServer *tools = session->tools())
            tools->stop();
    }
    if (discarding) {
        for (TicketSession *session : tabs)
            session->deleteLater();
        m_ticketSessions.clear();
        m_openTabs.clear();
        m_addingAgent.clear();
        m_unreadTicketRecords = {};
        m_keepStoredTicketSessions = false;
        for (TicketChain *chain : std::as_const(m_chains))
            chain->deleteLater();
        m_chains.clear();
        if (m_defaults)
            m_defaults->remove(ticketSessionsKey);
        emit ticketSessionsChanged();
        emit openTabsChanged();
        emit addingAgentChanged();
    }
    emit activityChanged();
}

QCoro::Task<> AgentsStore::shutdown()
{
    // Everything that can still be running, collected before stopping forgets the sessions.
    QList<QPointer<AgentSession>> agents;
    for (AgentSession *session : std::as_const(m_sessions))
        agents.append(session);
    for (TicketSession *session : allTicketSessions()) {
        if (AgentSession *runner = session->runner())
            agents.append(runner);
    }
    QList<QPointer<AgentTerminal>> terminals;
    for (const QPointer<AgentSession> &agent : std::as_const(agents)) {
        if (agent->terminal())
            terminals.append(agent->terminal());
    }
    // Every local run is stopped at once, before stopping everything else takes them one by one.
    std::vector<QCoro::Task<>> runStops;
    for (LocalRun *run : takeLocalRuns())
        runStops.push_back(stopAndRelease(run, m_localRunQuitLimit));
    stopAll(false);

    std::vector<QCoro::Task<>> waits;
    for (const QPointer<AgentSession> &agent : std::as_const(agents)) {
        if (agent && agent->server())
            waits.push_back(agent->waitForExit());
    }
    // A terminal's program has ended once its terminal reported it; one asked to stop that
    // ignores it is killed when the stop grace has passed, which is shorter than the limit.
    for (const QPointer<AgentTerminal> &terminal : std::as_const(terminals)) {
        waits.push_back([](QPointer<AgentTerminal> terminal) -> QCoro::Task<> {
            if (terminal && !terminal->hasExited())
                co_await qCoro(terminal.get(), &AgentTerminal::exited);
        }(terminal));
    }
    // Agents are waited for side by side, so the whole wait is bounded by the limit, not their number.
    co_await withTimeout(whenAll(std::move(waits)), m_shutdownLimit);
    // Each stop ends within its own limit, so this wait is bounded too.
    co_await whenAll(std::move(runStops));
}

#include "moc_AgentsStore.cpp"
