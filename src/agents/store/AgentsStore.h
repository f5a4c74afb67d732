// The store of the agents on the main thread: the agent sessions of the Agents section, the agents
// found on this computer, the remote agents, the usage the agents reported and the user's agent
// settings. The ticket tabs and the work on tickets build on it. Views connect to its signals and
// re-read.
#pragma once

#include "review/api/ReviewAPI.h"
#include "agents/AgentConversation.h"
#include "agents/AgentDiscovery.h"
#include "agents/AgentCommand.h"
#include "agents/AgentKind.h"
#include "agents/sessions/AgentSession.h"
#include "agents/AgentUsage.h"
#include "agents/RemoteAgent.h"
#include "core/Async.h"
#include "git/GitError.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStep.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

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

// Who works a ticket: an agent of this computer, or a remote agent by its id.
struct TicketAgent {
    std::optional<AgentKind> local;
    std::optional<QUuid> remote;

    static TicketAgent of(AgentKind kind) { return TicketAgent{kind, std::nullopt}; }
    static TicketAgent onRemote(QUuid id) { return TicketAgent{std::nullopt, id}; }
};

class AgentsStore : public QObject
{
    Q_OBJECT
public:
    // The search for installed agents, replaceable so tests need no login shell.
    using Discovery = std::function<QCoro::Task<std::expected<AgentPaths, AgentServerError>>(QString shell, CancellationToken)>;
    using Clock = std::function<QDateTime()>;

    struct Setup {
        // Where everything is kept; none keeps nothing and restores nothing.
        UserDefaults *defaults = nullptr;
        QString shell = loginShellOfUser();
        Discovery discovery = &discoverLocalAgents;
        Clock clock = &QDateTime::currentDateTimeUtc;
        std::optional<ReviewAPI> api;
        // How long a terminal's program may take to end once asked before it is killed. Short
        // enough that everything asked to stop at quit has ended before the application does.
        std::chrono::milliseconds terminalStopGrace = std::chrono::milliseconds(1500);
        // How long a quit waits for every agent to end.
        std::chrono::milliseconds shutdownLimit = std::chrono::milliseconds(2500);
    };

