/*
 * Keeps a map from ticket to tabs and carries tabs, chains and messages between that map, the
 * agents and the settings. A tab enters through registerTicketSession, whether new or restored,
 * which wires its conversation to saving and to the store's signals. Each agent launch made here
 * ends in startSequence, which first starts the tab's tools. Coroutines hold weak pointers or
 * guards and check them after a wait, because a tab or the whole store may go meanwhile. Saving
 * writes the whole list at once, so a restore has to finish reading before it may save.
 */
#include "agents/store/TicketTabs.h"

#include "agents/sessions/AgentSession.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/servers/ClaudeTranscript.h"
#include "core/PathBytes.h"
#include "core/UserDefaults.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// A folder's bytes with "." and ".." resolved and no trailing slash, as paths are compared.
std::filesystem::path standardizedFolder(const QByteArray &folder)
{
    // The path is resolved as text only: no link is followed and the folder need not exist.
    // "/w/x/../a/" becomes "/w/a/", and since a path ending in a slash has no filename, the step
    // below cuts it to "/w/a".
    std::filesystem::path path = PathBytes::native(folder).lexically_normal();
    // The root has no relative path, so "/" stays as it is.
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

const QString ticketSessionsKey = QStringLiteral("ticketSessions");
// removeOrphanedMessages deletes keys by this prefix. The key of the tab list does not begin with
// it, so that cleanup cannot touch the list.
const QString messagesPrefix = QStringLiteral("ticketSessionMessages.");

QString missingProgram(AgentKind kind)
{
    return QStringLiteral("Mirelo does not find %1 on this computer. Refresh the Agents section after you install it.")
        .arg(agentKindDisplayName(kind));
}

// Reads the transcript off the main thread; a tab closed meanwhile gets nothing.
QCoro::Task<> mergeClaudeTranscript(QString resume, QPointer<TicketSession> session, TicketTabs::TranscriptReader read)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // The reader and the id are copied into the worker, so it uses neither the store nor the tab,
    // and either may go while it reads.
    QFuture<QList<AgentConversation::Message>> reading = QtConcurrent::run(pool, [read, resume] { return read(resume); });
    const QList<AgentConversation::Message> messages = co_await reading;
    if (session)
        session->mergeTranscript(messages);
}

} // namespace

TicketTabs::TicketTabs(Setup setup, AgentsStore &agents, QObject *parent)
    : QObject(parent)
    , m_agents(agents)
    , m_defaults(setup.defaults)
    , m_readTranscript(std::move(setup.readTranscript))
{
    // The agents store tells of the activity of every agent, the tabs' ones too.
    connect(this, &TicketTabs::activityChanged, &agents, &AgentsStore::activityChanged);
    // Comes last because restoring registers tabs, which needs the members above and emits
    // activityChanged, already connected to the agents store. Anyone who connects after
    // construction has missed these signals and has to read the tabs once.
    restore();
}

TicketTabs::~TicketTabs()
{
    // Ends the wait for discovery in continueTicketSession, which would otherwise still wait on a
    // store that is gone.
    m_lifetime.cancel();
}

// Runs on a worker thread, so it is static and works only from its argument and the process
// environment. No transcript found and a file that cannot be opened both give an empty list, not
// an error.
QList<AgentConversation::Message> TicketTabs::readClaudeTranscriptOf(QString session)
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

// For connection "c", key "AB-1" and a tab the result is "ticketSessionMessages.c/AB-1/" and the
// id in capitals; without a tab it ends after "AB-1". QUuid writes small letters, so the id is put
// in capitals here and callers take the key from this method alone: another spelling would be
// another key, and the messages under it would count as orphaned.
QString TicketTabs::ticketSessionMessagesKey(const TicketRef &ticket, const std::optional<QUuid> &tab)
{
    QString key = messagesPrefix + ticket.connection + QLatin1Char('/') + ticket.key;
    if (tab)
        key += QLatin1Char('/') + tab->toString(QUuid::WithoutBraces).toUpper();
    return key;
}

// Tabs

