#include "knowledge/views/KnowledgeServices.h"

#include "knowledge/VaultStore.h"
#include "knowledge/views/AddKnowledgeView.h"
#include "knowledge/views/KnowledgeSection.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "knowledge/views/KnowledgeSourceView.h"
#include "navigation/PageRouter.h"

#include <QPointer>

namespace {

// By value: the refresh outlives the closure that starts it.
QCoro::Task<> refreshVaultsOf(QPointer<VaultStore> vaults)
{
    if (vaults)
        co_await vaults->refresh();
}

} // namespace

WindowServices withKnowledge(AccountStore &account, ConnectionsStore &connections, VaultStore &vaults,
                             KnowledgePinsStore &pins, AppNavigation &navigation, WindowServices services)
{
    const KnowledgeStores stores{navigation, account, connections, vaults, pins};
    new KnowledgePinsUpkeep(stores, &navigation);
    const QPointer<VaultStore> alive(&vaults);
    services.refreshVaults = [alive] { return refreshVaultsOf(alive); };
    services.knowledgeSection = [stores](AppNavigation &) -> QWidget * { return new KnowledgeSection(stores); };
    services.knowledgePage = [stores](const PageRoute &route) -> QWidget * {
        switch (route.kind) {
        case PageKind::knowledgeSettings:
            return new KnowledgeSettingsView(stores);
        case PageKind::addKnowledge:
            return new AddKnowledgeView(stores);
        case PageKind::knowledgeSource:
            if (const std::optional<KnowledgeSource> source = knowledgeSourceOf(route.item))
                return new KnowledgeSourceView(stores, *source, route.pageID);
            return nullptr;
        default:
            return nullptr;
        }
    };
    return services;
}
