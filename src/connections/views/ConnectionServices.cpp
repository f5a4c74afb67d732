/*
 * Adapts the connections store to the services and the page registry that a window works with.
 * withConnections() hands the window a refresh closure and a code-host adapter, and
 * registerConnectionPages() adds a factory that builds the connections page on request. The
 * refresh closure and the factory may be called after the store has ended, so they hold it through
 * QPointer and then do nothing or give no page. Control goes from the window into the store, and
 * changes come back as the adapter's connectionsChanged signal.
 */
#include "connections/views/ConnectionServices.h"

#include "connections/ConnectionsStore.h"
#include "connections/views/ConnectionsView.h"
#include "members/MembersStore.h"
#include "navigation/pages/PageRegistry.h"
#include "shell/AppNavigation.h"
#include "work/WorkPins.h"

#include <QPointer>

namespace {

class StoreCodeHostAccounts final : public CodeHostAccounts
{
public:
    StoreCodeHostAccounts(ConnectionsStore &store, AppNavigation &navigation)
        : CodeHostAccounts(&store)
        , m_store(store)
        , m_navigation(&navigation)
    {
        connect(&store, &ConnectionsStore::connectionsChanged, this, &CodeHostAccounts::connectionsChanged);
    }

    std::optional<mirelo::v1::Connection> connection(mirelo::v1::Provider provider) const override
    {
        return m_store.connection(provider);
    }

    QCoro::Task<> link(mirelo::v1::Provider provider, QString connectionID) override
    {
        // The wait for the store can outlast this object. The guard lives in the coroutine's
        // frame, so it can still be read afterwards, and neither m_store nor m_navigation is
        // touched again before it has been checked.
        const QPointer<StoreCodeHostAccounts> self(this);
        auto linking = m_store.link(provider, connectionID);
        co_await std::move(linking);
        // The window has no banner of the store's own: a start that failed says so in its alert.
        if (!self || !m_navigation)
            co_return;
        if (const std::optional<ConnectionsStore::Message> &message = m_store.message(); message && message->isError)
            m_navigation->setErrorMessage(message->text);
    }

private:
    ConnectionsStore &m_store;
    // The window's navigation ends before the store it reads.
    QPointer<AppNavigation> m_navigation;
};

// By value: the refresh outlives the closure that starts it.
QCoro::Task<> refreshConnectionsOf(QPointer<ConnectionsStore> store)
{
    if (store)
        co_await store->refresh();
}

} // namespace

WindowServices withConnections(ConnectionsStore &store, AppNavigation &navigation, WindowServices services)
{
    const QPointer<ConnectionsStore> alive(&store);
    services.refreshConnections = [alive] { return refreshConnectionsOf(alive); };
    services.codeHosts = new StoreCodeHostAccounts(store, navigation);
    services.connections = &store;
    return services;
}

void registerConnectionPages(PageRegistry &pages, ConnectionsStore &store, WorkPinsStore *pins, MembersStore *members)
{
    pages.add(PageKind::connections, [connections = QPointer(&store), pins = QPointer(pins), members = QPointer(members)](
                                         const PageRoute &, const PageContext &context) -> QWidget * {
        if (!connections)
            return nullptr;
        auto *page = new ConnectionsView(context.account, *connections, context.store, pins, members);
        // Both the section builder and the widget it returns may be missing; the page then stays
        // without a knowledge base section.
        if (QWidget *knowledge = context.section ? context.section(PageSection::connectionsKnowledge) : nullptr)
            page->setKnowledgeBase(knowledge, [select = context.select] {
                if (select)
                    select(SidebarItem{SidebarItem::AddKnowledge{}});
            });
        return page;
    });
}
