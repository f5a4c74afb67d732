#include "connections/views/ConnectionServices.h"

#include "connections/ConnectionsStore.h"
#include "navigation/AppNavigation.h"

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

    QCoro::Task<> link(mirelo::v1::Provider, QString) override
    {
        if (m_navigation)
            m_navigation->setErrorMessage(QString::fromLatin1(linkingUnavailableText));
        co_return;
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
