// The work done on tickets in their tabs, on the main thread: the user's saved chains, the steps
// that run in an agent of their own, the steps that change files, Implement, Prepare Worktrees and
// the worktrees' setup runs, the local runs, and Commit & Push with the pull requests it opens.
// It builds on the ticket tabs, whose agents do the work, and on the agents store, which finds them. Views connect to its
// signals and re-read.
#pragma once

#include "agents/AgentKind.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Async.h"
#include "core/Error.h"
#include "tickets/LocalRun.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketPullRequests.h"
#include "tickets/TicketPushPlan.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStep.h"
#include "tickets/TicketWorktrees.h"
#include "tickets/workflow/WorktreePreparations.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class UserDefaults;
class WorktreeSetupStore;

class TicketWorkflow : public QObject
{
    Q_OBJECT
public:
    // Waits the time unless the token is cancelled first; false then.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    struct Setup {
        // Where the saved chains are kept, and where the worktrees' branches started; none keeps nothing.
        UserDefaults *defaults = nullptr;
        // How a commit turn waits for its agent to begin; tests hand in their own clock.
        Sleep sleep = &sleepFor;
        // How a local run is polled while it stops, and how long one ended by force has before SIGKILL.
        LocalRun::Timing localRunTiming;
        // How long a stop that replaces a run, and each stop of stopping everything, waits for the run.
        std::chrono::milliseconds localRunStopLimit = std::chrono::seconds(5);
        // At quit every run is stopped at once, each given this long.
        std::chrono::milliseconds localRunQuitLimit = std::chrono::seconds(2);
        // The search for `gh`, the watch's waits and the browser of the tickets' pull requests.
        TicketPullRequests::Options pullRequests;
    };

    TicketWorkflow(Setup setup, TicketTabs &tabs, QObject *parent = nullptr);
    ~TicketWorkflow() override;

    TicketTabs &tabs() const { return m_tabs; }
    AgentsStore &agents() const { return m_agents; }
    // The pull requests of every ticket's worktrees, their refreshes and watches.
    TicketPullRequests &pullRequests() const { return *m_pullRequests; }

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
    // Runs `step` read-only in an agent of its own and adds its report to the tab; fails with the
    // sentence to show.
    QCoro::Task<std::expected<void, Error>> runSoloStep(TicketStep step, TicketSession *session,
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
    // How long a commit turn may take to begin working before it counts as not taken.
    static constexpr auto commitTurnStartLimit = std::chrono::seconds(60);
    const QMap<TicketRef, PushPlan> &pushPlans() const { return m_pushPlans; }
    // Lets the tab's agent write the worktrees' Git folders, sends it the commit prompt and, when its
    // turn ends, reads its answer into the ticket's plan. Failures are set as the tab's error.
    QCoro::Task<> startCommitTurn(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt,
                                  TicketPushTarget target);
    // The ticket's plan when it is still the one with `id`, taken out of the store; none otherwise.
    std::optional<PushPlan> takePushPlan(const TicketRef &ticket, const QUuid &id);
    void dismissPushPlan(const TicketRef &ticket);
    // Pushes the plan in the tab that made it (nothing when that tab is gone); after pull requests,
    // refreshes the ticket's pull requests and watches their checks.
    QCoro::Task<> push(PushPlan plan, TicketRef ticket, QList<TicketWorktree> worktrees);
    bool isPushing(const TicketRef &ticket) const { return m_pushes.contains(ticket); }
    // Stops the ticket's push after the worktree it is at; the rest are noted as cancelled.
    void cancelPush(const TicketRef &ticket);

    // Steps that change files. The agent works in the worktrees: when it was started with other
    // folders, it starts again in them (its conversation resumes) before it gets the prompt. Gemini
    // CLI takes one worktree only; a remote agent only reads. Whether the prompt went out.
    static inline const QString oneWorktreeText = QStringLiteral(
        "Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement works when the "
        "ticket has one worktree.");
    QCoro::Task<bool> runPromptStep(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt);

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

    // Stops the work on tickets: local runs leave their lists and are stopped one after the other,
    // each within the stop limit, without anyone waiting; single-step runs and setup runs end.
    void stopAll();
    // At quit: every local run is stopped at the same time within the quit limit, and waited for;
    // the rest stops as `stopAll` stops it.
    QCoro::Task<> shutdown();

signals:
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

private:
    // A tab is closing: the work that reports into it, or into the ticket's last tab, ends.
    void tabClosing(TicketSession *session, bool lastOfTicket);
    // A preparation of the agent's own choice made worktrees: the ticket's tabs tell their agents
    // where they are with their next message.
    void noteWorktrees(const TicketRef &ticket, const QList<TicketWorktree> &worktrees);
    // Takes every local run out of the lists; the caller stops them.
    QList<LocalRun *> takeLocalRuns();
    QCoro::Task<> awaitSoloRun(TicketRef ticket, QUuid id, SoloOperation operation, CancellationToken cancellation);
    void loadSavedChains();
    void saveSavedChains();
    // A preparation that Implement waited for ended: Implement goes on when it finished.
    void resumeImplement(TicketSession *session, QStringList folders);
    QCoro::Task<> watchCommitTurn(QPointer<TicketSession> session, TicketPushTarget target,
                                  QList<TicketWorktree> worktrees, QString before);

    TicketTabs &m_tabs;
    AgentsStore &m_agents;
    UserDefaults *m_defaults = nullptr;
    Sleep m_sleep;
    LocalRun::Timing m_localRunTiming;
    std::chrono::milliseconds m_localRunStopLimit;
    std::chrono::milliseconds m_localRunQuitLimit;
    CancellationToken m_lifetime;
    QPointer<WorktreePreparations> m_preparations;
    PreparationEnvironment m_preparationEnvironment;
    QPointer<WorktreeSetupStore> m_worktreeSetups;
    // The tab each running setup reports into, under the run's key.
    QHash<QString, QPointer<TicketSession>> m_setupTabs;
    TicketPullRequests *m_pullRequests;

    QList<SavedChain> m_savedChains;
    // Saved chains this version cannot read, written back as they were.
    QJsonArray m_unreadSavedChains;
    QMap<TicketRef, SoloRun> m_soloRuns;
    QMap<TicketRef, QList<LocalRun *>> m_localRuns;
    QMap<TicketRef, PushPlan> m_pushPlans;
    struct PushRun {
        QUuid id;
        CancellationToken cancellation;
    };
    QMap<TicketRef, PushRun> m_pushes;
};
