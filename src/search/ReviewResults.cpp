/*
 * Gathers reviews from three lists of the review store, then adds two fixed entries that are there
 * even when the lists are empty. A set of server ids runs through the loops: each adds what it
 * lists, and the later ones skip what is already in it, so the order of the loops decides which
 * form of a review wins. Open sessions lead to their sidebar page, while the others ask the store
 * to open the review when chosen.
 */
#include "search/ReviewResults.h"

#include "account/AccountStore.h"
#include "api/schema/ReviewLabels.h"
#include "app/AppStore.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "search/ResultTexts.h"

#include <QSet>

namespace v1 = mirelo::v1;

namespace {

SearchResult::Mark reviewSymbol(const char *name)
{
    return {SearchResult::Mark::Symbol{QString::fromLatin1(name)}};
}

// The server review with this id, opened when the user chooses it; the answer is the store's to show.
std::function<void()> openingReview(AppStore &app, QString id, std::optional<v1::Provider> provider)
{
    // The action may run long after the list was built, so it keeps its own id and a weak pointer
    // to the app; if the app is gone it does nothing.
    return [app = QPointer<AppStore>(&app), id = std::move(id), provider] {
        if (app)
            app->reviewStore().openReview(id, provider);
    };
}

const QString &exampleTitle()
{
    // The example review is built on the first call only, and its title is kept for later lists.
    static const QString title = exampleReview().title;
    return title;
}

} // namespace

QString analysisHint(const v1::Review &review)
{
    return review.has_latest_job() ? ReviewLabels::jobState(review.latest_job().state()) : QStringLiteral("Unknown");
}

std::vector<SearchResult> reviewResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    // The server's identities of the reviews listed so far.
    QSet<QString> listed;
    for (ReviewSession *session : stores.app.reviewStore().sessions()) {
        const Review &review = session->review();
        // Open sessions are listed without a check against the set. One without a remote id adds
        // nothing to it, so it cannot hide a server review.
        if (review.remoteID)
            listed.insert(*review.remoteID);
        results.push_back({
            .id = QStringLiteral("review:") + ResultTexts::uuid(session->id()),
            .mark = reviewSymbol("checkmark.square"),
            .title = review.title,
            .detail = ResultTexts::lastComponent(review.repository),
            .chip = std::nullopt,
            .hint = QStringLiteral("%1 of %2 read").arg(session->filesRead()).arg(session->filesToRead()),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Review{session->id()}}),
        });
    }
    for (const v1::Review &review : stores.app.reviewStore().inProgress()) {
        const QString id = QString::fromStdString(review.id());
        if (listed.contains(id))
            continue;
        // Recorded so that the recent reviews below skip it, and so that a repeated id in this
        // list shows once.
        listed.insert(id);
        results.push_back({
            .id = QStringLiteral("review:") + id,
            .mark = reviewSymbol("checkmark.square"),
            .title = QString::fromStdString(review.title()),
            .detail = ResultTexts::lastComponent(QString::fromStdString(review.repository())),
            .chip = std::nullopt,
            .hint = analysisHint(review),
            .keywords = {},
            .open = openingReview(stores.app, id, review.provider()),
        });
    }
    const Account *account = stores.account.account();
    // Without an account this is nullopt, and no recent review that names a workspace passes the
    // comparison below.
    const std::optional<QString> workspace = account ? account->workspaceID : std::nullopt;
    for (const RecentReview &recent : stores.app.reviewStore().recent()) {
        if (recent.workspaceID != workspace || listed.contains(recent.id))
            continue;
        listed.insert(recent.id);
        // No provider is handed on here, unlike for the reviews in progress.
        results.push_back({
            .id = QStringLiteral("review:") + recent.id,
            .mark = reviewSymbol("clock"),
            .title = recent.title,
            .detail = {},
            .chip = std::nullopt,
            .hint = QStringLiteral("Recent"),
            .keywords = {},
            .open = openingReview(stores.app, recent.id, std::nullopt),
        });
    }
    results.push_back({
        .id = QStringLiteral("review:all"),
        .mark = reviewSymbol("list.bullet"),
        .title = QStringLiteral("All reviews"),
        .detail = account ? account->workspaceName.value_or(QString()) : QString(),
        .chip = std::nullopt,
        .hint = {},
        .keywords = {},
        .open = selecting(stores.navigation, SidebarItem{SidebarItem::AllReviews{}}),
    });
    results.push_back({
        .id = QStringLiteral("review:example"),
        .mark = reviewSymbol("doc.text.magnifyingglass"),
        .title = QStringLiteral("Example review"),
        .detail = exampleTitle(),
        .chip = std::nullopt,
        .hint = {},
        .keywords = {},
        .open = [app = QPointer<AppStore>(&stores.app)] {
            if (app)
                app->reviewStore().openExample();
        },
    });
    return results;
}
