// The one store of agent work on the main thread: the agent sessions of the Agents section, the
// agent tabs of each ticket, the agents found on this computer, the remote agents, the usage the
// agents reported and the user's agent settings. Ticket tabs and their messages are kept in the
// user's settings and come back at the next start. Views connect to its signals and re-read.
#pragma once

#include "review/api/ReviewAPI.h"
#include "agents/AgentConversation.h"
#include "agents/AgentDiscovery.h"
#include "agents/AgentCommand.h"
#include "agents/AgentKind.h"
#include "agents/sessions/AgentSession.h"
#include "agents/AgentUsage.h"
#include "agents/RemoteAgent.h"
#include "agents/TicketLaunch.h"
#include "agents/servers/MireloMCPServer.h"
#include "agents/store/WorktreePreparations.h"
#include "core/Async.h"
#include "git/GitError.h"
#include "tickets/LocalRun.h"
#include "tickets/TicketRef.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketPullRequests.h"
#include "tickets/TicketPushPlan.h"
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
#include <optional>

class UserDefaults;
class WorktreeSetupStore;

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
    // Reads Claude Code's own transcript of a session; runs off the main thread.
    using TranscriptReader = std::function<QList<AgentConversation::Message>(QString session)>;
    // The tools a ticket session's agent is offered; none until the application supplies them.
    using ToolsProvider = std::function<QList<MireloMCPServer::Tool>(TicketSession *session)>;

    // The newest messages of a ticket session that are kept, counted in UTF-8 bytes of their texts.
    static constexpr qint64 savedMessagesBudget = 524288;
    static constexpr auto restoredSessionPoll = std::chrono::milliseconds(200);

    struct Setup {
        // Where everything is kept; none keeps nothing and restores nothing.
        UserDefaults *defaults = nullptr;
        QString shell = loginShellOfUser();
        Discovery discovery = &discoverLocalAgents;
        Clock clock = &QDateTime::currentDateTimeUtc;
        std::optional<ReviewAPI> api;
        TranscriptReader readTranscript = &readClaudeTranscriptOf;
        // How long a terminal's program may take to end once asked before it is killed. Short
        // enough that everything asked to stop at quit has ended before the application does.
        std::chrono::milliseconds terminalStopGrace = std::chrono::milliseconds(1500);
        // How long a quit waits for every agent to end.
        std::chrono::milliseconds shutdownLimit = std::chrono::milliseconds(2500);
        // How a local run is polled while it stops, and how long one ended by force has before SIGKILL.
        LocalRun::Timing localRunTiming;
        // How long a stop that replaces a run, and each stop of stopping everything, waits for the run.
        std::chrono::milliseconds localRunStopLimit = std::chrono::seconds(5);
        // At quit every run is stopped at once, each given this long.
        std::chrono::milliseconds localRunQuitLimit = std::chrono::seconds(2);
        // The search for `gh`, the watch's waits and the browser of the tickets' pull requests.
        TicketPullRequests::Options pullRequests;
    };

    explicit AgentsStore(Setup setup, QObject *parent = nullptr);
    // A store that keeps nothing.
    explicit AgentsStore(QString shell = loginShellOfUser(), Discovery discovery = &discoverLocalAgents,
                         Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~AgentsStore() override;

    // The login shell of the user database's entry; /bin/sh when it names none.
    static QString loginShellOfUser();
    // The newest transcript Claude Code keeps of `session`, within the saved-messages budget.
    static QList<AgentConversation::Message> readClaudeTranscriptOf(QString session);
    // "ticketSessionMessages.<connection>/<key>[/<UUID>]".
    static QString ticketSessionMessagesKey(const TicketRef &ticket, const std::optional<QUuid> &tab);

    const QString &shell() const { return m_shell; }
    // The pull requests of every ticket's worktrees, their refreshes and watches.
    TicketPullRequests &pullRequests() const { return *m_pullRequests; }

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
    struct Joinable {
        QList<RunningSession> sessions;
    };
    // The threads of the user's running Codex daemon that can be joined; none without Codex.
    QCoro::Task<std::expected<Joinable, AgentServerError>> codexRunningSessions();

    // Makes a new tab for the ticket and opens it; the agent starts with its first message.
    std::expected<TicketSession *, QString> newTicketSession(const TicketRef &ticket, TicketAgent agent,
                                                             QByteArray parentFolder, std::optional<QString> brief);
    // Adopts a new or restored ticket session: it becomes the last tab of its ticket.
    void registerTicketSession(TicketSession *session);
    // Every tab of every ticket: tickets by key, then connection; tabs in tab order.
    QList<TicketSession *> allTicketSessions() const;
    QList<TicketSession *> ticketSessions(const TicketRef &ticket) const;
    // The open tab of the ticket, else its first.
    TicketSession *currentTicketSession(const TicketRef &ticket) const;
    bool holdsTicketSession(const TicketSession *session) const;
    // Another tab of the ticket that is busy in, or about to write in, the worktrees.
    TicketSession *blockingTicketSession(const TicketSession *session) const;
    // The first tab, in the order of allTicketSessions, whose agent runs and may write in `worktree`;
    // paths compare after their "." and ".." parts are resolved.
    TicketSession *ticketSessionWorkingIn(const QByteArray &worktree) const;
    // The id of the tab shown for the ticket.
    std::optional<QUuid> openTab(const TicketRef &ticket) const;
    // Makes the session the tab shown for its ticket.
    void openTab(const TicketSession *session);
    const QSet<TicketRef> &addingAgent() const { return m_addingAgent; }
    void setAddingAgent(const TicketRef &ticket, bool adding);
    // The remote agent's name or the kind's name, with " 2", " 3"... for later tabs of the same name.
    QString ticketSessionTitle(const TicketSession *session) const;
    // Stops the tab and forgets it with its saved messages.
    void closeTicketSession(TicketSession *session);

    // Sends a message to the tab's agent, starting it first when it does not run.
    QCoro::Task<bool> sendToTicketSession(QString text, TicketSession *session);
    // Starts the tab's agent for a step; `begin` takes a new start token instead of `token`.
    QCoro::Task<bool> startTicketAgent(TicketSession *session, TicketLaunch launch, std::optional<QString> prompt,
                                       bool brief, int token, bool begin);
    // Continues a restored tab once discovery has found the agents.
    QCoro::Task<> continueTicketSession(TicketSession *session);
    // The tab's tools server, started; none for agents that take no tools or before tools are supplied.
    QCoro::Task<std::optional<MireloToolsEndpoint>> startTools(TicketSession *session);
    void setTicketTools(ToolsProvider tools) { m_ticketTools = std::move(tools); }

    void saveTicketSessions();
    void saveTicketSessionMessages(TicketSession *session);

    // The one step of a ticket that runs in an agent of its own, reporting into the tab `tab`.
    struct SoloRun {
        QUuid id;
        QUuid tab;
        // Cancelled to stop the run.
        CancellationToken cancellation;
    };
    using SoloOperation = std::function<QCoro::Task<>(CancellationToken)>;
    const QMap<TicketRef, SoloRun> &soloRuns() const { return m_soloRuns; }
    // Replaces the ticket's run (the earlier one is cancelled); the entry goes when the run ends.
    void startSoloRun(const TicketRef &ticket, const QUuid &tab, SoloOperation operation);
    // Runs `step` read-only in an agent of its own and adds its report to the tab; none when it
    // did, else the sentence to show.
    QCoro::Task<std::optional<QString>> runSoloStep(TicketStep step, TicketSession *session,
                                                    std::optional<QString> prompt, QList<QByteArray> worktrees,
                                                    CancellationToken cancellation = {});

    // The local runs of each ticket in start order; a ticket without runs has no entry. Never kept.
    const QMap<TicketRef, QList<LocalRun *>> &localRuns() const { return m_localRuns; }
    QList<LocalRun *> localRuns(const TicketRef &ticket) const { return m_localRuns.value(ticket); }
    LocalRun *localRunWithID(const TicketRef &ticket, const QUuid &id) const;
    // Starts one run per plan, in order. A run of the ticket on the same worktree is stopped first
    // and leaves the list; a run replaced that way (even one of these plans) is gone from the result.
    QCoro::Task<QList<QPointer<LocalRun>>> startLocalRun(QList<LocalRunPlan> plans, TicketRef ticket);
    // Takes an ended run out of its ticket's list; a running or stopping one stays.
    void removeLocalRun(LocalRun *run);
    // Commit & Push. The plan that waits for the developer's confirmation, at most one per ticket;
    // kept in memory only.
    static constexpr auto commitTurnPoll = std::chrono::milliseconds(300);
    // How long a commit turn may take to begin working before it counts as not taken.
    static constexpr auto commitTurnStartLimit = std::chrono::seconds(60);
    const QMap<TicketRef, PushPlan> &pushPlans() const { return m_pushPlans; }
    // Lets the tab's agent write the worktrees' Git folders, sends it the commit prompt and, when its
    // turn ends, reads its answer into the ticket's plan. Failures are set as the tab's error.
    QCoro::Task<> startCommitTurn(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt,
                                  TicketPushTarget target);
    // Steps that change files. The agent works in the worktrees: when it was started with other
    // folders, it starts again in them (its conversation resumes) before it gets the prompt. Gemini
    // CLI takes one worktree only; a remote agent only reads. Whether the prompt went out.
    static inline const QString oneWorktreeText = QStringLiteral(
        "Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement works when the "
        "ticket has one worktree.");
    QCoro::Task<bool> runPromptStep(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt);
    // The ticket's plan when it is still the one with `id`, taken out of the store; none otherwise.
    std::optional<PushPlan> takePushPlan(const TicketRef &ticket, const QUuid &id);
    void dismissPushPlan(const TicketRef &ticket);
    // Pushes the plan in the tab that made it (nothing when that tab is gone); after pull requests,
    // refreshes the ticket's pull requests and watches their checks.
    QCoro::Task<> push(PushPlan plan, TicketRef ticket, QList<TicketWorktree> worktrees);
    bool isPushing(const TicketRef &ticket) const { return m_pushes.contains(ticket); }
    // Stops the ticket's push after the worktree it is at; the rest are noted as cancelled.
    void cancelPush(const TicketRef &ticket);

    // Prepare Worktrees, run by the application's preparations once it hands them over; a store
    // without them prepares nothing.
    using PreparationEnvironment = std::function<WorktreePreparations::Environment()>;
    void setPreparations(WorktreePreparations *preparations, PreparationEnvironment environment);
    WorktreePreparations *preparations() const { return m_preparations; }
    std::optional<WorktreePreparation> preparation(const TicketRef &ticket) const;
    // Starts the preparation of the tab's ticket, which reports into the tab, choosing among
    // `folders` unless `only` names the repositories. False when nothing started: a preparation of
    // the ticket runs, the key names no branch, the agent is not installed or runs elsewhere.
    bool prepareWorktrees(TicketSession *session, QString ticketText, QStringList folders,
                          std::optional<QStringList> only = std::nullopt);
    void cancelPreparation(const TicketRef &ticket);
    // The repositories' worktree setups and the setup runs of tickets, once the application hands
    // them over; a store without them runs no setup.
    void setWorktreeSetups(WorktreeSetupStore *setups);
    WorktreeSetupStore *worktreeSetups() const;
    // Whether the setup of the repository folder copies files or runs a command.
    bool hasSetupWork(const QString &repository) const;
    bool isSettingUp(const TicketRef &ticket) const;
    // Runs the setups of the worktrees, reporting into the tab, unless a setup run of the ticket goes
    // on; the run stops when the tab closes. Whether it started.
    bool startSetupRun(const QList<TicketWorktree> &worktrees, TicketSession *session);
    // Implement in the tab: its agent starts writing in the worktrees with the Implement prompt.
    // Without worktrees they are prepared first among `folders`, and Implement goes on by itself
    // once the preparation finished and git finds them. Nothing for an agent on another computer.
    // Whether the prompt or the preparation went out.
    QCoro::Task<bool> implement(TicketSession *session, QList<TicketWorktree> worktrees, QString ticketText,
                            QStringList folders);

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

    // The ticket's chain, made empty on first use; its changes are saved with the ticket's tabs.
    TicketChain *chain(const TicketRef &ticket);
    // None while the ticket has not used a chain.
    TicketChain *existingChain(const TicketRef &ticket) const { return m_chains.value(ticket); }

    // The user's named chains, in the order they were added.
    const QList<SavedChain> &savedChains() const { return m_savedChains; }
    // By name as people sort: without regard to case, runs of digits by their value; equal names
    // keep their stored order.
    QList<SavedChain> sortedSavedChains() const;
    // The first saved chain of that name, ignoring case.
    std::optional<SavedChain> savedChainNamed(const QString &name) const;
    // Saves the slots under the name, replacing the steps of a chain of that name; none when the
    // name is no valid name or there are no slots.
    std::optional<SavedChain> saveChain(const QString &name, QList<QList<TicketStep>> steps);
    void updateSavedChain(const QUuid &id, QList<QList<TicketStep>> steps);
    // False when the name is not valid, the chain is gone, or another chain has the name.
    bool renameSavedChain(const QUuid &id, const QString &name);
    void deleteSavedChain(const QUuid &id);

    // Absent until a discovery has succeeded; then the found program of each kind.
    const std::optional<AgentPaths> &installed() const { return m_installed; }
    // The found kinds in their usual order, the default agent first.
    QList<AgentKind> installedKinds() const;
    bool discovering() const { return m_discovering; }
    const std::optional<QString> &discoveryError() const { return m_discoveryError; }
    // Searches the login shell's path for the agents, unless a search already runs.
    QCoro::Task<> discoverAgents();

    // A kind's spend is the sum of the last result of each of its sessions, the closed ones too.
    const QMap<AgentKind, AgentUsage> &usage() const { return m_usage; }
    // `source` tells the sessions apart: each reports its own running total.
    void updateUsage(const AgentUsage::Report &report, int source = 0);

    // Stops everything. At sign-out (`discarding`) the ticket tabs and their saved messages are
    // forgotten too; otherwise the tabs are saved first and stay. Local runs leave their lists and
    // are stopped one after the other, each within the stop limit, without anyone waiting.
    void stopAll(bool discarding);
    // At quit: saves, stops everything and waits, within the shutdown limit, until every agent
    // and every terminal program has ended; every local run is stopped at the same time within the
    // quit limit, and waited for.
    QCoro::Task<> shutdown();

signals:
    void sessionsChanged();
    void ticketSessionsChanged();
    void openTabsChanged();
    void addingAgentChanged();
    void remotesChanged();
    void discoveryChanged();
    void usageChanged();
    void settingsChanged();
    void savedChainsChanged();
    void soloRunsChanged();
    // A ticket's list of local runs changed; each run tells its own state and terminal.
    void localRunsChanged();
    void pushPlansChanged();
    // A new plan waits for the developer to confirm its branches.
    void pushPlanWaiting(const TicketRef &ticket);
    void pushesChanged();
    void preparationsChanged();
    // A setup run of a ticket started or ended.
    void setupRunsChanged();
    // A session or a tab's agent started, ended, or got or lost a request for the user.
    void activityChanged();
    // An agent waits for the user or ended a turn; the application decides whether to tell the user.
    void sessionNoticed(AgentSession *session, const AgentConversation::Notice &notice);
    void ticketSessionNoticed(TicketSession *session, const AgentConversation::Notice &notice);

private:
    void wireUsage(AgentConversation &conversation);
    AgentSession::Setup sessionSetup(AgentKind kind, QString executable, QByteArray folder,
                                     std::optional<QByteArray> repository) const;
    std::optional<QString> programFor(TicketSession *session, bool reportMissing) const;
    QCoro::Task<bool> startSequence(TicketSession *session, TicketLaunch launch, QString program,
                                    std::optional<QString> prompt, bool brief, int token);
    void restore();
    void restoreTicketSessions(QSet<QString> &inUse);
    void restoreClaudeTranscript(QString resume, QPointer<TicketSession> session);
    void removeOrphanedMessages(const QSet<QString> &inUse);
    void loadSettings();
    void saveRemotes();
    void saveDefaultAgent();
    void saveDefaultFolders();
    void saveActionAgents();
    // Takes every local run out of the lists; the caller stops them.
    QList<LocalRun *> takeLocalRuns();
    QCoro::Task<> awaitSoloRun(TicketRef ticket, QUuid id, SoloOperation operation, CancellationToken cancellation);
    void loadSavedChains();
    void saveSavedChains();
    void ticketSessionsChangedByUser();
    // A preparation that Implement waited for ended: Implement goes on when it finished.
    void resumeImplement(TicketSession *session, QStringList folders);
    TicketChain *adoptChain(const TicketRef &ticket, TicketChain *chain);
    QCoro::Task<> watchCommitTurn(QPointer<TicketSession> session, TicketPushTarget target,
                                  QList<TicketWorktree> worktrees, QString before);

    UserDefaults *m_defaults = nullptr;
    QString m_shell;
    Discovery m_discovery;
    Clock m_clock;
    std::optional<ReviewAPI> m_api;
    TranscriptReader m_readTranscript;
    std::chrono::milliseconds m_terminalStopGrace;
    std::chrono::milliseconds m_shutdownLimit;
    LocalRun::Timing m_localRunTiming;
    std::chrono::milliseconds m_localRunStopLimit;
    std::chrono::milliseconds m_localRunQuitLimit;
    CancellationToken m_lifetime;
    ToolsProvider m_ticketTools;
    QPointer<WorktreePreparations> m_preparations;
    PreparationEnvironment m_preparationEnvironment;
    QPointer<WorktreeSetupStore> m_worktreeSetups;
    // The tab each running setup reports into, under the run's key.
    QHash<QString, QPointer<TicketSession>> m_setupTabs;
    TicketPullRequests *m_pullRequests;

    QList<AgentSession *> m_sessions;
    QMap<TicketRef, QList<TicketSession *>> m_ticketSessions;
    QMap<TicketRef, QUuid> m_openTabs;
    QSet<TicketRef> m_addingAgent;
    QList<RemoteAgent> m_remotes;
    std::optional<AgentPaths> m_installed;
    bool m_discovering = false;
    std::optional<QString> m_discoveryError;
    QMap<AgentKind, AgentUsage> m_usage;
    QJsonObject m_codexRateLimits;
    // The last result of each session that reported one, by the number `wireUsage` gave it.
    QMap<int, AgentUsage::Spend> m_spends;
    int m_usageSources = 0;
    std::optional<AgentKind> m_defaultAgent;
    QMap<AgentKind, QByteArray> m_defaultFolders;
    QMap<TicketStep, AgentKind> m_actionAgents;
    QList<SavedChain> m_savedChains;
    QMap<TicketRef, TicketChain *> m_chains;
    QMap<TicketRef, SoloRun> m_soloRuns;
    QMap<TicketRef, QList<LocalRun *>> m_localRuns;
    QMap<TicketRef, PushPlan> m_pushPlans;
    struct PushRun {
        QUuid id;
        CancellationToken cancellation;
    };
    QMap<TicketRef, PushRun> m_pushes;

    // Saved records this version cannot read (a newer agent or step), written back as they were.
    QJsonArray m_unreadTicketRecords;
    QJsonArray m_unreadRemotes;
    QJsonObject m_unreadActionAgents;
    QJsonArray m_unreadSavedChains;
    // "ticketSessions" held something that is no list of records: it is left as it is until the
    // user opens or closes a tab.
    bool m_keepStoredTicketSessions = false;
};

inline size_t qHash(const TicketRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.connection, ref.key);
}
