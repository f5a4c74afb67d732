/*
 * Flattens the files of the open reviews into rows. One overload walks the sessions and the other
 * lists a single review, so a review can also be searched by itself.
 */
#include "search/FileResults.h"

#include "app/AppStore.h"
#include "review/ReviewSession.h"
#include "review/model/ReviewModel.h"
#include "search/ResultTexts.h"

std::vector<SearchResult> fileResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    for (ReviewSession *session : stores.app.reviewStore().sessions()) {
        std::vector<SearchResult> files = fileResults(stores.navigation, *session);
        std::ranges::move(files, std::back_inserter(results));
    }
    return results;
}

std::vector<SearchResult> fileResults(AppNavigation &navigation, ReviewSession &session)
{
    std::vector<SearchResult> results;
    const Review &review = session.review();
    for (const FileChange &file : review.files) {
        const QString folder = file.folder();
        // A file without blocks has no first block, and opening its row then selects the path
        // alone.
        const std::optional<QString> firstBlock =
            file.blocks.isEmpty() ? std::nullopt : std::optional(file.blocks.first().id);
        // The session's id keeps the same path in two reviews apart. For the review "Fix", the
        // file "src/a.cpp" gets the detail "src · Fix", and a file at the root just "Fix".
        results.push_back({
            .id = QStringLiteral("file:") + ResultTexts::uuid(session.id()) + u':' + file.path,
            .mark = {SearchResult::Mark::Symbol{file.notAnalyzedReason ? QStringLiteral("doc")
                                                                         : QStringLiteral("doc.text")}},
            .title = ResultTexts::lastComponent(file.path),
            .detail = folder.isEmpty() ? review.title : folder + QStringLiteral(" · ") + review.title,
            .chip = std::nullopt,
            .hint = QStringLiteral("+%1 \u2212%2").arg(file.additions).arg(file.deletions),
            .keywords = file.path,
            .open =
                [show = selecting(navigation, SidebarItem{SidebarItem::Review{session.id()}}),
                 session = QPointer<ReviewSession>(&session), path = file.path, firstBlock] {
                    // The review's page is selected before the file in it. If the session has
                    // closed since, the file selection is skipped.
                    show();
                    if (session)
                        session->select(path, firstBlock);
                },
        });
    }
    return results;
}