std::expected<TicketSession *, QString> TicketTabs::newTicketSession(const TicketRef &ticket, TicketAgent agent,
                                                                      QByteArray parentFolder,
                                                                      std::optional<QString> brief)
{
    std::optional<RemoteAgent> remote;
    // The fallback kind only fills the variable: with neither a local nor a remote agent the
    // method returns an error below. When both are set, the remote one wins.
    AgentKind kind = agent.local.value_or(AgentKind::claude);
    if (agent.remote) {
        const RemoteAgent *found = m_agents.remoteWithID(*agent.remote);
        if (!found)
            return std::unexpected(QStringLiteral("The remote agent is no longer set up."));
        // Copied, so the tab does not depend on a pointer into the agents store.
        remote = *found;
        kind = found->kind;
    } else if (!agent.local) {
        return std::unexpected(QStringLiteral("Choose an agent to work the ticket."));
    }
    // Checked before the session is made, so a refusal leaves no tab and emits nothing.
    if (!TicketSession::canWorkTickets(kind, remote.has_value()))
        return std::unexpected(QStringLiteral("%1 cannot work tickets.").arg(agentKindDisplayName(kind)));
    auto *session = new TicketSession(ticket, kind, std::move(remote));
    session->setParentFolder(std::move(parentFolder));
    session->setBrief(std::move(brief));
    registerTicketSession(session);
    openTab(session);
    // Lifts the hold on saving but does not save. The new tab reaches the settings with the next
    // save, for example after its agent has started.
    ticketSessionsChangedByUser();
    return session;
}

// Takes ownership as the Qt parent. Call it once for each session: it does not look for an earlier
// registration, and a second call would list the tab twice and double its connections.
void TicketTabs::registerTicketSession(TicketSession *session)
{
    session->setParent(this);
    m_agents.followUsage(session->conversation());
    // The callbacks are stored in the conversation and may be called while the store or the tab is
    // going away, so they hold weak pointers and check them at each call.
    const QPointer<TicketTabs> store(this);
    const QPointer<TicketSession> noticed(session);
    session->conversation().onNotice = [store, noticed](const AgentConversation::Notice &notice) {
        if (store && noticed)
            emit store->ticketSessionNoticed(noticed, notice);
    };
    session->conversation().onTurnEnd = [store, noticed] {
        if (!store)
            return;
        // The list is saved as well as the messages, since a turn can change what the tab's record
        // holds.
        store->saveTicketSessions();
        if (noticed)
            store->saveTicketSessionMessages(noticed);
    };
    // Whether a tab's agent runs decides where the tab is listed.
    connect(session, &TicketSession::runnerChanged, this, &TicketTabs::ticketSessionsChanged);
    connect(session, &TicketSession::runnerChanged, this, &TicketTabs::activityChanged);
    connect(&session->conversation(), &AgentConversation::requestsChanged, this, &TicketTabs::activityChanged);
    connect(&session->conversation(), &AgentConversation::activityChanged, this, &TicketTabs::activityChanged);
    m_ticketSessions[session->ref()].append(session);
    emit ticketSessionsChanged();
    emit activityChanged();
}

