/*
 * Keeps the agent settings, the running sessions, the installed agents and their usage figures in
 * memory, and writes a changed setting through to the user defaults. Construction loads the
 * settings; a later successful search fills m_installed, without which no session starts or joins,
 * and releases the latch that agentsFound waits on. Sessions come in through registerSession,
 * which ties their signals and usage reports to the store, and leave through closeSession or
 * stopAll. Several coroutines hold an OwnerGuard and test it after a wait, because the store may
 * be gone by then.
 */
#include "agents/store/AgentsStore.h"

#include "agents/AgentCommand.h"
#include "agents/sessions/AgentSession.h"
#include "agents/sessions/AgentStream.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/servers/AgentServer.h"
#include "core/PrivateTemp.h"
#include "core/UserDefaults.h"
#include "git/LocalRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Settings are stored under these names, so changing one leaves the values that users have already
// saved unread.
const QString remoteAgentsKey = QStringLiteral("remoteAgents");
const QString defaultAgentKey = QStringLiteral("defaultAgent");
const QString defaultFoldersKey = QStringLiteral("agentDefaultFolders");
const QString actionAgentsKey = QStringLiteral("actionAgents");

// The steps for which an agent of their own can be chosen: setActionAgent ignores the others and
// actionAgent answers none for them.
bool runsInOwnAgent(TicketStep step)
{
    return step == TicketStep::investigate || step == TicketStep::review || step == TicketStep::overengineer;
}

