/*
 * Fills the membersPage slot of the given services with a function that builds the members or
 * access page on demand, and returns the rest unchanged. The function may be called long after
 * this one has returned, so it holds the stores and the navigation through QPointers and checks
 * them. For other page kinds, or once the members store is gone, it yields null.
 */
#include "members/views/MemberServices.h"

#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "members/MembersStore.h"
#include "members/views/AccessView.h"
#include "members/views/MembersView.h"

#include <QPointer>

WindowServices withMembers(MembersStore &members, ConnectionsStore &connections, AppNavigation &navigation,
                           WindowServices services)
{
    const QPointer<MembersStore> store(&members);
    const QPointer<ConnectionsStore> connectionsAlive(&connections);
    const QPointer<AppNavigation> navigationAlive(&navigation);
    services.membersPage = [store, connectionsAlive, navigationAlive](PageKind kind) -> QWidget * {
        if (!store)
            return nullptr;
        if (kind == PageKind::access) {
            auto *access = new AccessView(*store, connectionsAlive.data(), navigationAlive ? navigationAlive->store() : nullptr);
            // The page is the connection's context, so the connection ends with it.
            QObject::connect(access, &AccessView::connectionsRequested, access, [navigationAlive] {
                if (navigationAlive)
                    navigationAlive->setSelection(SidebarItem{SidebarItem::Connections{}});
            });
            return access;
        }
        if (kind != PageKind::members)
            return nullptr;
        auto *page = new MembersView(*store, connectionsAlive.data());
        QObject::connect(page, &MembersView::accessRequested, page, [navigationAlive](const std::optional<QString> &userId) {
            if (!navigationAlive)
                return;
            if (AppStore *app = navigationAlive->store())
                app->setAccessMember(userId);
            // The member is stored before the selection moves, so the choice is in place when the
            // access page comes up.
            navigationAlive->setSelection(SidebarItem{SidebarItem::Access{}});
        });
        return page;
    };
    return services;
}
