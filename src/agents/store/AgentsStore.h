// The one store of agent work on the main thread: the agent sessions of the Agents section, the
// agent tabs of each ticket, the agents found on this computer, the remote agents and the usage
// the agents reported. Views connect to its signals and re-read.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentDiscovery.h"
#include "agents/AgentKind.h"
#include "agents/AgentSession.h"
#include "agents/AgentUsage.h"
#include "agents/RemoteAgent.h"
#include "core/Async.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketStep.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class TicketSession;

// A Codex thread or opencode session that runs on this computer and can be joined.
struct RunningSession {
    AgentJoin join;
    QString title;
    // The folder it works in, as the file system's bytes.
    QByteArray directory;
    QDateTime updated;
    bool working = false;
    // The root of the repository that holds `directory`.
    std::optional<QByteArray> repository;

    bool operator==(const RunningSession &) const = default;
};

class AgentsStore : public QObject
{
    Q_OBJECT
public:
    // The search for installed agents, replaceable so tests need no login shell.
    using Discovery = std::function<QCoro::Task<std::expected<AgentPaths, AgentServerError>>(QString shell, CancellationToken)>;
    using Clock = std::function<QDateTime()>;

    explicit AgentsStore(QString shell = loginShellOfUser(), Discovery discovery = &discoverLocalAgents,
                         Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~AgentsStore() override;

    // The login shell of the user database's entry; /bin/zsh when it names none.
    static QString loginShellOfUser();
    const QString &shell() const { return m_shell; }

    // Agent sessions of the Agents section, in the order they were started or joined, running or ended.
    const QList<AgentSession *> &sessions() const { return m_sessions; }
    AgentSession *sessionWithID(const QUuid &id) const;
    // Follows a running Codex thread or opencode session; none when its agent is not installed.
    AgentSession *joinSession(const RunningSession &running);
    // The candidates not joined yet, newest first, with their repositories.
    QCoro::Task<QList<RunningSession>> joinableSessions(QList<RunningSession> candidates);
    // Adopts a session that was started or joined: its usage reports reach `usage`, and it joins `sessions`.
    void registerSession(AgentSession *session);
    // Stops the session and removes it from `sessions`; one that is not listed is only stopped.
    void closeSession(AgentSession *session);

    // Adopts a new or restored ticket session: it becomes the last tab of its ticket.
    void registerTicketSession(TicketSession *session);
    // Every tab of every ticket: tickets in their order, tabs in tab order.
    QList<TicketSession *> allTicketSessions() const;
    QList<TicketSession *> ticketSessions(const TicketRef &ticket) const;
    // The id of the tab shown for the ticket.
    std::optional<QUuid> openTab(const TicketRef &ticket) const;
    // Makes the session the tab shown for its ticket.
    void openTab(const TicketSession *session);
    // The remote agent's name or the kind's name, with " 2", " 3"... for later tabs of the same agent.
    QString ticketSessionTitle(const TicketSession *session) const;

    const QList<RemoteAgent> &remotes() const { return m_remotes; }
    void addRemote(RemoteAgent agent);
    void removeRemote(const QUuid &id);

    // Absent until a discovery has succeeded; then the found program of each kind.
    const std::optional<AgentPaths> &installed() const { return m_installed; }
    // The found kinds in their usual order, the default agent first.
    QList<AgentKind> installedKinds() const;
    bool discovering() const { return m_discovering; }
    const std::optional<QString> &discoveryError() const { return m_discoveryError; }
    // Searches the login shell's path for the agents, unless a search already runs.
    QCoro::Task<> discoverAgents();

    // The agent that leads the Agents list; none until the user chooses one.
    const std::optional<AgentKind> &defaultAgent() const { return m_defaultAgent; }
    void setDefaultAgent(std::optional<AgentKind> kind);
    // The agent the user chose for each step that may run in an agent of its own.
    const QMap<TicketStep, AgentKind> &actionAgents() const { return m_actionAgents; }
    // Ignored for a step that runs in the ticket session; none forgets the step's choice.
    void setActionAgent(std::optional<AgentKind> kind, TicketStep step);
    // The agent chosen for a step that runs in an agent of its own, when it can and is installed.
    std::optional<AgentKind> actionAgent(TicketStep step) const;

    const QMap<AgentKind, AgentUsage> &usage() const { return m_usage; }
    void updateUsage(const AgentUsage::Report &report);

    // Stops every agent session and every ticket tab's agent, at sign-out and at quit.
    void stopAll();

signals:
    void sessionsChanged();
    void ticketSessionsChanged();
    void openTabsChanged();
    void remotesChanged();
    void discoveryChanged();
    void usageChanged();
    void settingsChanged();
    // A session or a tab's agent started, ended, or got or lost a request for the user.
    void activityChanged();
    // An agent waits for the user or ended a turn; the application decides whether to tell the user.
    void sessionNoticed(AgentSession *session, const AgentConversation::Notice &notice);
    void ticketSessionNoticed(TicketSession *session, const AgentConversation::Notice &notice);

private:
    void wireUsage(AgentConversation &conversation);

    QString m_shell;
    Discovery m_discovery;
    Clock m_clock;
    CancellationToken m_lifetime;
    QList<AgentSession *> m_sessions;
    QMap<TicketRef, QList<TicketSession *>> m_ticketSessions;
    QMap<TicketRef, QUuid> m_openTabs;
    QList<RemoteAgent> m_remotes;
    std::optional<AgentPaths> m_installed;
    bool m_discovering = false;
    std::optional<QString> m_discoveryError;
    QMap<AgentKind, AgentUsage> m_usage;
    QJsonObject m_codexRateLimits;
    std::optional<AgentKind> m_defaultAgent;
    QMap<TicketStep, AgentKind> m_actionAgents;
};