// Removes what earlier runs left in the private folder: ticket terminals' scratch folders and the
// Streams' stores. Nobody waits for it, and what cannot go is tried again at the next start.
void clearLeftovers()
{
    // Runs on a pool thread and captures nothing, so the work does not depend on the store staying
    // alive.
    QThreadPool::globalInstance()->start([] {
        AgentStream::removeLeftoverStores();
        const std::expected<QString, QString> root = privateTempRoot();
        if (!root)
            return;
        // Hidden and System widen the listing to hidden entries and to ones such as broken links,
        // which QDir otherwise leaves out.
        const QStringList items =
            QDir(*root).entryList({QStringLiteral("mirelo-ticket-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString &item : items)
            removeTreeNoFollow(QDir(*root).filePath(item));
    });
}

} // namespace

AgentsStore::AgentsStore(Setup setup, QObject *parent)
    : QObject(parent)
    , m_defaults(setup.defaults)
    , m_shell(std::move(setup.shell))
    , m_discovery(std::move(setup.discovery))
    , m_clock(std::move(setup.clock))
    , m_api(std::move(setup.api))
    , m_terminalStopGrace(setup.terminalStopGrace)
    , m_shutdownLimit(setup.shutdownLimit)
{
    // Needs m_defaults from the initializers above, and runs before a caller can see the store, so
    // loading emits no signals.
    restore();
}

// A shorter form for callers that need just these three; the other fields, the defaults among
// them, stay as Setup initializes them.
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
    // Cancelling comes before the release. A coroutine that the latch wakes while the store is
    // being destroyed then finds the lifetime cancelled, and agentsFound answers false.
    m_lifetime.cancel();
    m_agentsFound->release();
}

QString AgentsStore::loginShellOfUser()
{
    // getpwuid returns null for a user without an entry, and otherwise a pointer to storage that a
    // later call may overwrite, so the shell is copied out at once. A missing or empty shell
    // becomes /bin/sh.
    const passwd *entry = getpwuid(getuid());
    const QString shell = entry && entry->pw_shell ? QFile::decodeName(entry->pw_shell) : QString();
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

// Sessions of the Agents section

AgentSession *AgentsStore::sessionWithID(const QUuid &id) const
{
    const auto found = std::ranges::find(m_sessions, id, &AgentSession::id);
    return found == m_sessions.end() ? nullptr : *found;
}

// Fills in what startSession and joinSession have in common, so that a new session and a joined
// one get the same shell, api and stop grace.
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
    // An m_installed without a value means that no search has succeeded yet; an empty one means
    // that a search found no agents. Either way nothing is created and the caller gets null.
    if (!m_installed || !m_installed->contains(kind))
        return nullptr;
    auto *session = new AgentSession(sessionSetup(kind, m_installed->value(kind), std::move(folder), std::move(repository)));
    registerSession(session);
    return session;
}

// Ends in one of three ways: a session to show, the agent's page, or a default DefaultStart when
// the store is gone or the caller no longer wants the result.
QCoro::Task<AgentsStore::DefaultStart> AgentsStore::startInDefaultFolder(AgentKind kind, std::function<bool()> stillWanted)
{
    using Show = DefaultStart::Show;
    // A copy, so that a change of the settings during the wait below cannot alter the folder
    // halfway through.
    const QByteArray folder = m_defaultFolders.value(kind);
    // A default folder that is gone is no error: the agent's page asks for another.
    if (folder.isEmpty() || !QFileInfo::exists(QFile::decodeName(folder)))
        co_return DefaultStart{Show::agentPage, {}};
    const OwnerGuard guard(this);
    const auto repository = co_await repositoryInfo(folder);
    // The guard is tested first, so stillWanted is not called once the store is gone.
    if (!guard || !stillWanted())
        co_return DefaultStart{};
    // Only a real git error ends here. A folder outside a repository gives a result with an empty
    // root, and the session starts without a repository.
    if (!repository)
        co_return DefaultStart{Show::agentPage, {}};
    // Read after the wait, so a session that was started meanwhile is found and shown instead of a
    // second one. Folders are compared byte by byte.
    for (const AgentSession *session : std::as_const(m_sessions)) {
        if (session->isRunning() && session->kind() == kind && session->folder() == folder)
            co_return DefaultStart{Show::session, session->id()};
    }
    // Null when the kind is not installed or no search has succeeded yet; the agent's page is
    // shown then.
    if (AgentSession *started = startSession(kind, folder, repository->root))
        co_return DefaultStart{Show::session, started->id()};
    co_return DefaultStart{Show::agentPage, {}};
}

AgentSession *AgentsStore::joinSession(const RunningSession &running)
{
    // Every join kind other than codex is taken for opencode, so a third kind would need a case of
    // its own here.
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
    // The store becomes the owner: the session was made without a parent, and would otherwise
    // outlive the store.
    session->setParent(this);
    followUsage(session->conversation());
    // The callback is kept by the conversation and can be called after the store or the session
    // has begun to go away, so it holds both through QPointer and does nothing once either is
    // null.
    const QPointer<AgentsStore> store(this);
    const QPointer<AgentSession> noticed(session);
    session->conversation().onNotice = [store, noticed](const AgentConversation::Notice &notice) {
        if (store && noticed)
            emit store->sessionNoticed(noticed, notice);
    };
    // Three sources lead to the one activityChanged signal, so a view follows the store and not
    // the single sessions.
    connect(session, &AgentSession::stateChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::requestsChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::activityChanged, this, &AgentsStore::activityChanged);
    // Listed before the signals go out, so a slot that looks the session up by its id finds it.
    m_sessions.append(session);
    emit sessionsChanged();
    emit activityChanged();
}

void AgentsStore::closeSession(AgentSession *session)
{
    // Stopping emits signals, and a slot may delete the session, so the pointer is checked before
    // it is used again.
    const QPointer<AgentSession> alive(session);
    session->stop();
    if (!alive)
        return;
    // The stream is closed before its storage is removed, so that the store is no longer in use
    // when it goes.
    if (AgentStream *stream = session->stream()) {
        stream->close();
        stream->removeStorage();
    }
    const QUuid id = session->id();
    // Zero means that the session has already left the list, for example through a nested call
    // while it was stopping. The rest is skipped then, so that its removal is not announced twice.
    const qsizetype removed = m_sessions.removeIf([&id](const AgentSession *listed) { return listed->id() == id; });
    if (removed == 0)
        return;
    // Deleted from the event loop, because this call may come from a slot of one of the session's
    // own signals.
    session->deleteLater();
    emit sessionsChanged();
    emit activityChanged();
}

// Keeps two negative answers apart: a folder that is no repository is a success with an empty
// root, while other failures come back as the error.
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
    // Labels of the sessions that are joined and still running. A joined session that has stopped
    // does not count, so its candidate can be offered again.
    QSet<QString> joined;
    for (const AgentSession *session : std::as_const(m_sessions)) {
        if (session->isRunning() && session->joined())
            joined.insert(session->joined()->label);
    }
    // Orders by `updated` with the greatest value first; candidates with equal values keep the
    // order they came in.
    std::ranges::stable_sort(candidates, std::greater<>(), &RunningSession::updated);
    QList<RunningSession> joinable;
    for (RunningSession &candidate : candidates) {
        if (joined.contains(candidate.join.label))
            continue;
        // A failed lookup does not drop the candidate: it stays in the list with the repository it
        // arrived with. The folders are looked up one after another, which keeps the sorted order.
        const auto repository = co_await repositoryInfo(candidate.directory);
        if (repository && repository->root)
            candidate.repository = repository->root;
        joinable.append(std::move(candidate));
    }
    co_return joinable;
}