QList<TicketSession *> TicketTabs::allTicketSessions() const
{
    QList<TicketRef> tickets = m_ticketSessions.keys();
    // Keys compare as text, not as numbers: "AB-10" comes before "AB-2". Equal keys from two
    // connections are ordered by connection, so the result does not depend on the map's own order.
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

QList<TicketSession *> TicketTabs::ticketSessions(const TicketRef &ticket) const
{
    // Returns a copy, so a caller may close tabs while it walks the list. An unknown ticket gives
    // an empty list.
    return m_ticketSessions.value(ticket);
}

TicketSession *TicketTabs::currentTicketSession(const TicketRef &ticket) const
{
    const QList<TicketSession *> tabs = m_ticketSessions.value(ticket);
    // The stored id may name no tab of this ticket; then the first tab counts as the current one,
    // as it does when no id is stored.
    if (const auto open = m_openTabs.constFind(ticket); open != m_openTabs.cend()) {
        const auto found = std::ranges::find(tabs, *open, &TicketSession::id);
        if (found != tabs.end())
            return *found;
    }
    return tabs.isEmpty() ? nullptr : tabs.first();
}

// Reads the session's ticket, so the pointer must still be alive. A closed tab lives on until its
// delayed deletion, and this tells it from one that is still listed.
bool TicketTabs::holdsTicketSession(const TicketSession *session) const
{
    return m_ticketSessions.value(session->ref()).contains(session);
}

TicketSession *TicketTabs::blockingTicketSession(const TicketSession *session) const
{
    for (TicketSession *other : m_ticketSessions.value(session->ref())) {
        if (other == session || !other->isBusy())
            continue;
        // A busy tab without worktrees blocks no one, unless it is starting or waits for
        // preparation: it may be about to get them.
        if (!other->launch().worktrees.isEmpty() || other->waitsForPreparation() || other->isStarting())
            return other;
    }
    return nullptr;
}

TicketSession *TicketTabs::ticketSessionWorkingIn(const QByteArray &worktree) const
{
    // Only the same folder matches, not one inside it: "/w/a/" and "/w/x/../a" are equal,
    // "/w/a/src" is another folder.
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

std::optional<QUuid> TicketTabs::openTab(const TicketRef &ticket) const
{
    // Gives only the stored choice, without the fall back to the first tab that
    // currentTicketSession makes. None therefore does not mean that the ticket has no tabs.
    const auto found = m_openTabs.constFind(ticket);
    return found == m_openTabs.cend() ? std::nullopt : std::optional(*found);
}

void TicketTabs::openTab(const TicketSession *session)
{
    const auto found = m_openTabs.constFind(session->ref());
    // The signal goes out only for a real change, so opening the shown tab again does not make
    // views re-read.
    if (found == m_openTabs.cend() || *found != session->id()) {
        m_openTabs.insert(session->ref(), session->id());
        emit openTabsChanged();
    }
    // Showing a tab ends the choice of a further agent for that ticket, even when the tab was
    // already the open one.
    setAddingAgent(session->ref(), false);
}

void TicketTabs::setAddingAgent(const TicketRef &ticket, bool adding)
{
    if (adding == m_addingAgent.contains(ticket))
        return;
    if (adding)
        m_addingAgent.insert(ticket);
    else
        m_addingAgent.remove(ticket);
    emit addingAgentChanged();
}

// The number is counted afresh at each call and not stored. Tabs named A, B, A are titled "A",
// "B", "A 2"; once the first is closed, the last becomes "A". A session that is not listed gets
// its plain name.
QString TicketTabs::ticketSessionTitle(const TicketSession *session) const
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

void TicketTabs::closeTicketSession(TicketSession *session)
{
    const TicketRef ticket = session->ref();
    QList<TicketSession *> tabs = m_ticketSessions.value(ticket);
    if (!tabs.contains(session))
        return;
    // Only the local copy loses the tab here. The map still lists it while ticketSessionClosing is
    // emitted, so directly connected slots can look it up as before.
    tabs.removeOne(session);
    // The work that reports into the tab, or into the ticket's last tab, ends with it.
    emit ticketSessionClosing(session, tabs.isEmpty());
    if (tabs.isEmpty()) {
        // The entry is removed, not left empty, so the map's keys are just the tickets that have
        // tabs.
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
    // Stopped only after it has left the lists, so whatever reacts to the stop no longer finds the
    // tab through the store.
    session->stop();
    if (MireloMCPServer *tools = session->tools())
        tools->stop();
    // Has to come before the save, which writes nothing while unreadable stored tabs are being
    // kept.
    ticketSessionsChangedByUser();
    saveTicketSessions();
    // Removed after the stop, so messages that a turn end saved during it go too.
    if (m_defaults)
        m_defaults->remove(ticketSessionMessagesKey(ticket, session->id()));
    // Deleted later, because callers further up the stack may still use the pointer. Weak pointers
    // turn null once it is gone.
    session->deleteLater();
    emit ticketSessionsChanged();
    emit activityChanged();
}

// Starting and sending

bool TicketTabs::runsUnattended(const TicketRef &ticket) const
{
    // Asks existingChain and not chain(), which would make a chain for the ticket just by asking.
    const TicketChain *chain = existingChain(ticket);
    return chain && chain->runsUnattended();
}

std::optional<QString> TicketTabs::programFor(TicketSession *session, bool reportMissing) const
{
    if (session->remote())
        return session->remote()->executable;
    // installed() holds nothing until a discovery has found the agents, so before that a local
    // agent counts as missing. continueTicketSession waits for discovery for this reason.
    if (m_agents.installed() && m_agents.installed()->contains(session->kind()))
        return m_agents.installed()->value(session->kind());
    if (reportMissing)
        session->conversation().setError(missingProgram(session->kind()));
    return std::nullopt;
}

QCoro::Task<std::optional<MireloToolsEndpoint>> TicketTabs::startTools(TicketSession *session)
{
    if (session->remote() || !agentKindHasServer(session->kind()) || !m_ticketTools)
        co_return std::nullopt;
    MireloMCPServer *server = session->tools();
    // The server is made at the first start and kept by the tab, so later starts reuse it with the
    // tools it was made with.
    if (!server) {
        server = new MireloMCPServer(m_ticketTools(session));
        session->setTools(server);
    }
    const std::expected<QUrl, QString> started = server->start();
    if (!started) {
        session->conversation().setError(QStringLiteral("Mirelo cannot start its tools for the agent: ") + started.error());
        // The error is shown in the tab, but the start is not given up: startSequence takes none
        // as "no tools" and launches the agent without them.
        co_return std::nullopt;
    }
    co_return MireloToolsEndpoint{*started, server->token()};
}

QCoro::Task<bool> TicketTabs::startSequence(TicketSession *session, TicketLaunch launch, QString program,
                                             std::optional<QString> prompt, bool brief, int token)
{
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    const std::optional<MireloToolsEndpoint> tools = co_await startTools(session);
    // Both are checked before anything is read from them, because either may have gone while the
    // tools started.
    if (!guard || !alive)
        co_return false;
    TicketSession::Start start{
        .launch = std::move(launch),
        .program = std::move(program),
        .shell = m_agents.shell(),
        .prompt = std::move(prompt),
        .brief = brief,
        .tools = tools,
        .token = token,
        .unattended = runsUnattended(session->ref()),
        .terminalStopGrace = m_agents.terminalStopGrace(),
    };
    const bool started = co_await session->startAgent(std::move(start));
    // The session is not used after this wait, so only the store has to be alive for the save.
    if (!guard)
        co_return false;
    if (started)
        saveTicketSessions();
    co_return started;
}

QCoro::Task<bool> TicketTabs::sendToTicketSession(QString text, TicketSession *session)
{
    // A tab that has worktrees must not write beside another tab at work on the ticket. A tab
    // without worktrees sends freely.
    if (!session->launch().worktrees.isEmpty() && blockingTicketSession(session))
        co_return false;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    bool result = false;
    const bool local = !session->remote();
    // An agent that a person started may have loaded what its folders name: a run that no one
    // watches starts it again, as it starts its own.
    if (session->isRunning() && session->launch().commitFolders.isEmpty()
        && (!runsUnattended(session->ref()) || session->runner()->isUnattended())) {
        result = co_await session->send(text);
    } else if (const std::optional<QString> program = programFor(session, true)) {
        // The new launch keeps the worktrees and takes up the earlier conversation, but drops the
        // commit folders. A running agent that had commit folders fails the test above and is
        // started again without them.
        const TicketLaunch resumed{.worktrees = session->launch().worktrees, .resume = session->resumeID(), .commitFolders = {}};
        if (local && agentKindHasServer(session->kind())) {
            // An agent with a server starts without a prompt and gets the text as a message
            // afterwards. Tab and store are checked again in between, since the start may take
            // long.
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

QCoro::Task<bool> TicketTabs::startTicketAgent(TicketSession *session, TicketLaunch launch,
                                                std::optional<QString> prompt, bool brief, int token, bool begin)
{
    // The missing program is not reported by the call, because it must first be known whether this
    // start is still the current one.
    const std::optional<QString> program = programFor(session, false);
    if (!program) {
        // A token that no longer matches belongs to a start that a newer one replaced. With token
        // 3 while starts() gives 4, the method returns false and leaves the newer start and its
        // error text alone.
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

QCoro::Task<> TicketTabs::continueTicketSession(TicketSession *session)
{
    if (!session->continuesOnOpen())
        co_return;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    // Two tasks race: discovery gives its own answer, the end of the store gives false. On false,
    // or when the store has gone, the method returns without touching a member.
    if (!m_agents.installed()) {
        // Until a discovery finds the agents, or either store goes.
        std::vector<QCoro::Task<bool>> ends;
        ends.push_back(m_agents.agentsFound());
        ends.push_back([](CancellationToken lifetime) -> QCoro::Task<bool> {
            co_await lifetime.cancelled();
            co_return false;
        }(m_lifetime));
        const FirstResult<bool> first = co_await whenAny(std::move(ends));
        if (!guard || !first.value)
            co_return;
    }
    // Everything is checked again because the wait can be long: the tab may have been closed, or
    // the user may have started its agent with a message. A second start would then compete with
    // the first.
    if (!alive || !session->continuesOnOpen() || session->runner() || session->isStarting() || !holdsTicketSession(session))
        co_return;
    const std::optional<QString> program = programFor(session, true);
    if (!program)
        co_return;
    const TicketLaunch resumed{.worktrees = session->launch().worktrees, .resume = session->resumeID(), .commitFolders = {}};
    // No prompt is passed: the agent comes back to its conversation and waits for the user.
    co_await startSequence(session, resumed, *program, std::nullopt, false, session->beginStart());
}

// Chains

TicketChain *TicketTabs::chain(const TicketRef &ticket)
{
    // The made chain counts as the ticket's own from then on, even while empty, and saving then no
    // longer writes back an unreadable chain held by a tab. Code that only wants to look uses
    // existingChain.
    if (TicketChain *existing = m_chains.value(ticket))
        return existing;
    return adoptChain(ticket, new TicketChain);
}

// The ticket must not have a chain yet, which both callers check: insert would replace the old
// pointer while the old chain lived on as a child of the store.
TicketChain *TicketTabs::adoptChain(const TicketRef &ticket, TicketChain *chain)
{
    chain->setParent(this);
    const QPointer<TicketTabs> store(this);
    chain->setOnChange([store] {
        if (store)
            store->saveTicketSessions();
    });
    m_chains.insert(ticket, chain);
    return chain;
}

// Saving and restoring

void TicketTabs::ticketSessionsChangedByUser()
{
    // From the user's first change of the tabs, the tabs in memory are what the user has.
    m_keepStoredTicketSessions = false;
}

void TicketTabs::saveTicketSessions()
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
            // The first tab that holds a stored chain provides it; later ones are ignored.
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
            // The chain goes with the first record that is written, not with the first tab. If the
            // first of three tabs has no record, the second carries the chain, and on restoring it
            // is found there.
            if (first)
                record->chain = chain;
            first = false;
            records.append(record->toJson());
        }
    }
    // The records that could not be read are written back unchanged, after the readable ones.
    // Leaving them out would delete them from the settings with the first save.
    for (const QJsonValue &unread : std::as_const(m_unreadTicketRecords))
        records.append(unread);
    m_defaults->setJson(ticketSessionsKey, records);
}

void TicketTabs::saveTicketSessionMessages(TicketSession *session)
{
    // A tab without a record is not in the stored list, so the next start would find its messages
    // unclaimed and remove them.
    if (!m_defaults || !session->record())
        return;
    const QList<AgentConversation::Message> kept =
        AgentConversation::trimmedMessages(session->conversation().messages(), savedMessagesBudget);
    m_defaults->setJson(ticketSessionMessagesKey(session->ref(), session->id()), AgentConversation::encodeMessages(kept));
}

void TicketTabs::restore()
{
    if (!m_defaults)
        return;
    // Gathers the message keys that stored records still claim. Message keys outside this set are
    // removed afterwards, so each record that is read has to add its key.
    QSet<QString> inUse;
    restoreTicketSessions(inUse);
    // What cannot be read is no proof that the messages belong to nobody.
    if (!m_keepStoredTicketSessions)
        removeOrphanedMessages(inUse);
}

void TicketTabs::restoreTicketSessions(QSet<QString> &inUse)
{
    const QJsonValue stored = m_defaults->json(ticketSessionsKey);
    // Nothing stored differs from something stored that cannot be read as JSON: the first leaves
    // an empty start, the second goes on to the test below and is kept.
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
            // A missing or malformed id gives a null UUID, and the key is then the one without a
            // tab part, as for a record that never had an id.
            const QUuid tab = QUuid::fromString(object.value(QLatin1String("tab")).toString());
            inUse.insert(ticketSessionMessagesKey(ref, tab.isNull() ? std::nullopt : std::optional(tab)));
            continue;
        }
        const TicketRef ref{record->connection, record->key};
        // Read under the id in the record, which may be none. The key claimed further down uses
        // the session's own id instead, and the two differ for a record without one.
        const QList<AgentConversation::Message> messages =
            AgentConversation::decodeMessages(m_defaults->json(ticketSessionMessagesKey(ref, record->tab)).toArray());
        TicketSession *session = TicketSession::restored(*record, messages);
        registerTicketSession(session);
        // Only the first readable chain of a ticket is adopted, in line with saving, which writes
        // it once.
        if (record->chain && !m_chains.contains(ref)) {
            // A chain that cannot be read costs only itself: the tab comes back, and the chain's
            // stored form is kept for a version that can read it.
            if (const std::expected<TicketChain::Record, QString> chain = TicketChain::Record::fromJson(*record->chain))
                adoptChain(ref, new TicketChain(*chain));
            else
                session->setChainRecord(record->chain);
        }
        inUse.insert(ticketSessionMessagesKey(ref, session->id()));
        // Such messages lie under "…/AB-1" and move to "…/AB-1/" with the new id. The save after
        // the loop writes the new key, and the cleanup then removes the old one, which no record
        // claims.
        if (!record->tab)
            migrated.append(session);
        // Not awaited: restoring goes on, and the messages join the tab when the worker has read
        // them.
        if (messages.isEmpty() && record->agent == AgentKind::claude && record->launch.resume)
            mergeClaudeTranscript(*record->launch.resume, session, m_readTranscript);
    }
    if (migrated.isEmpty())
        return;
    // Saved only now that every record has been read, because a save replaces the whole list and
    // an earlier one would drop the tabs still to come. The new ids are stored with it, so the
    // next start finds the same keys.
    saveTicketSessions();
    for (TicketSession *session : std::as_const(migrated))
        saveTicketSessionMessages(session);
}

void TicketTabs::removeOrphanedMessages(const QSet<QString> &inUse)
{
    for (const QString &key : m_defaults->keys()) {
        if (key.startsWith(messagesPrefix) && !inUse.contains(key))
            m_defaults->remove(key);
    }
}

// Stopping

void TicketTabs::stopAll(bool discarding)
{
    // A copy of the list, since the maps are cleared below while the tabs still have to be stopped
    // and deleted.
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
        // The callback goes first, because cancelling changes the chain, and a save at that moment
        // would overwrite the record stored above.
        chain->setOnChange({});
        chain->cancel();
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
        // At sign-out nothing stored is worth keeping, so an unreadable list no longer holds back
        // later saves.
        m_keepStoredTicketSessions = false;
        for (TicketChain *chain : std::as_const(m_chains))
            chain->deleteLater();
        m_chains.clear();
        // Removed after the tabs have stopped, so a list saved by a turn end during the stop goes
        // as well.
        if (m_defaults)
            m_defaults->remove(ticketSessionsKey);
        emit ticketSessionsChanged();
        emit openTabsChanged();
        emit addingAgentChanged();
    }
    emit activityChanged();
}

QCoro::Task<> TicketTabs::shutdown()
{
    // Every agent that can still be running, collected before stopping stops them.
    QList<QPointer<AgentSession>> agents;
    for (TicketSession *session : allTicketSessions()) {
        // Held weakly, because a runner may be deleted while the others are still awaited.
        if (AgentSession *runner = session->runner())
            agents.append(runner);
    }
    // Passing false saves the tabs before stopping them, so they come back at the next start.
    std::function<void()> stopEvery = [this] { stopAll(false); };
    co_await AgentsStore::stopAndAwait(std::move(agents), std::move(stopEvery), m_agents.shutdownLimit());
}

#include "moc_TicketTabs.cpp"
