#include "agents/store/AgentsStore.h"

#include "agents/AgentSession.h"
#include "git/LocalRepository.h"
#include "tickets/TicketSession.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

AgentsStore::AgentsStore(QString shell, Discovery discovery, Clock clock, QObject *parent)
    : QObject(parent)
    , m_shell(std::move(shell))
    , m_discovery(std::move(discovery))
    , m_clock(std::move(clock))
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
    return shell.isEmpty() ? QStringLiteral("/bin/zsh") : shell;
}

AgentSession *AgentsStore::sessionWithID(const QUuid &id) const
{
    const auto found = std::ranges::find(m_sessions, id, &AgentSession::id);
    return found == m_sessions.end() ? nullptr : *found;
}

AgentSession *AgentsStore::joinSession(const RunningSession &running)
{
    const AgentKind kind = running.join.kind == AgentJoin::Kind::codex ? AgentKind::codex : AgentKind::opencode;
    if (!m_installed || !m_installed->contains(kind))
        return nullptr;
    auto *session = new AgentSession(kind, running.directory, running.join);
    registerSession(session);
    return session;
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
        // A folder git cannot read counts as no repository: the session is still worth joining.
        const auto opened = co_await LocalRepository::open(candidate.directory);
        if (opened)
            candidate.repository = opened->second.root;
        joinable.append(std::move(candidate));
    }
    co_return joinable;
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
    const QUuid id = session->id();
    const qsizetype removed = m_sessions.removeIf([&id](const AgentSession *listed) { return listed->id() == id; });
    if (removed == 0)
        return;
    session->deleteLater();
    emit sessionsChanged();
    emit activityChanged();
}

void AgentsStore::wireUsage(AgentConversation &conversation)
{
    const QPointer<AgentsStore> store(this);
    conversation.onUsage = [store](const AgentUsage::Report &report) {
        if (store)
            store->updateUsage(report);
    };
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
    // Whether a tab's agent runs decides where the tab is listed.
    connect(session, &TicketSession::runnerChanged, this, &AgentsStore::ticketSessionsChanged);
    connect(session, &TicketSession::runnerChanged, this, &AgentsStore::activityChanged);
    connect(&session->conversation(), &AgentConversation::requestsChanged, this, &AgentsStore::activityChanged);
    m_ticketSessions[session->ref()].append(session);
    emit ticketSessionsChanged();
    emit activityChanged();
}

QList<TicketSession *> AgentsStore::allTicketSessions() const
{
    QList<TicketSession *> all;
    for (const QList<TicketSession *> &tabs : m_ticketSessions)
        all.append(tabs);
    return all;
}

QList<TicketSession *> AgentsStore::ticketSessions(const TicketRef &ticket) const
{
    return m_ticketSessions.value(ticket);
}

std::optional<QUuid> AgentsStore::openTab(const TicketRef &ticket) const
{
    const auto found = m_openTabs.constFind(ticket);
    return found == m_openTabs.cend() ? std::nullopt : std::optional(*found);
}

void AgentsStore::openTab(const TicketSession *session)
{
    const auto found = m_openTabs.constFind(session->ref());
    if (found != m_openTabs.cend() && *found == session->id())
        return;
    m_openTabs.insert(session->ref(), session->id());
    emit openTabsChanged();
}

QString AgentsStore::ticketSessionTitle(const TicketSession *session) const
{
    const auto sameAgent = [session](const TicketSession *other) {
        if (session->remote() || other->remote())
            return session->remote() && other->remote() && session->remote()->id == other->remote()->id;
        return other->kind() == session->kind();
    };
    const QString name = session->remote() ? session->remote()->name : agentKindDisplayName(session->kind());
    qsizetype position = 0;
    for (const TicketSession *tab : m_ticketSessions.value(session->ref())) {
        if (sameAgent(tab))
            ++position;
        if (tab == session)
            break;
    }
    return position >= 2 ? QStringLiteral("%1 %2").arg(name).arg(position) : name;
}

void AgentsStore::addRemote(RemoteAgent agent)
{
    m_remotes.append(std::move(agent));
    emit remotesChanged();
}

void AgentsStore::removeRemote(const QUuid &id)
{
    if (m_remotes.removeIf([&id](const RemoteAgent &agent) { return agent.id == id; }) > 0)
        emit remotesChanged();
}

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

void AgentsStore::setDefaultAgent(std::optional<AgentKind> kind)
{
    if (m_defaultAgent == kind)
        return;
    m_defaultAgent = kind;
    emit settingsChanged();
}

void AgentsStore::setActionAgent(std::optional<AgentKind> kind, TicketStep step)
{
    if (!ticketStepRunsInOwnAgent(step))
        return;
    if (kind)
        m_actionAgents.insert(step, *kind);
    else
        m_actionAgents.remove(step);
    emit settingsChanged();
}

std::optional<AgentKind> AgentsStore::actionAgent(TicketStep step) const
{
    const auto chosen = m_actionAgents.constFind(step);
    // A choice that cannot be honoured now stays stored: it applies again once its agent is found.
    if (!ticketStepRunsInOwnAgent(step) || chosen == m_actionAgents.cend() || !agentKindRunsReadOnly(*chosen)
        || !m_installed || !m_installed->contains(*chosen))
        return std::nullopt;
    return *chosen;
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

void AgentsStore::updateUsage(const AgentUsage::Report &report)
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
        spend = report.spend;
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

void AgentsStore::stopAll()
{
    // Stopping changes each session's state and so the lists views are drawing; take copies.
    for (AgentSession *session : QList(m_sessions))
        session->stop();
    for (TicketSession *session : allTicketSessions())
        if (AgentSession *runner = session->runner())
            runner->stop();
}

#include "moc_AgentsStore.cpp"
