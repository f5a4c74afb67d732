/*
 * Joins the stores in two passes: the initializer list hands each one the earlier stores it needs,
 * and the constructor body then gives earlier stores what was made after them, through setters and
 * closures. Notices pass through here in both directions, as events of agents, tickets and pull
 * requests are posted, and a clicked notice is turned back into a sidebar page. Once a window has
 * appeared, the delegate holds quitStep and runs it against its time limit when a quit is
 * requested.
 */
#include "entry/MireloApp.h"

#include "account/AccountStore.h"
#include "agents/sessions/AgentSession.h"
#include "agents/sessions/RemoteAgentSession.h"
#include "agents/servers/DeviceRelay.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/RemoteAgentsFollow.h"
#include "agents/store/SharedAgentSessions.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "automations/AutomationsStore.h"
#include "automations/runner/DeviceTicketFacts.h"
#include "automations/runner/SharedDeviceWork.h"
#include "app/IncomingLinks.h"
#include "app/ReviewOpening.h"
#include "connections/ConnectionsStore.h"
#include "connections/PullRequestsStore.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"
#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "notifications/AgentNotices.h"
#include "notifications/Notifications.h"
#include "review/ReadingSync.h"
#include "review/ReviewSession.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketText.h"
#include "tickets/tools/SlackStore.h"
#include "tickets/tools/TicketTools.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"
#include "ui/KitStyle.h"
#include "ui/SystemColorScheme.h"
#include "ui/ThemeChoice.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QPointer>
#include <QSysInfo>

#include <optional>
#include <utility>

namespace {

// A target that is neither a ticket nor an agent has no page, and the caller then leaves the
// selection as it is.
std::optional<SidebarItem> pageOf(const NoticeTarget &target)
{
    if (const NoticeTarget::Ticket *ticket = target.ticket())
        return SidebarItem{SidebarItem::Ticket{ticket->connection, ticket->key}};
    if (const QUuid *agent = target.agent())
        return SidebarItem{SidebarItem::Agent{*agent}};
    return std::nullopt;
}

// The way back from pageOf: the page on screen becomes the target whose notices concern it. No
// selection, or a page of another kind, gives nothing.
std::optional<NoticeTarget> noticeTargetOf(const std::optional<SidebarItem> &page)
{
    if (!page)
        return std::nullopt;
    if (const auto *ticket = page->as<SidebarItem::Ticket>())
        return NoticeTarget::ticket(ticket->connection, ticket->key);
    if (const auto *agent = page->as<SidebarItem::Agent>())
        return NoticeTarget::agent(agent->id);
    return std::nullopt;
}

// Pull-request reviews open with the source that the pull-requests store reads, and a review the user
// cannot read yet asks for the link of their account.
class ConnectionReviews final : public CodeHostReviews
{
public:
    // Holds the store by reference, so it must be destroyed before the store; m_codeHostReviews is
    // declared after m_connections for that reason.
    explicit ConnectionReviews(ConnectionsStore &store)
        : m_store(store)
    {
    }

