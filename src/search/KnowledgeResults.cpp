/*
 * Builds one flat list of search results from three sources, appending to the same vector in turn.
 * The pins and the vaults come through pointers that may be null, in which case their group is
 * left out; the connections store is read on each call. Results carry an id with a prefix for
 * their kind, so ids from different groups cannot meet, and an open action made by selecting()
 * that holds the sidebar item to show. Nothing is ranked or filtered by the query here.
 */
#include "search/KnowledgeResults.h"

#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "core/Paths.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "search/ResultTexts.h"

#include <QDir>
#include <QJsonDocument>

namespace {

// Tells pins apart: the source's stored form, which closes itself, followed by the page.
QString pinKey(const KnowledgePin &pin)
{
    // Compact output adds no line breaks or indentation, so the key holds just the encoded values
    // and the page's id.
    return QString::fromUtf8(QJsonDocument(pin.source.encode()).toJson(QJsonDocument::Compact)) + pin.pageID;
}

} // namespace

std::vector<SearchResult> knowledgeResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    if (stores.knowledgePins) {
        for (const KnowledgePin &pin : stores.knowledgePins->pins()) {
            results.push_back({
                .id = QStringLiteral("page:") + pinKey(pin),
                .mark = {SearchResult::Mark::Symbol{QStringLiteral("doc.richtext")}},
                .title = pin.title,
                .detail = {},
                .chip = std::nullopt,
                .hint = QStringLiteral("Pinned"),
                .keywords = {},
                .open = selecting(stores.navigation,
                                  SidebarItem{SidebarItem::KnowledgePage{pin.source, pin.pageID, std::nullopt}}),
            });
        }
    }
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
    if (stores.vaults) {
        for (const KnowledgeVault &vault : stores.vaults->vaults()) {
            // The id keeps the path as the url gives it, while the detail shows a cleaned one. For
            // "/srv/docs/Notes/" the title is "Notes", since lastComponent drops the trailing
            // slash, and cleanPath gives "/srv/docs/Notes" to abbreviate.
            const QString path = vault.url.path();
            results.push_back({
                .id = QStringLiteral("vault:") + path,
                .mark = {SearchResult::Mark::Symbol{QStringLiteral("books.vertical")}},
                .title = ResultTexts::lastComponent(path),
                .detail = Paths::abbreviatedPath(QDir::cleanPath(path)),
                .chip = std::nullopt,
                .hint = QStringLiteral("Vault"),
                .keywords = {},
                .open = selecting(stores.navigation, SidebarItem{SidebarItem::KnowledgeVault{vault.url}}),
            });
        }
    }
    return results;
}
