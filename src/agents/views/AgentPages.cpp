/*
 * Registers one builder function for each of four page kinds; the registry is handed the route and
 * the page context when a builder runs, and gets back a new widget, or null when a store or the
 * route's id or kind that the page needs is absent. The builders run after registration has
 * returned, so they capture guarded pointers to the stores and test them before use. Pages do not
 * navigate themselves: their signals are turned into a `SidebarItem` here and passed to the
 * context's `select`.
 */
#include "agents/views/AgentPages.h"

#include "agents/sessions/RemoteAgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/views/AgentSettingsPage.h"
#include "agents/views/AgentView.h"
#include "agents/views/ConnectRemoteAgentSheet.h"
#include "agents/views/LocalAgentView.h"
#include "agents/views/RemoteAgentView.h"
#include "app/AppStore.h"
#include "core/PathText.h"
#include "navigation/pages/PageRegistry.h"

#include <QPointer>

namespace {

// Where a local session may start: the workspace's folders, read when asked, and the selected one.
LocalAgentView::Places placesOf(AppStore *store)
{
    LocalAgentView::Places places;
    if (!store)
        return places;
    // The lambda below is kept with the page and may be called later, so it holds the store
    // through a guarded pointer: once the store is gone it returns an empty list.
    const QPointer<AppStore> folders(store);
    places.workspaceFolders = [folders] {
        QList<QByteArray> paths;
        if (folders) {
            for (const LocalFolder &folder : folders->folderStore().folders())
                paths.append(PathText::encoded(folder.path()));
        }
        return paths;
    };
    // Unlike the folder list, the selection is read once, here; a later change of selection does
    // not reach these places.
    if (const std::optional<LocalFolder> selected = store->folderStore().selectedFolder())
        places.selectedFolder = PathText::encoded(selected->path());
    return places;
}

// The sheet opens over the window rather than the page: a connection that succeeds selects the remote
// agent, which replaces the page.
void connectRemoteAgent(AgentsStore &agents, const PageContext &context)
{
    auto *sheet = new ConnectRemoteAgentSheet(agents, context.window);
    // The window is the sheet's parent, so without this a closed sheet would stay in memory as
    // long as the window does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // `select` is copied because the connection comes after this function has returned. With the
    // sheet as context object, the link ends with the sheet.
    QObject::connect(sheet, &ConnectRemoteAgentSheet::connected, sheet,
                     [select = context.select](const QUuid &id) { select(SidebarItem{SidebarItem::RemoteAgent{id}}); });
    sheet->open();
}

} // namespace

void registerAgentPages(PageRegistry &pages, AgentsStore *agentsStore, RemoteAgentSessions *remoteAgents)
{
    const QPointer<AgentsStore> agents(agentsStore);
    const QPointer<RemoteAgentSessions> remotes(remoteAgents);
    pages.add(PageKind::agent, [agents](const PageRoute &route, const PageContext &) -> QWidget * {
        // The order of the tests matters: a null store or a route without an id ends the
        // expression before either is dereferenced. An id for which the lookup gives null builds
        // no page.
        AgentSession *session = agents && route.key.id ? agents->sessionWithID(*route.key.id) : nullptr;
        return session ? new AgentView(*agents, *session) : nullptr;
    });
    pages.add(PageKind::localAgent, [agents](const PageRoute &route, const PageContext &context) -> QWidget * {
        if (!agents || !route.key.agentKind)
            return nullptr;
        auto *page = new LocalAgentView(*agents, *route.key.agentKind, placesOf(context.store));
        QObject::connect(page, &LocalAgentView::sessionRequested, page,
                         [select = context.select](const QUuid &id) { select(SidebarItem{SidebarItem::Agent{id}}); });
        return page;
    });
    pages.add(PageKind::remoteAgent, [agents, remotes](const PageRoute &route, const PageContext &) -> QWidget * {
        const RemoteAgent *agent = agents && route.key.id ? agents->remoteWithID(*route.key.id) : nullptr;
        if (!agent || !remotes)
            return nullptr;
        return new RemoteAgentView(*remotes, *agent);
    });
    pages.add(PageKind::agentSettings, [agents](const PageRoute &route, const PageContext &context) -> QWidget * {
        if (!agents)
            return nullptr;
        auto *page = new AgentSettingsPage(*agents, route.focusAdd);
        const auto select = context.select;
        QObject::connect(page, &AgentSettingsPage::startSessionRequested, page,
                         [select](AgentKind kind) { select(SidebarItem{SidebarItem::InstalledAgent{kind}}); });
        QObject::connect(page, &AgentSettingsPage::openRemoteRequested, page,
                         [select](const QUuid &id) { select(SidebarItem{SidebarItem::RemoteAgent{id}}); });
        QObject::connect(page, &AgentSettingsPage::sessionJoined, page,
                         [select](const QUuid &id) { select(SidebarItem{SidebarItem::Agent{id}}); });
        // The whole context is copied, as the sheet needs both its window and its `select`. The
        // store is tested again because the click comes long after the test above.
        QObject::connect(page, &AgentSettingsPage::connectRemoteRequested, page, [agents, context] {
            if (agents)
                connectRemoteAgent(*agents, context);
        });
        return page;
    });
}
