/*
 * Registers two page factories, one for repository access and one for the members page, each of
 * which builds its view when the registry asks for the page. The stores are held through guarded
 * pointers, and a factory returns null once the members store is gone. The pages don't know the
 * window's navigation: their signals are turned here into sidebar selections through the context.
 */
#include "members/views/MembersPages.h"

#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersStore.h"
#include "members/views/AccessView.h"
#include "members/views/MembersView.h"
#include "navigation/pages/PageRegistry.h"

#include <QPointer>

void registerMembersPages(PageRegistry &pages, MembersStore &members, ConnectionsStore *connections)
{
    const QPointer<MembersStore> store(&members);
    const QPointer<ConnectionsStore> connectionsAlive(connections);
    // The page for adding repositories, as the window builds it, stands in for an access page with nothing
    // to list; the areas that build it register first.
    const PageRegistry::Page *adding = pages.find(PageKind::addRepositories);
    // The build function is copied out, so the access factory doesn't depend on the registry's
    // entry later. With no such page the copy is empty and setAddRepositories() is not called.
    PageRegistry::Factory addRepositories = adding ? adding->build : PageRegistry::Factory();
    pages.add(PageKind::access, [store, connectionsAlive, addRepositories](const PageRoute &, const PageContext &context) -> QWidget * {
        if (!store)
            return nullptr;
        auto *access = new AccessView(*store, connectionsAlive.data(), context.store);
        if (addRepositories)
            access->setAddRepositories([addRepositories, context] {
                return addRepositories(PageRoute{PageKind::addRepositories, {}, SidebarItem{SidebarItem::AddRepositories{}}, {}, false, {}}, context);
            });
        QObject::connect(access, &AccessView::connectionsRequested, access,
                         [select = context.select] { select(SidebarItem{SidebarItem::Connections{}}); });
        return access;
    });
    pages.add(PageKind::members, [store, connectionsAlive](const PageRoute &, const PageContext &context) -> QWidget * {
        if (!store)
            return nullptr;
        auto *page = new MembersView(*store, connectionsAlive.data());
        QObject::connect(page, &MembersView::accessRequested, page,
                         [app = QPointer<AppStore>(context.store), select = context.select](const std::optional<QString> &userId) {
                             // The member is stored before the sidebar switches, so the choice is
                             // in place when the access page is selected.
                             if (app)
                                 app->selectionStore().setAccessMember(userId);
                             select(SidebarItem{SidebarItem::Access{}});
                         });
        return page;
    });
}
