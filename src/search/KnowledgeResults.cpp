#include "search/KnowledgeResults.h"

#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "search/ResultTexts.h"

std::vector<SearchResult> knowledgeResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    for (const mirelo::v1::Connection &connection : stores.connections.knowledgeConnections()) {
        const QString id = QString::fromStdString(connection.id());
        results.push_back({
            .id = QStringLiteral("knowledge:") + id,
            .mark = {SearchResult::Mark::Provider{connection.provider()}},
            .title = connectionTitle(connection),
            .detail = QStringLiteral("Knowledge base"),
            .chip = std::nullopt,
            .hint = {},
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::KnowledgeConnection{id}}),
        });
    }
    return results;
}