void AgentsStore::followUsage(AgentConversation &conversation)
{
    const QPointer<AgentsStore> store(this);
    // The counter goes up once, when the callback is made, so the conversation keeps one number
    // for its lifetime. updateUsage uses that number to replace the conversation's earlier spend
    // instead of adding to it.
    conversation.onUsage = [store, source = ++m_usageSources](const AgentUsage::Report &report) {
        if (store)
            store->updateUsage(report, source);
    };
}

void AgentsStore::restore()
{
    // Without defaults the store starts with empty settings and also leaves the private folder
    // alone.
    if (!m_defaults)
        return;
    loadSettings();
    clearLeftovers();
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
    // A name that is not recognised leaves no default agent.
    m_defaultAgent = agentKindFromRawValue(m_defaults->stringValue(defaultAgentKey));
    const QVariantMap folders = m_defaults->value(defaultFoldersKey).toMap();
    for (auto entry = folders.cbegin(); entry != folders.cend(); ++entry) {
        const std::optional<AgentKind> kind = agentKindFromRawValue(entry.key());
        // The type is checked first because toString would turn a stored number into text, and
        // that text would pass for a folder. The path is encoded back to the bytes that the file
        // system uses.
        if (kind && entry.value().typeId() == QMetaType::QString && !entry.value().toString().isEmpty())
            m_defaultFolders.insert(*kind, QFile::encodeName(entry.value().toString()));
    }
    const QJsonObject actions = m_defaults->json(actionAgentsKey).toObject();
    for (auto entry = actions.constBegin(); entry != actions.constEnd(); ++entry) {
        bool number = false;
        // The key is a step number written as text. A key such as "3x" does not parse, so the
        // entry goes to the unread ones below.
        const qint64 stored = entry.key().toLongLong(&number);
        const std::optional<TicketStep> step = number ? ticketStepFromNumber(stored) : std::nullopt;
        const std::optional<AgentKind> kind = agentKindFromRawValue(entry.value().toString());
        // Both halves must be understood. If either is not, the stored pair is kept whole, and
        // saveActionAgents writes it back.
        if (step && kind)
            m_actionAgents.insert(*step, *kind);
        else
            m_unreadActionAgents.insert(entry.key(), entry.value());
    }
}

// The pointer leads into m_remotes and holds only until that list changes; a caller that waits or
// saves in between has to look the agent up again.
const RemoteAgent *AgentsStore::remoteWithID(const QUuid &id) const
{
    const auto found = std::ranges::find(m_remotes, id, &RemoteAgent::id);
    return found == m_remotes.end() ? nullptr : &*found;
}

std::expected<void, QString> AgentsStore::saveRemote(RemoteAgent agent)
{
    // Checked before anything changes, so a refused record is neither listed, stored nor
    // announced.
    if (const auto valid = agent.validateForConnect(); !valid)
        return std::unexpected(valid.error().message);
    m_remotes.append(std::move(agent));
    saveRemotes();
    emit remotesChanged();
    return {};
}

void AgentsStore::removeRemote(const QUuid &id)
{
    // An unknown id writes nothing and emits nothing.
    if (m_remotes.removeIf([&id](const RemoteAgent &agent) { return agent.id == id; }) == 0)
        return;
    saveRemotes();
    emit remotesChanged();
}

void AgentsStore::saveRemotes()
{
    if (!m_defaults)
        return;
    // Unread records go after the readable ones. If the stored list was A, x, B and x could not be
    // read, saving gives A, B, x.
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
    // No choice is stored as a missing key, which loadSettings reads back as no default agent.
    if (m_defaultAgent)
        m_defaults->setValue(defaultAgentKey, agentKindRawValue(*m_defaultAgent));
    else
        m_defaults->remove(defaultAgentKey);
}

// Replaces the whole map: a kind that `folders` does not hold loses its default folder.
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
    // Paths are stored as text; loadSettings turns them back into bytes with the reverse
    // conversion.
    for (auto entry = m_defaultFolders.cbegin(); entry != m_defaultFolders.cend(); ++entry)
        stored.insert(agentKindRawValue(entry.key()), QFile::decodeName(entry.value()));
    m_defaults->setValue(defaultFoldersKey, stored);
}