    QCoro::Task<std::expected<Review, ServerError>> reviewSource(mirelo::v1::Review message) override
    {
        return m_store.pullRequestsStore().reviewSource(std::move(message));
    }
    std::optional<mirelo::v1::Provider> unlinkedProvider() const override { return m_store.unlinkedProvider(); }
    void promptLink(mirelo::v1::Provider provider) override { m_store.promptLink(provider); }
    bool hasOpenFlow() const override { return m_store.flow().has_value(); }

private:
    ConnectionsStore &m_store;
};

// How the user's other devices name this computer.
QString computerName()
{
    // The host name can be empty, and the other devices would then have no name to show.
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("This computer") : host;
}

// The agents store reads the user's agent settings, and the ticket tabs restore the tabs of the
// last run, from the user's settings.
AgentsStore::Setup agentsSetup(UserDefaults &defaults, AccountStore *account, std::optional<QString> shell)
{
    AgentsStore::Setup setup;
    setup.defaults = &defaults;
    // Without a replacement the field is not touched, so the default that Setup carries stays in
    // force.
    if (shell)
        setup.shell = std::move(*shell);
    setup.api = ReviewAPI(account);
    return setup;
}

TicketTabs::Setup tabsSetup(UserDefaults &defaults)
{
    TicketTabs::Setup setup;
    setup.defaults = &defaults;
    return setup;
}

// The ticket workflow keeps the user's saved chains in the user's settings.
TicketWorkflow::Setup workflowSetup(UserDefaults &defaults)
{
    TicketWorkflow::Setup setup;
    setup.defaults = &defaults;
    return setup;
}

// What a preparation runs with: the agents found now, and the activity classifier while signed in.
TicketWorkflow::PreparationEnvironment preparationEnvironment(AgentsStore &agents, AccountStore &account)
{
    // The body runs at each call, not when the closure is made, so agents found later and a
    // sign-in or sign-out since startup are taken into account. Signed out, `api` is empty. The
    // closure keeps bare pointers: whoever holds it must be destroyed before both stores, as the
    // workflow and the ticket tools are.
    return [agents = &agents, account = &account] {
        return WorktreePreparations::Environment{
            .installed = agents->installed(),
            .shell = agents->shell(),
            .api = account->account() ? std::optional<ReviewAPI>(ReviewAPI(account)) : std::nullopt,
        };
    };
}

// The agent tools reach the stores they read and change; the agents store is theirs to outlive.
TicketTools::Stores ticketToolStores(WorkStore &work, AppStore &store, SlackStore &slack, VaultStore &vaults,
                                     ConnectionsStore &connections, WorktreePreparations &preparations,
                                     AgentsStore &agents, TicketWorkflow &workflow, AccountStore &account,
                                     UserDefaults &defaults)
{
    // Vaults and knowledge connections are passed as functions rather than lists, so the tools see
    // those present at the time of a call.
    return TicketTools::Stores{
        .work = work,
        .account = account,
        .defaults = defaults,
        .store = store,
        .slack = slack,
        .preparations = preparations,
        .workflow = &workflow,
        .preparationEnvironment = preparationEnvironment(agents, account),
        .vaults = [&vaults] { return vaults.vaults(); },
        .listings = &vaults.listings(),
        .knowledgeConnections = [&connections] { return connections.knowledgeConnections(); },
        .ticketText = &TicketWorktrees::ticketText,
    };
}

} // namespace

