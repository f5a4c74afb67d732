/*
 * Gathers the candidates of each scope from the stores and reports when they may have changed. A
 * store's signal leads to changed, upon which a listener asks results again; no list is kept here,
 * so the answer reflects the stores at that moment. The query matters to the tickets scope alone:
 * it is handed to the key lookup, whose finds come back through the same changed signal.
 */
#include "search/SearchSources.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "search/ActionResults.h"
#include "search/AgentResults.h"
#include "search/FileResults.h"
#include "search/KnowledgeResults.h"
#include "search/RepositoryResults.h"
#include "search/ReviewResults.h"
#include "search/TicketResults.h"
#include "ui/ThemeChoice.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

// m_lookup is built from m_stores, so m_stores has to stay declared before it in the class.
SearchSources::SearchSources(SearchStores stores, TicketKeyLookup::Sleep sleep, QObject *parent)
    : SearchCandidates(parent)
    , m_stores(std::move(stores))
    , m_lookup(m_stores.connections, m_stores.work, std::move(sleep))
{
    connect(&m_lookup, &TicketKeyLookup::lookingChanged, this, &SearchCandidates::lookingChanged);
    // changed goes out before found, so a directly connected listener can refresh its rows before
    // it hears of a find. A walk that finds nothing still emits changed, because it has replaced
    // the earlier find.
    connect(&m_lookup, &TicketKeyLookup::foundChanged, this, [this] {
        emit changed();
        if (!m_lookup.found().tickets.empty())
            emit found();
    });
    followStores();
}

void SearchSources::followStores()
{
    const auto candidatesChanged = [this] { emit changed(); };
    AppStore &app = m_stores.app;
    // The signals in one braced list must have the same type; one with another signature or from
    // another class needs a connect of its own.
    for (auto signal : {&ReviewStore::sessionsChanged, &ReviewStore::inProgressChanged, &ReviewStore::recentChanged})
        connect(&app.reviewStore(), signal, this, candidatesChanged);
    connect(&app.folderStore(), &FolderStore::workspaceFoldersChanged, this, candidatesChanged);
    connect(&m_stores.account, &AccountStore::stateChanged, this, candidatesChanged);
    connect(&m_stores.account.workspaces(), &AccountWorkspaces::listChanged, this, candidatesChanged);
    for (auto signal : {&ConnectionsStore::workChanged, &ConnectionsStore::trackedChanged,
                        &ConnectionsStore::knowledgeChanged})
        connect(&m_stores.connections, signal, this, candidatesChanged);
    for (auto signal : {&AgentsStore::sessionsChanged, &AgentsStore::activityChanged, &AgentsStore::remotesChanged,
                        &AgentsStore::discoveryChanged, &AgentsStore::settingsChanged})
        connect(&m_stores.agents, signal, this, candidatesChanged);
    connect(&m_stores.tabs, &TicketTabs::ticketSessionsChanged, this, candidatesChanged);
    for (auto signal : {&WorkStore::connectionIDChanged, &WorkStore::ticketsChanged})
        connect(&m_stores.work, signal, this, candidatesChanged);
    connect(&m_stores.pins, &WorkPinsStore::savedChanged, this, candidatesChanged);
    if (m_stores.knowledgePins)
        connect(m_stores.knowledgePins, &KnowledgePinsStore::savedChanged, this, candidatesChanged);
    if (m_stores.vaults)
        connect(m_stores.vaults, &VaultStore::vaultsChanged, this, candidatesChanged);
    // The panel, theme and appearance rows name what is in force.
    connect(&m_stores.defaults, &UserDefaults::changed, this, candidatesChanged);
    connect(&ThemeInUse::instance(), &ThemeInUse::changed, this, candidatesChanged);
}

std::vector<SearchResult> SearchSources::results(SearchScope scope) const
{
    switch (scope) {
    // "All" has no candidates of its own: searchRows puts it together from the other scopes.
    case SearchScope::all: return {};
    case SearchScope::tickets: return ticketResults(m_stores, m_query, m_lookup.found());
    case SearchScope::reviews: return reviewResults(m_stores);
    case SearchScope::files: return fileResults(m_stores);
    case SearchScope::repositories: return repositoryResults(m_stores);
    case SearchScope::agents: return agentResults(m_stores);
    case SearchScope::knowledge: return knowledgeResults(m_stores);
    case SearchScope::actions: return actionResults(m_stores);
    }
    return {};
}

void SearchSources::setQuery(const QString &query)
{
    // Stored before the lookup hears of it, so that results asked for by one of the lookup's
    // signals already see the new query.
    m_query = query;
    m_lookup.setQuery(query);
}

bool SearchSources::isLooking() const
{
    // True only while an answer from a connection is awaited, not during the quiet time before the
    // first request. A cancelled walk still counts until the answer it waits for has come.
    return !m_lookup.looking().isEmpty();
}

#include "moc_SearchSources.cpp"