void AgentsStore::setActionAgent(std::optional<AgentKind> kind, TicketStep step)
{
    if (!runsInOwnAgent(step))
        return;
    // Choosing none removes the entry, and actionAgent then answers none for the step.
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
    // Starts from the unread entries so that saving does not lose them. A choice made for a step
    // whose stored agent could not be read has the same key and replaces that entry.
    QJsonObject stored = m_unreadActionAgents;
    for (auto entry = m_actionAgents.cbegin(); entry != m_actionAgents.cend(); ++entry)
        stored.insert(QString::number(ticketStepNumber(entry.key())), agentKindRawValue(entry.value()));
    m_defaults->setJson(actionAgentsKey, stored);
}

std::optional<AgentKind> AgentsStore::actionAgent(TicketStep step) const
{
    const auto chosen = m_actionAgents.constFind(step);
    // A saved choice counts only while its agent can run read-only and is installed. Otherwise the
    // answer is none but the choice stays stored, so it takes effect again once the agent is
    // found. The end of the map is tested before `chosen` is read.
    if (!runsInOwnAgent(step) || chosen == m_actionAgents.cend() || !AgentCommand::runsReadOnly(*chosen) || !m_installed
        || !m_installed->contains(*chosen))
        return std::nullopt;
    return *chosen;
}


// Discovery and usage

QCoro::Task<bool> AgentsStore::agentsFound()
{
    if (m_installed)
        co_return true;
    const OwnerGuard guard(this);
    // A copy keeps the latch alive while this waits; the store's end releases it too.
    const std::shared_ptr<Latch> found = m_agentsFound;
    co_await found->wait();
    // The guard comes first, since the members may be read only while the store exists. False
    // means that the store is ending or that no agents are known.
    co_return guard && !m_lifetime.isCancelled() && m_installed.has_value();
}

QList<AgentKind> AgentsStore::installedKinds() const
{
    QList<AgentKind> kinds;
    if (m_installed) {
        for (AgentKind kind : allAgentKinds)
            if (m_installed->contains(kind))
                kinds.append(kind);
    }
    // Moves the default agent to the front: kinds A, B, C with the default B become B, A, C.
    // removeOne is false when the default is not installed, so a missing agent is not added.
    if (m_defaultAgent && kinds.removeOne(*m_defaultAgent))
        kinds.prepend(*m_defaultAgent);
    return kinds;
}

QCoro::Task<> AgentsStore::discoverAgents()
{
    // Repeated asks while a search runs start no second one.
    if (m_discovering)
        co_return;
    // Set before the signal and the wait, so a call made from a slot or during the search returns
    // at once.
    m_discovering = true;
    emit discoveryChanged();
    const OwnerGuard guard(this);
    auto search = m_discovery(m_shell, m_lifetime);
    const std::expected<AgentPaths, AgentServerError> found = co_await std::move(search);
    // Nothing is reset here, because m_discovering went away with the store.
    if (!guard)
        co_return;
    if (found) {
        // A failed search keeps what the last good one found.
        m_installed = *found;
        m_discoveryError.reset();
    } else {
        // If no search has succeeded before, m_installed stays without a value and callers of
        // agentsFound keep waiting for a later search.
        m_discoveryError = found.error().message;
    }
    // Cleared before the signal, so that a slot may start the next search straight away.
    m_discovering = false;
    emit discoveryChanged();
    // Those waiting for the agents go on once the views have the news.
    if (m_installed)
        m_agentsFound->release();
}