    explicit AgentsStore(Setup setup, QObject *parent = nullptr);
    // A store that keeps nothing.
    explicit AgentsStore(QString shell = loginShellOfUser(), Discovery discovery = &discoverLocalAgents,
                         Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~AgentsStore() override;

    // The login shell of the user database's entry; /bin/sh when it names none.
    static QString loginShellOfUser();
    const QString &shell() const { return m_shell; }
    std::chrono::milliseconds terminalStopGrace() const { return m_terminalStopGrace; }
    std::chrono::milliseconds shutdownLimit() const { return m_shutdownLimit; }

    // Agent sessions of the Agents section, in the order they were started or joined, running or ended.
    const QList<AgentSession *> &sessions() const { return m_sessions; }
    AgentSession *sessionWithID(const QUuid &id) const;
    // Starts the kind in `folder`; none when the kind is not installed.
    AgentSession *startSession(AgentKind kind, QByteArray folder, std::optional<QByteArray> repository);
    // What a click on an installed agent shows: one of its sessions, its own page (which asks for a
    // folder), or nothing when the user has moved on.
    struct DefaultStart {
        enum class Show {
            nothing,
            session,
            agentPage,
        };
        Show show = Show::nothing;
        // The session to show.
        QUuid session;

        bool operator==(const DefaultStart &) const = default;
    };
    // Starts the kind in its default folder, or shows the session already running there;
    // `stillWanted` is asked once the folder's repository is known.
    QCoro::Task<DefaultStart> startInDefaultFolder(AgentKind kind, std::function<bool()> stillWanted);
    // Follows a running Codex thread or opencode session; none when its agent is not installed.
    AgentSession *joinSession(const RunningSession &running);
    // Adopts a session that was started or joined: its usage reports reach `usage`, and it joins `sessions`.
    void registerSession(AgentSession *session);
    // The conversation's usage reports reach `usage`, as a source of their own.
    void followUsage(AgentConversation &conversation);
    // Stops the session, closes its Stream and removes it from `sessions`; one that is not listed is only stopped.
    void closeSession(AgentSession *session);
    struct RepositoryRoot {
        // None when the folder is in no repository.
        std::optional<QByteArray> root;
    };
    // The root of the repository holding `folder`.
    static QCoro::Task<std::expected<RepositoryRoot, GitError>> repositoryInfo(QByteArray folder);
    // The candidates not joined yet, newest first, with their repositories.
    QCoro::Task<QList<RunningSession>> joinableSessions(QList<RunningSession> candidates);


    const QList<RemoteAgent> &remotes() const { return m_remotes; }
    const RemoteAgent *remoteWithID(const QUuid &id) const;
    // Adds the remote agent and saves the list; fails with the check's sentence.
    std::expected<void, QString> saveRemote(RemoteAgent agent);
    void removeRemote(const QUuid &id);

    const std::optional<AgentKind> &defaultAgent() const { return m_defaultAgent; }
    void setDefaultAgent(std::optional<AgentKind> kind);
    const QMap<AgentKind, QByteArray> &defaultFolders() const { return m_defaultFolders; }
    void setDefaultFolders(QMap<AgentKind, QByteArray> folders);
    const QMap<TicketStep, AgentKind> &actionAgents() const { return m_actionAgents; }
    void setActionAgent(std::optional<AgentKind> kind, TicketStep step);
    // The agent chosen for a step that runs in an agent of its own, when it can and is installed.
    std::optional<AgentKind> actionAgent(TicketStep step) const;

    // Absent until a discovery has succeeded; then the found program of each kind.
    const std::optional<AgentPaths> &installed() const { return m_installed; }
    // The found kinds in their usual order, the default agent first.
    QList<AgentKind> installedKinds() const;
    bool discovering() const { return m_discovering; }
    const std::optional<QString> &discoveryError() const { return m_discoveryError; }
    // Searches the login shell's path for the agents, unless a search already runs.
    QCoro::Task<> discoverAgents();
    // Completes once a discovery has found the agents, at once when one has; false when the store
    // goes first.
    QCoro::Task<bool> agentsFound();

    // A kind's spend is the sum of the last result of each of its sessions, the closed ones too.
    const QMap<AgentKind, AgentUsage> &usage() const { return m_usage; }
    // `source` tells the sessions apart: each reports its own running total.
    void updateUsage(const AgentUsage::Report &report, int source = 0);

    // Stops every session of the Agents section.
    void stopAll();
    // At quit: stops every session and waits, within the shutdown limit, until every agent and
    // every terminal program has ended.
    QCoro::Task<> shutdown();
    // Calls `stop` and waits, side by side and within `limit`, until each of the agents and its
    // terminal's program has ended.
    static QCoro::Task<> stopAndAwait(QList<QPointer<AgentSession>> agents, std::function<void()> stop,
                                      std::chrono::milliseconds limit);

signals:
    void sessionsChanged();
    void remotesChanged();
    void discoveryChanged();
    void usageChanged();
    void settingsChanged();
    // A session or a tab's agent started, ended, or got or lost a request for the user.
    void activityChanged();
    // An agent waits for the user or ended a turn; the application decides whether to tell the user.
    void sessionNoticed(AgentSession *session, const AgentConversation::Notice &notice);

private:
    AgentSession::Setup sessionSetup(AgentKind kind, QString executable, QByteArray folder,
                                     std::optional<QByteArray> repository) const;
    void restore();
    void loadSettings();
    void saveRemotes();
    void saveDefaultAgent();
    void saveDefaultFolders();
    void saveActionAgents();

    UserDefaults *m_defaults = nullptr;
    QString m_shell;
    Discovery m_discovery;
    Clock m_clock;
    std::optional<ReviewAPI> m_api;
    std::chrono::milliseconds m_terminalStopGrace;
    std::chrono::milliseconds m_shutdownLimit;
    CancellationToken m_lifetime;
    // Released once a discovery has found the agents, or when the store goes.
    std::shared_ptr<Latch> m_agentsFound = std::make_shared<Latch>();

    QList<AgentSession *> m_sessions;
    QList<RemoteAgent> m_remotes;
    std::optional<AgentPaths> m_installed;
    bool m_discovering = false;
    std::optional<QString> m_discoveryError;
    QMap<AgentKind, AgentUsage> m_usage;
    QJsonObject m_codexRateLimits;
    // The last result of each session that reported one, by the number `followUsage` gave it.
    QMap<int, AgentUsage::Spend> m_spends;
    int m_usageSources = 0;
    std::optional<AgentKind> m_defaultAgent;
    QMap<AgentKind, QByteArray> m_defaultFolders;
    QMap<TicketStep, AgentKind> m_actionAgents;

    // Saved records this version cannot read (a newer agent or step), written back as they were.
    QJsonArray m_unreadRemotes;
    QJsonObject m_unreadActionAgents;
};

inline size_t qHash(const TicketRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.connection, ref.key);
}
