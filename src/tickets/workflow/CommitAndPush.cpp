// The store's half of Commit & Push: the commit turn in a ticket tab, the plan it leaves for the
// developer to confirm, and the push of a confirmed plan.
#include "tickets/workflow/TicketWorkflow.h"

#include "core/PathText.h"
#include "core/UserDefaults.h"
#include "git/Git.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketWorktrees.h"

#include <QPointer>

#include <memory>

namespace {

// The newest reply of the tab's agent that is not a side note; empty when there is none.
QString newestAgentText(const TicketSession &session)
{
    const QList<AgentConversation::Message> &messages = session.conversation().messages();
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (message->role == AgentConversation::Message::Role::agent && !message->aside)
            return message->text;
    }
    return {};
}

const QString unfinishedCommitTurn = QStringLiteral("The commit turn did not finish, so nothing is pushed.");

// What the watch of a commit turn learns between two looks at the tab.
struct CommitTurnWake
{
    bool workSeen = false;
    bool startPassed = false;
    std::shared_ptr<Latch> next = std::make_shared<Latch>();

    void nudge() { next->release(); }
    // The latch of the next change, taken right after a look: nothing can change in between.
    std::shared_ptr<Latch> rearm()
    {
        next = std::make_shared<Latch>();
        return next;
    }
};

// Cancels its token when it goes, however the coroutine that holds it ends.
struct CancelOnExit
{
    CancellationToken token;
    ~CancelOnExit() { token.cancel(); }
};

QCoro::Task<> awaitCommitTurnStart(TicketWorkflow::Sleep sleep, CancellationToken token, std::shared_ptr<CommitTurnWake> wake)
{
    auto sleeping = sleep(TicketWorkflow::commitTurnStartLimit, token);
    if (!co_await std::move(sleeping))
        co_return;
    wake->startPassed = true;
    wake->nudge();
}

} // namespace

QCoro::Task<> TicketWorkflow::startCommitTurn(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt,
                                           TicketPushTarget target)
{
    // Only a driver tells when a turn ends, so agents in a terminal or on another machine get no commit turn.
    if (session->remote() || !agentKindHasServer(session->kind()) || worktrees.isEmpty())
        co_return;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    const int token = session->beginStart();

    // A linked worktree keeps its objects and references in its clone's Git folder, outside the
    // worktree, so the agent's sandbox must let it write there too.
    QList<QByteArray> commitFolders;
    for (const TicketWorktree &worktree : worktrees) {
        Git git;
        git.directory = PathText::encoded(worktree.path);
        git.cancellation = m_lifetime;
        auto reading = git.runData({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                    QStringLiteral("--git-common-dir")});
        const std::expected<GitOutput, GitError> folder = co_await std::move(reading);
        if (!guard || !alive)
            co_return;
        if (!folder) {
            if (session->starts() == token) {
                session->giveUpStart(token);
                session->conversation().setError(
                    QStringLiteral("Mirelo cannot read the Git folder of a worktree, so the agent does not commit: ")
                    + folder.error().message());
            }
            co_return;
        }
        // Git's line end goes; the folder's own bytes stay as they are.
        QByteArray path = folder->bytes;
        if (path.endsWith('\n'))
            path.chop(1);
        if (commitFolders.contains(path))
            continue;
        commitFolders.append(path);
    }
    if (session->starts() != token)
        co_return;

    const QString before = newestAgentText(*session);
    QList<QByteArray> folders;
    for (const TicketWorktree &worktree : worktrees)
        folders.append(PathText::encoded(worktree.path));
    const TicketLaunch launch{.worktrees = folders, .resume = session->resumeID(), .commitFolders = commitFolders};
    const bool started = co_await m_tabs.startTicketAgent(session, launch, std::nullopt, false, token, false);
    if (!started || !guard || !alive)
        co_return;
    const bool sent = co_await session->send(prompt);
    if (!sent || !guard || !alive)
        co_return;
    watchCommitTurn(alive, target, worktrees, before);
}