void AgentsStore::updateUsage(const AgentUsage::Report &report, int source)
{
    using Kind = AgentUsage::Report::Kind;
    const AgentKind kind = report.kind == Kind::claude || report.kind == Kind::claudeSpend ? AgentKind::claude : AgentKind::codex;
    // The spend known so far is carried over, so a report that brings only windows does not erase
    // it.
    std::optional<AgentUsage::Spend> spend = m_usage.value(kind).spend;
    QList<AgentUsage::Window> windows;
    switch (report.kind) {
    case Kind::claude:
        windows = report.windows;
        break;
    case Kind::claudeSpend:
        // A result says nothing of the limits: the windows last read stay as they were.
        windows = m_usage.value(kind).windows;
        // Keeps the latest spend of each source and adds the sources up afresh. If source 1
        // reports 100 and then 250 input tokens and source 2 reports 40, the sum is 290, not 390.
        // This relies on a report giving its conversation's total so far. closeSession leaves the
        // entry in place, so what a closed session spent still counts.
        m_spends.insert(source, report.spend);
        spend = std::nullopt;
        for (const AgentUsage::Spend &each : std::as_const(m_spends)) {
            AgentUsage::Spend sum = spend.value_or(AgentUsage::Spend{});
            sum.inputTokens += each.inputTokens;
            sum.outputTokens += each.outputTokens;
            sum.cacheReadTokens += each.cacheReadTokens;
            sum.cacheWriteTokens += each.cacheWriteTokens;
            // The cost stays without a value until a source gives one, which keeps an unknown cost
            // apart from a cost of zero.
            if (each.costUSD)
                sum.costUSD = sum.costUSD.value_or(0) + *each.costUSD;
            spend = sum;
        }
        break;
    case Kind::codexRead:
        // The unparsed answer is kept because later updates are merged into it, and the windows
        // are parsed again from the merged result.
        m_codexRateLimits = report.rateLimits;
        windows = AgentUsage::parseCodex(m_codexRateLimits);
        break;
    case Kind::codexUpdate:
        // An update carries only what changed, so the fields only the first answer had survive.
        m_codexRateLimits = AgentUsage::mergeCodex(m_codexRateLimits, report.rateLimits);
        windows = AgentUsage::parseCodex(m_codexRateLimits);
        break;
    }
    // With neither windows nor spend there is nothing to show, so the entry is dropped, and the
    // signal goes out only if there was one.
    if (windows.isEmpty() && !spend) {
        if (m_usage.remove(kind) > 0)
            emit usageChanged();
        return;
    }
    // Shortest window first; windows of equal length keep the order of the report.
    std::ranges::stable_sort(windows, {}, &AgentUsage::Window::minutes);
    m_usage.insert(kind, AgentUsage{.windows = windows, .updated = m_clock(), .spend = spend});
    emit usageChanged();
}


// Stopping

void AgentsStore::stopAll()
{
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
        // The list is emptied before the signal, so a slot no longer finds the stopped sessions.
        m_sessions.clear();
        // A stopped session lives on a little, so that its terminal sees its program end (or kills
        // it) and its driver its process; nothing lists it any more.
        for (AgentSession *session : sessions)
            QTimer::singleShot(m_shutdownLimit, session, &QObject::deleteLater);
        emit sessionsChanged();
    }
    emit activityChanged();
}

QCoro::Task<> AgentsStore::shutdown()
{
    // Every session that can still be running, collected before stopping forgets them.
    QList<QPointer<AgentSession>> agents;
    for (AgentSession *session : std::as_const(m_sessions))
        agents.append(session);
    // A QCoro task runs at once up to its first wait, and stopAndAwait calls `stop` before it
    // waits. The sessions have therefore been told to stop by the time the caller gets its task
    // back.
    co_await stopAndAwait(std::move(agents), [this] { stopAll(); }, m_shutdownLimit);
}

QCoro::Task<> AgentsStore::stopAndAwait(QList<QPointer<AgentSession>> agents, std::function<void()> stop,
                                        std::chrono::milliseconds limit)
{
    // Collected before `stop` runs, since a stopping session may let go of its terminal. The
    // QPointers turn null for what is deleted meanwhile.
    QList<QPointer<AgentTerminal>> terminals;
    for (const QPointer<AgentSession> &agent : std::as_const(agents)) {
        if (agent && agent->terminal())
            terminals.append(agent->terminal());
    }
    stop();

    std::vector<QCoro::Task<>> waits;
    // A driver's program was given its grace when its agent stopped, and is killed when it passed.
    for (const QPointer<AgentSession> &agent : std::as_const(agents)) {
        // The pointer is passed as a parameter and not captured: a coroutine keeps its parameters
        // in its own frame, while captures would die with the temporary lambda at its first wait.
        waits.push_back([](QPointer<AgentSession> agent) -> QCoro::Task<> {
            if (agent && agent->isEndingDriver())
                co_await qCoro(agent.get(), &AgentSession::driverEnded);
        }(agent));
    }
    // A terminal's program has ended once its terminal reported it; one asked to stop that
    // ignores it is killed when the stop grace has passed, which is shorter than the limit.
    for (const QPointer<AgentTerminal> &terminal : std::as_const(terminals)) {
        // A terminal that exited while `stop` ran has already sent its signal; without the
        // hasExited test this would wait for a second one until the limit.
        waits.push_back([](QPointer<AgentTerminal> terminal) -> QCoro::Task<> {
            if (terminal && !terminal->hasExited())
                co_await qCoro(terminal.get(), &AgentTerminal::exited);
        }(terminal));
    }
    // Agents are waited for side by side, so the whole wait is bounded by the limit, not their number.
    co_await withTimeout(whenAll(std::move(waits)), limit);
}

#include "moc_AgentsStore.cpp"
