/*
 * Keeps one ticket page's view in step with the stores. Each read waits on a store or on the
 * worktree search, checks that the page is still there, and only then writes its member and emits
 * the change. Tabs, their drafts and the adding flag stay with TicketTabs and are looked up by
 * ref() at each call, so the page has no second copy to keep equal. A question goes from ask() to
 * send(), and a message that was turned away comes back as the tab's draft through keep(). Signals
 * wired in the constructor withdraw a close question, read a moved ticket again, search for
 * worktrees and drop the selection of a removed run.
 */
#include "tickets/views/TicketPageState.h"

#include "account/AccountStore.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/TicketTabs.h"
#include "core/PathText.h"
#include "tickets/TicketText.h"
#include "tickets/views/TicketBrief.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"


#include <algorithm>
#include <optional>

namespace v1 = mirelo::v1;

// Both parts must match. The contains() calls in agent() and addAgentTab() depend on this
// comparison.
bool operator==(const TicketAgent &a, const TicketAgent &b)
{
    return a.local == b.local && a.remote == b.remote;
}

size_t qHash(const TicketSelection &selection, size_t seed)
{
    // The index of the held alternative goes into the hash too, so a worktree path and a run id
    // with the same text do not feed it the same input.
    const size_t kind = selection.value.index();
    if (const auto *repository = selection.as<TicketSelection::Repository>())
        return qHashMulti(seed, kind, int(repository->key.provider), repository->key.repositoryID);
    if (const auto *worktree = selection.as<TicketSelection::Worktree>())
        return qHashMulti(seed, kind, worktree->path);
    if (const auto *run = selection.as<TicketSelection::LocalRun>())
        return qHashMulti(seed, kind, run->id);
    // Whatever is neither a repository, a worktree nor a local run is hashed by its index alone.
    return qHashMulti(seed, kind);
}

namespace {

// Returns a copy, because load() keeps it across a wait and compares it with the account signed in
// afterwards.
std::optional<Account> signedIn(const AccountStore &account)
{
    if (const Account *current = account.account())
        return *current;
    return std::nullopt;
}

RepoKey keyOf(const v1::TicketRepository &entry)
{
    // An entry without a repository reads as the empty repository: provider 0 and no id.
    return RepoKey{entry.repository().provider(), QString::fromStdString(entry.repository().id())};
}

} // namespace

TicketPageState::TicketPageState(Stores stores, QString connectionID, QString key, QObject *parent)
    : QObject(parent)
    , m_stores(std::move(stores))
    , m_connectionID(std::move(connectionID))
    , m_key(std::move(key))
{
    connect(&m_stores.workflow.tabs(), &TicketTabs::ticketSessionsChanged, this, [this] {
        // The tab that waits for the user's answer can be closed from elsewhere. The question is
        // then withdrawn, as there is nothing left to close.
        if (m_closing && !m_stores.workflow.tabs().holdsTicketSession(m_closing))
            cancelClose();
    });
    // A move from the details panel, an agent's tool or a chain: the page shows the new status.
    connect(&m_stores.work, &WorkStore::ticketMoved, this,
            [this](const QString &connectionID, const QString &key, const std::optional<v1::Ticket> &ticket) {
                // The store reports moves of other tickets too, and a key identifies a ticket only
                // together with its connection.
                if (connectionID == m_connectionID && key == m_key)
                    ticketMoved(ticket);
            });
    // A preparation of the ticket that ended made its worktrees, or some of them: the page finds them
    // without being asked to look again.
    connect(&m_stores.workflow, &TicketWorkflow::preparationsChanged, this, [this] {
        const std::optional<WorktreePreparation> preparation = m_stores.workflow.preparation(ref());
        const bool preparing = preparation && preparation->isRunning();
        // Only the change from running to not running starts a search. Signals that arrive during
        // a run, or while none is under way, just update the flag.
        if (m_preparing && !preparing)
            findWorktrees();
        m_preparing = preparing;
    });
    // A removed run's page goes with it: the page shows the sessions again.
    connect(&m_stores.workflow, &TicketWorkflow::localRunsChanged, this, [this] {
        const auto *run = m_selection ? m_selection->as<TicketSelection::LocalRun>() : nullptr;
        if (run && !m_stores.workflow.localRunWithID(ref(), run->id))
            setSelection(std::nullopt);
    });
}

TicketPageState::~TicketPageState()
{
    m_lifetime.cancel();
}

