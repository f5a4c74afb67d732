// Prepare Worktrees: a headless agent that only reads chooses the ticket's repositories, a second
// turn that only reads names each one's base branch, Mirelo creates feature/<KEY> and one worktree
// per repository with git, records where each branch started, and the repository's worktree setup runs in the new
// worktrees. Every phase reports into the ticket tab's conversation; at most one preparation of a
// ticket runs at a time, and its state stays after it ended until the next one replaces it.
#pragma once

#include "review/api/ReviewAPI.h"
#include "agents/AgentConversation.h"
#include "agents/AgentDiscovery.h"
#include "agents/AgentKind.h"
#include "core/Async.h"
#include "core/Error.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketWorktrees.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class ActivityFeed;
class UserDefaults;
class WorktreeSetupStore;
struct SetupNote;

struct WorktreePreparation {
    enum class Step {
        choosing,
        creating,
        settingUp,
        finished,
        failed,
    };

    AgentKind agent = AgentKind::claude;
    // The preset list when the caller named the repositories, else every candidate.
    QStringList repositories;
    // Why the repositories show no activity; none when they do.
    std::optional<QString> activityNote;
    Step step = Step::choosing;
    // What the user reads when the step is failed.
    QString failure;
    QStringList chosen;
    // The latest classified activity of each repository, by its folder.
    QMap<QString, mirelo::v1::RepositoryActivity> activities;
    // Repositories in which the agent was seen creating a worktree.
    QSet<QString> created;
    bool setsUp = false;
    // The repositories whose setup failed.
    QStringList setupFailed;

    bool isRunning() const { return step == Step::choosing || step == Step::creating || step == Step::settingUp; }
    // Takes one classified activity of a repository of this run, while the run goes on.
    void record(mirelo::v1::RepositoryActivity activity, const QString &folder);

    bool operator==(const WorktreePreparation &) const = default;
};

class WorktreePreparations : public QObject
{
    Q_OBJECT
public:
    static inline const QString cancelledText = QStringLiteral("You cancelled the preparation.");

    struct Request {
        TicketRef ticket;
        // The ticket as plain text for the choosing prompt.
        QString ticketText;
        // The clones the agent chooses from.
        QStringList candidates;
        AgentKind agent = AgentKind::claude;
        // The repositories the caller chose itself (never empty); no choosing turn then.
        std::optional<QStringList> preset;
        // The tab whose conversation receives the notes.
        QPointer<TicketSession> session;
    };

    // What a preparation takes from the store when it starts and keeps for its whole run.
    struct Environment {
        std::optional<AgentPaths> installed;
        QString shell;
        // Classifies the agents' activity per repository; none when signed out.
        std::optional<ReviewAPI> api;
    };

    WorktreePreparations(UserDefaults &defaults, const WorktreeSetupStore &setups, QObject *parent = nullptr);
    // Cancels every running preparation: its agent and setup commands stop.
    ~WorktreePreparations() override;

    // How a worktree's setup reports in a tab: a step heading, then notes aside under it. Nothing
    // once the tab is gone.
    static void noteSetupStep(TicketSession *session, const QString &title);
    static void noteSetup(TicketSession *session, const SetupNote &note);

    const QMap<TicketRef, WorktreePreparation> &preparations() const { return m_preparations; }
    std::optional<WorktreePreparation> preparation(const TicketRef &ticket) const;
    bool isRunning(const TicketRef &ticket) const { return m_running.contains(ticket); }

    // Starts a preparation and returns its task, which the caller may await or let go. Nothing starts
    // while the ticket's preparation runs, when the key cannot name a branch, or when discovery has
    // not found the agent; nor for an agent that cannot run read-only, whose preparation is then
    // failed with the reason.
    std::optional<QCoro::Task<>> prepare(Request request, Environment environment);
    // The user stops the ticket's preparation: its step says so at once, and the task ends soon after.
    void cancel(const TicketRef &ticket);
    // Cancels every running preparation and forgets every state, at quit and sign-out.
    void clear();

signals:
    void preparationsChanged();
    // A ticket's preparation started, or its task ended.
    void runningChanged(const TicketRef &ticket);
    // The task ended whatever the outcome; a tab that waits for the worktrees stops waiting here.
    void ended(const TicketRef &ticket, TicketSession *session);
    // The worktrees that exist after a preparation of the agent's own choice, so that the ticket's
    // tabs can learn where they are.
    void worktreesFound(const TicketRef &ticket, const QList<TicketWorktree> &worktrees);

private:
    struct Run;

    QCoro::Task<> body(std::shared_ptr<Run> run);
    // Both succeed as well when the run was cancelled meanwhile.
    QCoro::Task<std::expected<void, Error>> choose(std::shared_ptr<Run> run);
    QCoro::Task<std::expected<void, Error>> create(std::shared_ptr<Run> run);
    // Runs the agent on the prompt, limited to reading the folders.
    QCoro::Task<std::expected<QString, QString>> turn(std::shared_ptr<Run> run, QString prompt, QStringList folders,
                                                      mirelo::v1::WorktreeStep step);
    // Records one activity of Mirelo's own git work on a repository.
    void record(const std::shared_ptr<Run> &run, mirelo::v1::RepositoryActivity activity, const QString &repository);
    void note(const std::shared_ptr<Run> &run, const QString &text, bool aside = false,
              AgentConversation::Message::Role role = AgentConversation::Message::Role::step);
    // Changes the ticket's state, when it still has one; no more once the run was cancelled.
    void update(const std::shared_ptr<Run> &run, const std::function<void(WorktreePreparation &)> &change);
    void stopFeed(const std::shared_ptr<Run> &run);

    UserDefaults &m_defaults;
    const WorktreeSetupStore &m_setups;
    QMap<TicketRef, WorktreePreparation> m_preparations;
    QMap<TicketRef, CancellationToken> m_running;
};
