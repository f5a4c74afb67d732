/*
 * Ties the knowledge views to the window by filling two service slots and registering page
 * factories. The factories capture one KnowledgeStores bundle by value, but the bundle refers to
 * the caller's stores, which must therefore outlive any use of them. Nothing is built until the
 * window asks, except the pins upkeep.
 */
#include "knowledge/views/KnowledgeServices.h"

#include "knowledge/VaultStore.h"
#include "knowledge/views/AddKnowledgeView.h"
#include "knowledge/views/KnowledgeSection.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "knowledge/views/KnowledgeSourceView.h"
#include "navigation/pages/PageRegistry.h"
#include "navigation/pages/PageRoute.h"

#include <QPointer>

namespace {

// By value: the refresh outlives the closure that starts it.
QCoro::Task<> refreshVaultsOf(QPointer<VaultStore> vaults)
{
    // The store may have gone between the making of the closure and its call; the task then ends
    // without doing anything.
    if (vaults)
        co_await vaults->refresh();
}

} // namespace

WindowServices withKnowledge(AccountStore &account, ConnectionsStore &connections, VaultStore &vaults,
                             KnowledgePinsStore &pins, AppNavigation &navigation, PageRegistry &pages,
                             WindowServices services, MembersStore *members)
{
    const KnowledgeStores stores{navigation, account, connections, vaults, pins, members};
    // No pointer is kept because the navigation, as parent, deletes it.
    new KnowledgePinsUpkeep(stores, &navigation);
    const QPointer<VaultStore> alive(&vaults);
    services.refreshVaults = [alive] { return refreshVaultsOf(alive); };
    services.knowledgeSection = [stores](AppNavigation &) -> QWidget * { return new KnowledgeSection(stores); };
    pages.add(PageKind::knowledgeSettings,
              [stores](const PageRoute &, const PageContext &) -> QWidget * { return new KnowledgeSettingsView(stores); });
    pages.add(PageKind::addKnowledge,
              [stores](const PageRoute &, const PageContext &) -> QWidget * { return new AddKnowledgeView(stores); });
    pages.addSection(PageSection::connectionsKnowledge,
                     [stores](const PageContext &) -> QWidget * { return new KnowledgeConnectionsSection(stores); });
    pages.add(PageKind::knowledgeSource, [stores](const PageRoute &route, const PageContext &) -> QWidget * {
        // A route whose item belongs to no knowledge source gets no page, so the caller must
        // expect null.
        if (const std::optional<KnowledgeSource> source = knowledgeSourceOf(route.item))
            return new KnowledgeSourceView(stores, *source, route.pageID);
        return nullptr;
    });
    return services;
}