// No value means that the user's choice is cleared and current() decides what shows. Setting an
// equal value emits nothing.
void TicketPageState::setSelection(std::optional<TicketSelection> selection)
{
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

QCoro::Task<> TicketPageState::load(bool refresh)
{
    const OwnerGuard guard(this);
    // A copy of the token, since m_lifetime goes with the page while this coroutine may still be
    // waiting.
    const CancellationToken lifetime = m_lifetime;
    // Taken before the request starts, so that a change of account during the wait shows in the
    // comparison below.
    const std::optional<Account> started = signedIn(m_stores.account);
    auto reading = m_stores.work.ticket(m_key, m_connectionID, refresh);
    auto answer = co_await std::move(reading);
    // This must come before any use of a member: after the wait the page may be destroyed.
    if (!guard || lifetime.isCancelled())
        co_return;
    if (!answer) {
        // The store drops an answer for another account itself; nothing is said then.
        if (answer.error().kind != WorkError::Kind::cancelled)
            setDetailsError(answer.error().message());
        co_return;
    }
    // An answer that began under another account is dropped without an error, and the page keeps
    // what it showed.
    if (signedIn(m_stores.account) != started)
        co_return;
    m_details = std::move(*answer);
    refreshPin(m_details->ticket());
    // Cleared directly and not through setDetailsError(), so that the one signal below covers both
    // the new details and the cleared error.
    m_detailsError.reset();
    emit detailsChanged();
}

QCoro::Task<> TicketPageState::loadRepositories(bool refresh)
{
    const OwnerGuard guard(this);
    const CancellationToken lifetime = m_lifetime;
    auto reading = m_stores.work.repositories(m_key, refresh);
    auto answer = co_await std::move(reading);
    if (!guard || lifetime.isCancelled())
        co_return;
    if (!answer) {
        if (answer.error().kind != WorkError::Kind::cancelled) {
            // Only the error changes here. An earlier answer stays in m_found, so the repositories
            // already found can still be shown beside it.
            m_foundError = answer.error().message();
            emit foundChanged();
        }
        co_return;
    }
    m_found = std::move(*answer);
    m_foundError.reset();
    emit foundChanged();
    // Read after the wait, because the user may have chosen something else meanwhile. The local
    // also keeps alive the value that the pointer below points into.
    const TicketSelection shown = current();
    if (const auto *selected = shown.as<TicketSelection::Repository>()) {
        const bool tracked = std::ranges::any_of(m_found->repositories(), [selected](const v1::TicketRepository &entry) {
            return keyOf(entry) == selected->key;
        });
        // A repository that the server no longer tracks cannot stay selected, so the choice is
        // cleared.
        if (!tracked)
            setSelection(std::nullopt);
    }
}

QCoro::Task<> TicketPageState::findWorktrees()
{
    const OwnerGuard guard(this);
    const CancellationToken lifetime = m_lifetime;
    auto finding = TicketWorktrees::find(m_key, m_stores.folders ? m_stores.folders() : QStringList());
    QList<TicketWorktree> found = co_await std::move(finding);
    if (!guard || lifetime.isCancelled())
        co_return;
    // Before the first search m_worktrees has no value, which differs from an empty list. A first
    // search that finds nothing therefore still emits, and from here on m_worktrees has a value
    // for the check below.
    if (m_worktrees != found) {
        m_worktrees = std::move(found);
        emit worktreesChanged();
    }
    const TicketSelection shown = current();
    if (const auto *selected = shown.as<TicketSelection::Worktree>()) {
        const bool present = std::ranges::any_of(*m_worktrees, [selected](const TicketWorktree &worktree) {
            return worktree.path == selected->path;
        });
        if (!present)
            setSelection(std::nullopt);
    }
}

// A QCoro task starts running when it is called, so the three reads overlap and the page waits for
// the slowest, not for their sum.
QCoro::Task<> TicketPageState::loadAll()
{
    std::vector<QCoro::Task<>> jobs;
    jobs.push_back(load(false));
    jobs.push_back(loadRepositories(false));
    jobs.push_back(findWorktrees());
    co_await whenAll(std::move(jobs));
}

QCoro::Task<> TicketPageState::lookAgain()
{
    // Both tasks are started before the first is awaited, so the search on disk does not wait for
    // the server. The ticket's details are not read again here.
    auto repositories = loadRepositories(true);
    auto worktrees = findWorktrees();
    co_await std::move(repositories);
    co_await std::move(worktrees);
}

void TicketPageState::ticketMoved(std::optional<v1::Ticket> ticket)
{
    if (ticket) {
        // Only the ticket inside the details is replaced; the rest stays as it was until the read
        // below answers. Before the first read there is nothing to replace, yet the pin is still
        // brought up to date.
        if (m_details) {
            *m_details->mutable_ticket() = *ticket;
            emit detailsChanged();
        }
        refreshPin(*ticket);
    }
    // The task is not awaited: a QCoro task runs on when its handle is dropped, and load() checks
    // for itself that the page still exists.
    load(true);
}

void TicketPageState::refreshPin(const v1::Ticket &ticket)
{
    m_stores.pins.update({WorkPin::fromTicket(ticket, m_connectionID)});
}

void TicketPageState::setDetailsError(std::optional<QString> error)
{
    // The same failure twice in a row emits once, as the second error equals the first.
    if (m_detailsError == error)
        return;
    m_detailsError = std::move(error);
    emit detailsChanged();
}

// Agent tabs

QList<TicketSession *> TicketPageState::sessions() const
{
    return m_stores.workflow.tabs().ticketSessions(ref());
}

bool TicketPageState::adding() const
{
    // When the last tab closes while the flag is set, this turns false: the start panel then
    // offers a first agent, not one more.
    return m_stores.workflow.tabs().addingAgent().contains(ref()) && !sessions().isEmpty();
}

TicketSession *TicketPageState::currentSession() const
{
    // Having no session while adding is what makes agent() use the picked agent and ask() open a
    // new tab.
    return adding() ? nullptr : m_stores.workflow.tabs().currentTicketSession(ref());
}

QList<TicketAgent> TicketPageState::availableAgents() const
{
    QList<TicketAgent> agents;
    for (const AgentKind kind : m_stores.workflow.agents().installedKinds()) {
        // These two kinds are left out even when they are installed.
        if (kind != AgentKind::hermes && kind != AgentKind::droid)
            agents.append(TicketAgent::of(kind));
    }
    // Remote agents are added whatever their kind. They come last, so agent() falls back to one
    // only when no local kind is in the list.
    for (const RemoteAgent &remote : m_stores.workflow.agents().remotes())
        agents.append(TicketAgent::onRemote(remote.id));
    return agents;
}

QString TicketPageState::agentName() const
{
    if (const TicketSession *session = currentSession())
        return tabs().ticketSessionTitle(session);
    if (const std::optional<TicketAgent> chosen = agent())
        return displayName(*chosen);
    return QStringLiteral("The agent");
}

QString TicketPageState::displayName(const TicketAgent &agent) const
{
    if (agent.remote) {
        const RemoteAgent *remote = m_stores.workflow.agents().remoteWithID(*agent.remote);
        // A tab or a pick can outlive the configured remote it names, so the lookup may find
        // nothing.
        return remote ? remote->name : QStringLiteral("A removed remote agent");
    }
    // An agent with neither a remote id nor a local kind takes the name of claude, so there is a
    // name to show.
    return agentKindDisplayName(agent.local.value_or(AgentKind::claude));
}

std::optional<AgentKind> TicketPageState::kindOf(const TicketAgent &agent) const
{
    if (agent.remote) {
        if (const RemoteAgent *remote = m_stores.workflow.agents().remoteWithID(*agent.remote))
            return remote->kind;
        return std::nullopt;
    }
    return agent.local;
}

QString TicketPageState::remoteHost(const TicketAgent &agent) const
{
    if (!agent.remote)
        return {};
    const RemoteAgent *remote = m_stores.workflow.agents().remoteWithID(*agent.remote);
    return remote ? remote->host : QString();
}

QList<TicketAgent> TicketPageState::agentsInTabs() const
{
    // One entry for each tab, so two tabs of the same agent list it twice. addAgentTab() only asks
    // whether an agent is among them.
    QList<TicketAgent> agents;
    for (const TicketSession *session : sessions())
        agents.append(session->remote() ? TicketAgent::onRemote(session->remote()->id) : TicketAgent::of(session->kind()));
    return agents;
}

QStringList TicketPageState::localRepositories() const
{
    return m_stores.folders ? m_stores.folders() : QStringList();
}

QString TicketPageState::briefFor(const TicketAgent &agent) const
{
    if (!m_details)
        return {};
    // The tracked repositories and the worktrees may still have no value here, as only the details
    // are required. A brief made early carries what was read by then.
    return TicketBrief::text({.details = *m_details,
                              .tracked = m_found,
                              .localRepositories = localRepositories(),
                              .worktrees = m_worktrees,
                              .remote = agent.remote.has_value(),
                              .pages = knowledgePages()});
}

QList<TicketBrief::Page> TicketPageState::knowledgePages() const
{
    if (!m_details || !m_stores.knowledge)
        return {};
    return TicketBrief::pages(*m_details, m_stores.knowledge());
}

void TicketPageState::setPicked(std::optional<TicketAgent> agent)
{
    if (m_picked == agent)
        return;
    m_picked = std::move(agent);
    emit pickedChanged();
}

std::optional<TicketAgent> TicketPageState::agent() const
{
    if (const TicketSession *session = currentSession()) {
        if (session->remote())
            return TicketAgent::onRemote(session->remote()->id);
        return TicketAgent::of(session->kind());
    }
    const QList<TicketAgent> available = availableAgents();
    // A pick that is no longer available is passed over but not cleared, so it counts again once
    // its agent is back.
    if (m_picked && available.contains(*m_picked))
        return m_picked;
    if (!available.isEmpty())
        return available.first();
    return std::nullopt;
}

void TicketPageState::addAgentTab()
{
    const QList<TicketAgent> used = agentsInTabs();
    // Puts forward the first agent without a tab: with claude and one remote available and a
    // claude tab open, that is the remote. When each agent has a tab already, the earlier pick
    // stays.
    for (const TicketAgent &agent : availableAgents()) {
        if (!used.contains(agent)) {
            setPicked(agent);
            break;
        }
    }
    // Set after the pick, so that whoever reads agent() on this change finds the new agent.
    m_stores.workflow.tabs().setAddingAgent(ref(), true);
    setSelection(TicketSelection::session());
}

void TicketPageState::cancelAdd()
{
    m_stores.workflow.tabs().setAddingAgent(ref(), false);
}

void TicketPageState::selectSession(TicketSession *session)
{
    m_stores.workflow.tabs().openTab(session);
    setSelection(TicketSelection::session());
}

void TicketPageState::closeTab(TicketSession *session)
{
    const AgentSession *runner = session->runner();
    // A tab that has no runner counts as ended.
    const bool ended = !runner || !runner->isRunning();
    // Starting is asked separately, because a tab whose agent is on its way up may not have a
    // running runner yet and would otherwise close without a question.
    if (ended && !session->isStarting()) {
        m_stores.workflow.tabs().closeTicketSession(session);
        return;
    }
    // One tab can wait at a time; asking to close another replaces it.
    m_closing = session;
    emit closingChanged();
}

void TicketPageState::confirmClose()
{
    // Copied first, since cancelClose() clears m_closing. The question is gone before the tab
    // closes, so the handler in the constructor has nothing left to withdraw.
    TicketSession *session = m_closing;
    cancelClose();
    // Listeners of closingChanged have run since the copy was made, so the store is asked again
    // whether it still holds the tab.
    if (session && m_stores.workflow.tabs().holdsTicketSession(session))
        m_stores.workflow.tabs().closeTicketSession(session);
}

void TicketPageState::cancelClose()
{
    if (!m_closing)
        return;
    m_closing = nullptr;
    emit closingChanged();
}

QString TicketPageState::closeTitle() const
{
    if (!m_closing)
        return {};
    // Both values go in with one arg() call, so a title that contains %2 is not taken for a
    // placeholder.
    return QStringLiteral("Close %1 on %2?").arg(m_stores.workflow.tabs().ticketSessionTitle(m_closing), m_key);
}

QString TicketPageState::closeMessage() const
{
    if (!m_closing)
        return {};
    // The tab about to close is still counted: a count of 1 means it is the last one, and from 2
    // on others remain.
    const QString rest = sessions().size() < 2 ? QStringLiteral("The ticket then shows the start panel again.")
                                               : QStringLiteral("The other tabs go on.");
    return QStringLiteral("Mirelo ends %1 and forgets the conversation of this tab. ")
               .arg(m_stores.workflow.tabs().ticketSessionTitle(m_closing))
        + rest;
}

// Messages

QString TicketPageState::draft(const QUuid &session) const
{
    for (const TicketSession *tab : sessions()) {
        if (tab->id() == session)
            return tab->draft();
    }
    return {};
}

void TicketPageState::setDraft(const QUuid &session, QString text)
{
    for (TicketSession *tab : sessions()) {
        // An unchanged draft is passed over and emits nothing. The text is moved at most once,
        // because the loop ends at the tab that takes it.
        if (tab->id() != session || tab->draft() == text)
            continue;
        tab->setDraft(std::move(text));
        emit draftsChanged();
        return;
    }
}

std::optional<QString> TicketPageState::draftReason(const QUuid &session) const
{
    // The reasons belong to the page while the drafts belong to the tabs, so a page opened later
    // shows the kept text without its reason.
    if (const auto reason = m_draftReasons.constFind(session); reason != m_draftReasons.cend())
        return *reason;
    return std::nullopt;
}

void TicketPageState::keep(TicketSession *session, QString text, QString reason)
{
    // Text and reason are both in place before the single signal, so a listener reads them
    // together.
    session->setDraft(std::move(text));
    m_draftReasons.insert(session->id(), std::move(reason));
    emit draftsChanged();
}

void TicketPageState::prepareWorktrees(TicketSession *session)
{
    if (!m_details || !session || session->remote())
        return;
    // A preparation under way, or a key that names no branch, starts nothing; the page says why elsewhere.
    m_stores.workflow.prepareWorktrees(session, TicketWorktrees::ticketText(*m_details), localRepositories());
    // The sessions show even when no preparation was started.
    setSelection(TicketSelection::session());
}

void TicketPageState::cancelPreparation()
{
    m_stores.workflow.cancelPreparation(ref());
}

QCoro::Task<> TicketPageState::send(QString text, TicketSession *session)
{
    // The tab can go away while the message is under way, and the pointer then reads as null. The
    // caller must pass a session that exists, as it is used before the wait.
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    // The reason told of an earlier attempt and no longer holds once the user sends again.
    if (m_draftReasons.remove(session->id()) > 0)
        emit draftsChanged();
    // The text is passed without being moved, as it is needed again below if the message is turned
    // away.
    auto sending = m_stores.workflow.tabs().sendToTicketSession(text, session);
    const bool sent = co_await std::move(sending);
    if (!guard || !alive || sent)
        co_return;
    // The store turns a message away while another tab writes in the same worktrees, or when the
    // agent cannot start; the text stays where the user can send it again.
    const TicketSession *blocking = m_stores.workflow.tabs().blockingTicketSession(session);
    keep(session, text,
         blocking ? QStringLiteral("%1 works in the worktrees of %2. Send this again once it is done.")
                        .arg(m_stores.workflow.tabs().ticketSessionTitle(blocking), m_key)
                  : QStringLiteral("%1 did not take the message. Send it again once the agent runs.")
                        .arg(m_stores.workflow.tabs().ticketSessionTitle(session)));
}

QCoro::Task<> TicketPageState::ask(QString question)
{
    if (!m_details)
        co_return;
    // Null while adding, so the question then opens a new tab even though the ticket has others.
    TicketSession *session = currentSession();
    if (!session) {
        const std::optional<TicketAgent> chosen = agent();
        if (!chosen) {
            // No tab exists yet to hold a draft or its reason, so the page keeps this one itself
            // and announces it with the drafts' signal.
            m_askReason = QStringLiteral("No agent on this computer can work the ticket. Install one, then ask again.");
            emit draftsChanged();
            co_return;
        }
        const QStringList folders = localRepositories();
        // A new tab gets the folder that the local repositories share, as encoded path bytes, or
        // empty bytes when there are none.
        const QByteArray parent = folders.isEmpty() ? QByteArray() : PathText::encoded(TicketWorktrees::commonFolder(folders));
        // The brief goes in only when a tab is created; an open tab receives just the question.
        auto created = m_stores.workflow.tabs().newTicketSession(ref(), *chosen, parent, briefFor(*chosen));
        if (!created) {
            m_askReason = created.error();
            emit draftsChanged();
            co_return;
        }
        session = *created;
    }
    // A tab is at hand now, so the reason left by an earlier failed question is cleared.
    if (m_askReason) {
        m_askReason.reset();
        emit draftsChanged();
    }
    // Selected before the wait, so the tab shows while the message is still on its way.
    setSelection(TicketSelection::session());
    co_await send(std::move(question), session);
}

#include "moc_TicketPageState.cpp"
