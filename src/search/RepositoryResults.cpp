/*
 * Turns local folders and then tracked repositories into search results, in one vector that keeps
 * the order of both stores. Folders are checked on disk on each call, so building the list touches
 * the file system. Opening a result only selects its sidebar item through selecting().
 */
#include "search/RepositoryResults.h"

#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "search/ResultTexts.h"

#include <QDir>
#include <QFileInfo>

namespace v1 = mirelo::v1;

std::vector<SearchResult> repositoryResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    for (const LocalFolder &folder : stores.app.folderStore().folders()) {
        // The raw path serves the id and the check on disk; the shown form is for display only.
        const QString path = folder.path();
        const QString shown = PathText::shown(path);
        // A folder that went away stays listed; the check is made each time the list is built.
        const bool exists = PathBytes::exists(PathText::encoded(path));
        // The detail is the parent folder. cleanPath has to come first:
        // QFileInfo("/srv/code/app/").path() is "/srv/code/app", but without the trailing slash it
        // is "/srv/code".
        results.push_back({
            .id = QStringLiteral("folder:") + path,
            .mark = {SearchResult::Mark::Symbol{QStringLiteral("folder")}},
            .title = ResultTexts::lastComponent(shown),
            .detail = Paths::abbreviatedPath(QFileInfo(QDir::cleanPath(shown)).path()),
            .chip = std::nullopt,
            .hint = exists ? QStringLiteral("This computer") : QStringLiteral("Missing"),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Folder{folder.url}}),
        });
    }
    for (const v1::TrackedRepository &tracked : stores.connections.tracked()) {
        const v1::Repository &repository = tracked.repository();
        const QString id = QString::fromStdString(repository.id());
        // The provider's number keeps equal ids of two hosts apart: number 2 with id "77" gives
        // "repository:2:77". The id is filled in last, so a percent sign in it is not taken for a
        // placeholder.
        results.push_back({
            .id = QStringLiteral("repository:%1:%2").arg(int(repository.provider())).arg(id),
            .mark = {SearchResult::Mark::Provider{repository.provider()}},
            .title = QString::fromStdString(repository.full_name()),
            .detail = {},
            .chip = std::nullopt,
            .hint = ConnectionLabels::provider(repository.provider()),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Repository{{repository.provider(), id}}}),
        });
    }
    return results;
}