// Members are initialized in the order the header declares them, whatever the order written here,
// so a new store needs its place in both. `shell` is moved into the agents store, which is why the
// remote sessions ask that store for it instead of reading the parameter again. Objects that also
// take `this` as parent are deleted by their unique_ptr first; a QObject leaves its parent's list
// when destroyed, so the base class does not delete it a second time.
MireloApp::MireloApp(ServerURLs servers, SecretStore &secrets, UserDefaults &defaults, QDBusConnection bus,
                     UpdateSettings updateSettings, QObject *parent, std::optional<QString> shell,
                     std::optional<QString> ssh)
    : QObject(parent)
    , m_delegate(this)
    , m_updates(std::make_unique<Updates>(std::move(updateSettings), this))
    , m_notifications(std::make_unique<Notifications>(&defaults, bus, this))
    , m_theme(std::make_unique<ThemeChoice>(&defaults, this))
    , m_account(std::make_unique<AccountStore>(std::move(servers), secrets, defaults, this))
    , m_store(std::make_unique<AppStore>(*m_account, defaults, this))
    , m_agents(std::make_unique<AgentsStore>(agentsSetup(defaults, m_account.get(), std::move(shell)), this))
    , m_remoteAgents(std::make_unique<RemoteAgentSessions>(m_agents->shell(), ssh.value_or(RemoteAgentSession::Setup{}.ssh),
                                                          this))
    , m_tabs(std::make_unique<TicketTabs>(tabsSetup(defaults), *m_agents, this))
    , m_workflow(std::make_unique<TicketWorkflow>(workflowSetup(defaults), *m_tabs, this))
    , m_sharedSessions(std::make_unique<SharedAgentSessions>(*m_agents, *m_tabs))
    , m_deviceRelay(std::make_unique<DeviceRelay>(*m_account, *m_sharedSessions, defaults, computerName(), this))
    , m_connections(std::make_unique<ConnectionsStore>(*m_account, this))
    , m_codeHostReviews(std::make_unique<ConnectionReviews>(*m_connections))
    , m_workPins(std::make_unique<WorkPinsStore>(*m_account, defaults, this))
    , m_work(std::make_unique<WorkStore>(*m_account, *m_connections, defaults, this))
    , m_automations(std::make_unique<AutomationsStore>(defaults, this))
    , m_slack(std::make_unique<SlackStore>(*m_account, *m_connections, this))
    , m_vaults(std::make_unique<VaultStore>(defaults, this))
    , m_knowledgePins(std::make_unique<KnowledgePinsStore>(*m_account, defaults, this))
    , m_worktreeSetups(std::make_unique<WorktreeSetupStore>(&defaults, this))
    , m_preparations(std::make_unique<WorktreePreparations>(defaults, *m_worktreeSetups, this))
    , m_ticketTools(std::make_unique<TicketTools>(
          ticketToolStores(*m_work, *m_store, *m_slack, *m_vaults, *m_connections, *m_preparations, *m_agents, *m_workflow,
                           *m_account, defaults), this))
{
    m_store->reviewStore().setCodeHosts(m_codeHostReviews.get());
    followRemoteAgents(*m_agents, *m_remoteAgents);
    // Preparations are made after the workflow, so they cannot be constructor arguments of it and
    // are handed over here. The same holds for the setups, and for the device work and ticket
    // facts below, which need the automations store.
    m_workflow->setPreparations(m_preparations.get(), preparationEnvironment(*m_agents, *m_account));
    m_workflow->setWorktreeSetups(m_worktreeSetups.get());
    m_deviceRelay->setWork(std::make_unique<SharedDeviceWork>(*m_automations, *m_workflow));
    m_sharedSessions->setTicketFacts(DeviceTicketFacts::of(*m_workPins, *m_automations, *m_workflow));
    // The ticket tools are the last member and so the first destroyed, while the tabs still hold
    // this closure. The QPointer is null by then, and a session that asks gets an empty list.
    m_tabs->setTicketTools([tools = QPointer<TicketTools>(m_ticketTools.get())](TicketSession *session) {
        return tools ? tools->tools(session) : QList<MireloMCPServer::Tool>{};
    });
    // A store of a later area joins here, after the ones it builds on.
    m_notifications->isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // The notifications are made before the application store and outlive it, hence the guarded
    // pointer. A missing store counts as no page shown.
    m_notifications->shown = [store = QPointer<AppStore>(m_store.get())] {
        return store ? noticeTargetOf(store->selectionStore().selection()) : std::nullopt;
    };
    // The page is selected before the window is asked to the front, so it comes up on the right
    // page. A target without a page still brings the window forward.
    connect(m_notifications.get(), &Notifications::openRequested, this, [this](const NoticeTarget &target) {
        if (const std::optional<SidebarItem> page = pageOf(target))
            m_store->selectionStore().setSelection(*page);
        Q_EMIT activationRequested();
    });
    followAgentNotices();
    // The end of a connect flow brings the window in front of the browser that showed the provider's page.
    connect(m_connections.get(), &ConnectionsStore::activationRequested, this, &MireloApp::activationRequested);

    // A child of the theme, so it lives exactly as long as the object it reports to, and the bare
    // pointers in the closure below stay valid whenever it runs.
    auto *desktopScheme = new SystemColorScheme(bus, m_theme.get());
    // The present scheme is applied by hand, since the connection that follows delivers only
    // changes signalled after it is made.
    m_theme->setSystemScheme(desktopScheme->scheme());
    connect(desktopScheme, &SystemColorScheme::changed, m_theme.get(),
            [theme = m_theme.get(), desktopScheme] { theme->setSystemScheme(desktopScheme->scheme()); });
    ThemeChoice::install(m_theme.get());
    followAppearance();
}

MireloApp::~MireloApp()
{
    // The application store outlives the lender, which goes first.
    m_store->reviewStore().setCodeHosts(nullptr);
    // The shared choice is cleared only if it is still this object's own; one installed later by
    // another instance is left in place.
    if (&ThemeChoice::shared() == m_theme.get())
        ThemeChoice::install(nullptr);
}

void MireloApp::followAppearance()
{
    installKitLook();
}

void MireloApp::routeLinks(IncomingLinks &links)
{
    // The sign-in flow is looked up for each link instead of being captured, so the link reaches
    // the flow the store has at that time.
    links.setHandler(IncomingLinks::Destination::account, m_account.get(),
                     [account = m_account.get()](const QUrl &link) { account->signInFlow().handleURL(link); });
    links.setHandler(IncomingLinks::Destination::connections, m_connections.get(),
                     [connections = m_connections.get()](const QUrl &link) { connections->handleURL(link); });
}

void MireloApp::windowAppeared()
{
    // Until this call the delegate has no step, and a quit requested earlier ends the application
    // at once. The delegate is a member of this object, so the closure it keeps cannot outlast
    // `this`.
    m_delegate.setBeforeQuit([this](CancellationToken cancellation) { return quitStep(std::move(cancellation)); });
    m_deviceRelay->start();
}