QCoro::Task<> TicketWorkflow::watchCommitTurn(QPointer<TicketSession> session, TicketPushTarget target,
                                           QList<TicketWorktree> worktrees, QString before)
{
    const OwnerGuard guard(this);
    if (!session)
        co_return;
    // The watch looks again at each change of the tab's conversation, at the tab's close, at the end
    // of the store and once the agent's time to begin has passed; nothing else can change its answer.
    const auto wake = std::make_shared<CommitTurnWake>();
    const auto nudge = [wake] { wake->nudge(); };
    QObject watcher;
    AgentConversation *watched = &session->conversation();
    // A short turn can start and end between two looks; the conversation's own signal still sees it.
    connect(watched, &AgentConversation::activityChanged, &watcher, [wake, watched] {
        if (watched->activity() == AgentConversation::Activity::working)
            wake->workSeen = true;
        wake->nudge();
    });
    connect(watched, &AgentConversation::requestsChanged, &watcher, nudge);
    connect(session.data(), &QObject::destroyed, &watcher, nudge);
    connect(&m_tabs, &TicketTabs::ticketSessionClosing, &watcher, nudge);
    const CancellationToken lifetime = m_lifetime;
    lifetime.onCancel(&watcher, nudge);
    const CancelOnExit beginning;
    awaitCommitTurnStart(m_sleep, beginning.token, wake);

    while (true) {
        if (!guard || lifetime.isCancelled() || !session || !m_tabs.holdsTicketSession(session))
            co_return;
        AgentConversation &conversation = session->conversation();
        const AgentConversation::Activity activity = conversation.activity();
        if (activity == AgentConversation::Activity::ended) {
            conversation.setError(unfinishedCommitTurn);
            co_return;
        }
        if (activity == AgentConversation::Activity::working || !conversation.requests().isEmpty()) {
            wake->workSeen = true;
        } else if (wake->workSeen) {
            break;
        } else if (wake->startPassed) {
            conversation.setError(unfinishedCommitTurn);
            co_return;
        }
        const std::shared_ptr<Latch> next = wake->rearm();
        co_await next->wait();
    }

    const QString answer = newestAgentText(*session);
    const std::optional<QList<PushItem>> items = answer == before ? std::nullopt : PushItem::parse(answer);
    if (!items) {
        session->conversation().setError(
            QStringLiteral("The agent did not name the branches in the form that Mirelo reads, so nothing is pushed."));
        co_return;
    }
    QStringList paths;
    for (const TicketWorktree &worktree : worktrees)
        paths.append(worktree.path);
    UserDefaults *defaults = m_defaults;
    auto storedBase = [defaults](const QString &worktree) -> std::optional<QString> {
        return defaults ? TicketWorktrees::storedBase(worktree, *defaults) : std::nullopt;
    };
    auto making = PushPlan::make(*items, paths, target, storedBase, m_lifetime);
    PushPlan plan = co_await std::move(making);
    if (!guard || !session || !m_tabs.holdsTicketSession(session)
        || session->conversation().activity() == AgentConversation::Activity::ended)
        co_return;
    plan.tab = session->id();
    m_pushPlans.insert(session->ref(), plan);
    emit pushPlansChanged();
    emit pushPlanWaiting(session->ref());
}

std::optional<PushPlan> TicketWorkflow::takePushPlan(const TicketRef &ticket, const QUuid &id)
{
    const auto plan = m_pushPlans.constFind(ticket);
    if (plan == m_pushPlans.cend() || plan->id != id)
        return std::nullopt;
    PushPlan taken = *plan;
    m_pushPlans.remove(ticket);
    emit pushPlansChanged();
    return taken;
}

void TicketWorkflow::dismissPushPlan(const TicketRef &ticket)
{
    if (m_pushPlans.remove(ticket) > 0)
        emit pushPlansChanged();
}

void TicketWorkflow::cancelPush(const TicketRef &ticket)
{
    if (const auto push = m_pushes.constFind(ticket); push != m_pushes.cend())
        push->cancellation.cancel();
}

QCoro::Task<> TicketWorkflow::push(PushPlan plan, TicketRef ticket, QList<TicketWorktree> worktrees)
{
    TicketSession *session = nullptr;
    for (TicketSession *tab : m_tabs.ticketSessions(ticket)) {
        if (plan.tab && tab->id() == *plan.tab) {
            session = tab;
            break;
        }
    }
    if (!session)
        co_return;
    const OwnerGuard guard(this);
    const QPointer<TicketSession> alive(session);
    const bool pullRequests = plan.target == TicketPushTarget::pullRequest;

    // The push ends with the store; the developer may also stop it.
    const PushRun run{QUuid::createUuid(), CancellationToken()};
    const CancellationToken cancellation = run.cancellation;
    m_lifetime.onCancel(this, [cancellation] { cancellation.cancel(); });
    m_pushes.insert(ticket, run);
    emit pushesChanged();

    std::optional<QString> gh;
    if (pullRequests) {
        gh = co_await m_pullRequests->githubCLI();
        if (!guard)
            co_return;
    }
    co_await PushPlan::push(plan, alive, m_pullRequests, gh, cancellation);
    if (!guard)
        co_return;
    // A newer push of the ticket keeps its own entry.
    if (m_pushes.value(ticket).id == run.id) {
        m_pushes.remove(ticket);
        emit pushesChanged();
    }

    if (!pullRequests || cancellation.isCancelled())
        co_return;
    QStringList commits;
    for (const PushPlan::Target &target : plan.targets) {
        if (!target.problem && target.commit)
            commits.append(*target.commit);
    }
    m_pullRequests->notePushed(commits);
    co_await m_pullRequests->refresh(ticket, worktrees, m_lifetime);
    if (!guard)
        co_return;
    m_pullRequests->watch(ticket, worktrees);
}
