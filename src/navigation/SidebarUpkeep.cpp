#include "navigation/SidebarUpkeep.h"

#include "account/AccountStore.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "shell/SidebarArea.h"

namespace {

std::optional<Account> accountKey(const AccountStore &account)
{
    if (const Account *signedIn = account.account())
        return *signedIn;
    return std::nullopt;
}

void run(const WindowServices::Step &step)
{
    if (step)
        step();
}

} // namespace

SidebarUpkeep::SidebarUpkeep(AccountStore &account, AppNavigation &navigation, LayoutSettings &layout,
                             const WindowServices &services, Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_navigation(navigation)
    , m_layout(layout)
    , m_services(services)
    , m_sleep(std::move(sleep))
    , m_accountKey(accountKey(account))
    , m_workspaceKey(m_accountKey ? m_accountKey->workspaceID : std::nullopt)
{
    run(m_services.discoverAgents);
    run(m_services.refreshVaults);
    run(m_services.refreshConnections);
    restartInProgressLoop();
    connect(&m_account, &AccountStore::stateChanged, this, &SidebarUpkeep::followAccount);
    connect(&m_navigation, &AppNavigation::selectionChanged, this, &SidebarUpkeep::followSelection);
    // Only a successful read says which connections are gone: a list left empty by a failure, or not yet
    // read, would drop every pin.
    if (ConnectionsStore *connections = m_services.connections) {
        connect(connections, &ConnectionsStore::workListRead, this, &SidebarUpkeep::followWorkList);
        if (const std::optional<QString> &read = connections->workWorkspace(); read && !connections->workError())
            followWorkList(*read);
    }
}

SidebarUpkeep::~SidebarUpkeep()
{
    m_loop.cancel();
}

void SidebarUpkeep::followAccount()
{
    const std::optional<Account> key = accountKey(m_account);
    if (key == m_accountKey)
        return;
    m_accountKey = key;
    // Signed out, the content this upkeep serves is leaving the screen: it does nothing more, even when
    // someone signs in again before it is gone, since that brings content and an upkeep of its own.
    if (!key) {
        m_loop.cancel();
        disconnect(&m_account, nullptr, this, nullptr);
        disconnect(&m_navigation, nullptr, this, nullptr);
        if (ConnectionsStore *connections = m_services.connections)
            disconnect(connections, nullptr, this, nullptr);
        return;
    }
    run(m_services.refreshConnections);
    const std::optional<QString> workspace = key->workspaceID;
    if (workspace != m_workspaceKey) {
        m_workspaceKey = workspace;
        restartInProgressLoop();
    }
}

void SidebarUpkeep::restartInProgressLoop()
{
    m_loop.cancel();
    m_loop = CancellationToken();
    inProgressLoop(m_loop);
}

QCoro::Task<> SidebarUpkeep::inProgressLoop(CancellationToken cancel)
{
    // Everything the loop needs is copied: the upkeep may go while a reload or a sleep runs.
    const WindowServices::Step load = m_services.loadInProgress;
    const Sleep sleep = m_sleep;
    if (!load)
        co_return;
    while (!cancel.isCancelled()) {
        auto loading = load();
        co_await std::move(loading);
        if (cancel.isCancelled())
            break;
        auto sleeping = sleep(inProgressInterval, cancel);
        co_await std::move(sleeping);
    }
}

void SidebarUpkeep::followSelection()
{
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    if (!selection)
        return;
    const std::optional<SidebarArea> target = areaOf(*selection);
    // "In progress" keeps its place whatever page is opened from it.
    if (!target || m_layout.area() == SidebarArea::now)
        return;
    m_layout.setArea(*target);
}

void SidebarUpkeep::followWorkList(const QString &workspace)
{
    ConnectionsStore *connections = m_services.connections;
    if (!connections)
        return;
    if (WorkPinsStore *pins = m_services.workPins)
        pins->reconcile(connections->work(), workspace);
    // A list read for a workspace the account has left says nothing about the page on screen.
    if (!m_accountKey || m_accountKey->workspaceID != workspace)
        return;
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    if (!selection)
        return;
    std::optional<QString> connection;
    if (const auto *ticket = selection->as<SidebarItem::Ticket>())
        connection = ticket->connection;
    else if (const auto *settings = selection->as<SidebarItem::WorkSettings>())
        connection = settings->connectionID;
    else if (const auto *page = selection->as<SidebarItem::WorkConnection>())
        connection = page->id;
    // A pinned Linear issue keeps its page: it shows the stored pin, which needs no connection.
    if (!connection || connections->workConnection(*connection))
        return;
    m_navigation.setSelection(SidebarItem{SidebarItem::WorkConnections{}});
}

#include "moc_SidebarUpkeep.cpp"