void MireloApp::followAgentNotices()
{
    // Only a notice of the waiting kind carries a request; any other gives nothing. Both
    // connections below copy this closure, since they run after this method has returned.
    const auto requestOf = [](const AgentConversation::Notice &notice) -> std::optional<AgentConversation::Request> {
        if (const auto *waiting = std::get_if<AgentConversation::Waiting>(&notice))
            return waiting->request;
        return std::nullopt;
    };
    connect(m_agents.get(), &AgentsStore::sessionNoticed, this,
            [this, requestOf](AgentSession *session, const AgentConversation::Notice &notice) {
                // The folder is held as encoded file-name bytes, which decodeName turns into text
                // for the notice.
                const AgentNotices::AgentSession about{session->id(), session->kind(), QFile::decodeName(session->folder())};
                AgentNotices::announceAgentNotice(m_notifications.get(), about, session->conversation(), requestOf(notice));
            });
    connect(m_tabs.get(), &TicketTabs::ticketSessionNoticed, this,
            [this, requestOf](TicketSession *session, const AgentConversation::Notice &notice) {
                // A tab on a remote agent is announced under that remote's own name, a local one
                // under the display name of its kind.
                const AgentNotices::TicketSession about{
                    .connection = session->ref().connection,
                    .key = session->ref().key,
                    .title = m_tabs->ticketSessionTitle(session),
                    .agentName = session->remote() ? session->remote()->name : agentKindDisplayName(session->kind()),
                    // Chains come with the ticket pages; until then no tab belongs to a running one.
                    .chainRunning = false,
                };
                AgentNotices::announceTicketNotice(m_notifications.get(), about, session->conversation(), requestOf(notice));
            });
    // The title joins the ticket's key and the step: for the key ABC-12 it reads "ABC-12 · Commit
    // & Push".
    connect(m_workflow.get(), &TicketWorkflow::pushPlanWaiting, this, [this](const TicketRef &ticket) {
        m_notifications->post(NoticeKind::waiting, NoticeTarget::ticket(ticket.connection, ticket.key),
                              ticket.key + QStringLiteral(" \u00B7 Commit & Push"),
                              QStringLiteral("Confirm the branches before Mirelo pushes."));
    });
    connect(&m_workflow->pullRequests(), &TicketPullRequests::checksEnded, this,
            [this](const TicketRef &ticket, const TicketPullRequests::Notice &notice) {
                m_notifications->post(NoticeKind::checksEnded, NoticeTarget::ticket(ticket.connection, ticket.key),
                                      notice.title, notice.body);
            });
}

QCoro::Task<> MireloApp::quitStep(CancellationToken cancellation)
{
    // This object may be destroyed during any wait below. All members are therefore read before
    // the first co_await, and after it only the guard, the token and locals are used; keep to that
    // when adding a step.
    const OwnerGuard guard(this);
    // The agents' tabs and messages are saved and every agent told to stop at once; their ends
    // are awaited beside the reviews' flushes, so that neither waits for the other.
    QCoro::Task<> work = m_workflow->shutdown();
    // The shutdowns start from the top down: the workflow was built over the tabs, and the tabs
    // over the agents. Each task begins running when it is called, not when it is awaited at the
    // end.
    QCoro::Task<> tabs = m_tabs->shutdown();
    QCoro::Task<> agents = m_agents->shutdown();
    // The list as it is now: a review opened or closed meanwhile is not this quit's concern.
    QList<QPointer<ReviewSession>> open;
    // Guarded copies are taken because the store's list may change during a flush, which would
    // upset a loop over the list itself.
    for (ReviewSession *session : m_store->reviewStore().sessions())
        open.append(session);
    for (const QPointer<ReviewSession> &session : open) {
        // The token is looked at between flushes, not during one. With three reviews open and the
        // limit reached during the second flush, the third is skipped and the waits after the loop
        // are passed over as well.
        if (cancellation.isCancelled() || !guard)
            co_return;
        // A review closed during an earlier flush has become null here, and one without a reading
        // sync has nothing to send. The flushes run one after another, so a slow one uses up time
        // the later ones need.
        if (session && session->reading().sync())
            co_await session->reading().sync()->flush();
    }
    // All three have been running since they were started above, so these waits last about as long
    // as the slowest still needs, not the sum, and their order does not change that.
    co_await std::move(agents);
    co_await std::move(tabs);
    co_await std::move(work);
}

#include "moc_MireloApp.cpp"
