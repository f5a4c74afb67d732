// The Reviews scope (open reviews, reviews in progress, recent reviews, all reviews, the example) and
// the Files scope (the changed files of every open review).
#include "SearchSourcesFixture.h"

#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "support/ReviewBuilder.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

namespace v1 = mirelo::v1;

// A null `job` leaves the message without a latest job, which is a case of its own: the row of
// progress-2 then has to read "Unknown". The repository ends in a slash, yet the rows must show
// "rebates", so the last part of the path is taken as if the slash were not there.
v1::Review serverReview(const char *id, const char *title, std::optional<v1::JobState> job)
{
    v1::Review review;
    review.set_id(id);
    review.set_title(title);
    review.set_repository("acme/rebates/");
    review.set_provider(v1::PROVIDER_GITLAB);
    review.mutable_summary()->set_analyzed_files(2);
    // The mutable accessor creates the submessage just by being called, so it must not run when
    // there is no job to set.
    if (job)
        review.mutable_latest_job()->set_state(*job);
    return review;
}

// Without a `remoteID` the review is a local one, and its row is identified by the session's UUID.
// Every review starts in workspace ws-1; a test that needs another one overwrites the field before
// opening.
Review openedReview(const char *title, const char *repository, std::optional<QString> remoteID,
                    QList<FileChange> files = {})
{
    Review review = makeReview(std::move(files));
    review.title = QString::fromLatin1(title);
    review.repository = QString::fromLatin1(repository);
    review.remoteID = std::move(remoteID);
    review.workspaceID = QStringLiteral("ws-1");
    return review;
}

} // namespace

class ReviewResults : public SearchSourcesFixture
{
protected:
    // Loads `reviews` into the store as reviews in progress. Call it before reading results, since
    // the rows come from what the store holds by then.
    void listInProgress(std::initializer_list<v1::Review> reviews)
    {
        v1::ListReviewsResponse listed;
        for (const v1::Review &review : reviews)
            *listed.add_reviews() = review;
        // The answer depends on the request: only a request with `reading_started` gets the
        // reviews, any other list stays empty, so they can't show up in a second group. The lambda
        // holds its own copy of the response because it can be called after this helper has
        // returned.
        server.handle(Rpc::ReviewService::ListReviews, [listed](const v1::ListReviewsRequest &request) {
            return FakeConnectServer::Reply<v1::ListReviewsResponse>(request.reading_started() ? listed
                                                                                              : v1::ListReviewsResponse());
        });
        runTask(app.reviewStore().loadInProgress());
    }

    // Opening a server review puts it at the front of the recent reviews, where it stays once closed.
    void openAndClose(const char *id, std::optional<QString> workspace)
    {
        Review review = openedReview(id, "acme/rebates", QString::fromLatin1(id));
        // Replaces the ws-1 that openedReview() sets; null makes a review of no workspace, which
        // is what counts while signed out.
        review.workspaceID = std::move(workspace);
        app.reviewStore().open(std::move(review), false);
        // A newly opened review is the first session, so this closes the one just opened and
        // leaves the others alone.
        app.reviewStore().close(app.reviewStore().sessions().first());
    }
};

// Two reviews overlap groups: open-1 is in progress and open and must appear as the open one, with
// its read count; progress-2 is in progress and recent and must appear as in progress. The groups
// come in the order open, in progress, recent, followed by the two fixed entries.
TEST_F(ReviewResults, AReviewTheServerKnowsIsListedOnceInTheFirstGroupThatHoldsIt)
{
    listInProgress({serverReview("open-1", "Open and in progress", v1::JOB_STATE_ANALYZING),
                    serverReview("progress-1", "In progress", v1::JOB_STATE_FAILED),
                    serverReview("progress-2", "In progress and recent", std::nullopt),
                    serverReview("progress-3", "Odd state", static_cast<v1::JobState>(42))});
    openAndClose("recent-3", std::nullopt);
    openAndClose("recent-2", QStringLiteral("ws-2"));
    openAndClose("recent-1", QStringLiteral("ws-1"));
    openAndClose("progress-2", QStringLiteral("ws-1"));
    // These two stay open, and the later one comes first: "Local only" is session 0 and open-1 is
    // session 1. The row of open-1 carries the session's UUID, not the server's id.
    app.reviewStore().open(openedReview("Open and in progress", "acme/rebates/", QStringLiteral("open-1"),
                          {makeFile("a.ts", 1), makeFile("b.ts", 1)}),
             false);
    app.reviewStore().open(openedReview("Local only", "/home/ada/src/rebates", std::nullopt), false);
    ReviewSession *local = app.reviewStore().sessions()[0];
    ReviewSession *remote = app.reviewStore().sessions()[1];

    const std::vector<SearchResult> found = results(SearchScope::reviews);
    const QString example = exampleReview().title;
    // Of the four recent reviews only recent-1 adds a row: recent-2 belongs to ws-2, recent-3 to
    // no workspace, and progress-2 is already listed above. A missing job and the state 42 both
    // read "Unknown".
    const std::vector<Shown> expected{
        {"review:" + ResultTexts::uuid(local->id()), "Local only", "rebates", std::nullopt, "0 of 0 read"},
        {"review:" + ResultTexts::uuid(remote->id()), "Open and in progress", "rebates", std::nullopt,
         QStringLiteral("%1 of %2 read").arg(remote->filesRead()).arg(remote->filesToRead())},
        {"review:progress-1", "In progress", "rebates", std::nullopt, "Analysis failed"},
        {"review:progress-2", "In progress and recent", "rebates", std::nullopt, "Unknown"},
        {"review:progress-3", "Odd state", "rebates", std::nullopt, "Unknown"},
        {"review:recent-1", "recent-1", "", std::nullopt, "Recent"},
        {"review:all", "All reviews", "Acme", std::nullopt, ""},
        {"review:example", "Example review", example, std::nullopt, ""},
    };
    EXPECT_EQ(shown(found), expected);
    // Pins the total to a real number, as the expected text above is built from the same two calls
    // and would also match at "0 of 0 read".
    EXPECT_EQ(remote->filesToRead(), 2);
    EXPECT_EQ(found[0].id.size(), QStringLiteral("review:").size() + 36);
    // Upper-casing the whole id and then restoring the prefix must change nothing, so the UUID
    // part is in capitals; its 36 characters leave no room for braces.
    EXPECT_EQ(found[0].id, found[0].id.toUpper().replace("REVIEW:", "review:"));
    EXPECT_EQ(found[5].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"clock"}});

    account.setState(AccountStore::SignedOut{});
    // The five rows skipped are the two open reviews and the three in progress, which signing out
    // leaves in place.
    EXPECT_EQ(ids(SearchScope::reviews).mid(5),
              (QStringList{"review:recent-3", "review:all", "review:example"}))
        << "signed out, only recent reviews of no workspace count";
    EXPECT_EQ(result(SearchScope::reviews, "review:all").detail, "");
}

TEST_F(ReviewResults, OpeningShowsTheReviewOrAsksTheStoreToOpenIt)
{
    app.reviewStore().open(openedReview("Local", "src/app", std::nullopt), false);
    const QUuid local = app.reviewStore().sessions().first()->id();
    // Opening a review may already have selected it, so the selection is cleared to make sure that
    // the next one comes from the search result.
    navigation.setSelection(std::nullopt);
    open(SearchScope::reviews, "review:" + ResultTexts::uuid(local));
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Review{local}});

    open(SearchScope::reviews, "review:all");
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::AllReviews{}});

    open(SearchScope::reviews, "review:example");
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Review{exampleReviewID()}});

    listInProgress({serverReview("progress-1", "In progress", v1::JOB_STATE_QUEUED)});
    // The review is known only by its server id, so opening it needs a request. The failure lets
    // the test watch the id enter `opening()` and leave it again without a full review to load.
    server.fail(Rpc::ReviewService::GetReview, {"not_found", "No such review.", {}, 404});
    open(SearchScope::reviews, "review:progress-1");
    EXPECT_TRUE(app.reviewStore().opening().contains("progress-1")) << "the store opens it, as from the sidebar";
    ASSERT_TRUE(eventually([this] { return app.reviewStore().opening().isEmpty(); }));
    const auto asked = server.requestsTo(Rpc::ReviewService::GetReview);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].review_id(), "progress-1");
}

TEST_F(ReviewResults, EveryChangedFileOfEveryOpenReviewIsAFile)
{
    FileChange binary = makeFile("assets/logo.png", 0);
    binary.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
    FileChange changed = makeFile("src/app/login.ts", 2);
    changed.additions = 12;
    changed.deletions = 3;
    // Rows follow the order of the files within a review, and the review opened last comes first.
    // Both reviews have a README.md, which the session's UUID in the row's id keeps apart.
    app.reviewStore().open(openedReview("Fix the login form", "acme/app", std::nullopt,
                          {makeFile("README.md", 1), changed, binary}),
             false);
    app.reviewStore().open(openedReview("Second", "acme/app", std::nullopt, {makeFile("README.md", 1)}), false);
    const QString second = ResultTexts::uuid(app.reviewStore().sessions()[0]->id());
    const QString first = ResultTexts::uuid(app.reviewStore().sessions()[1]->id());

    const std::vector<SearchResult> found = results(SearchScope::files);
    // The detail is the folder, a middle dot and the review's title; a file at the top level has
    // no folder and shows the title alone. The counts use the minus sign U+2212, not a hyphen.
    const std::vector<Shown> expected{
        {"file:" + second + ":README.md", "README.md", "Second", std::nullopt, "+0 \u22120"},
        {"file:" + first + ":README.md", "README.md", "Fix the login form", std::nullopt, "+0 \u22120"},
        {"file:" + first + ":src/app/login.ts", "login.ts", "src/app/ \u00b7 Fix the login form", std::nullopt,
         "+12 \u22123"},
        {"file:" + first + ":assets/logo.png", "logo.png", "assets/ \u00b7 Fix the login form", std::nullopt,
         "+0 \u22120"},
    };
    EXPECT_EQ(shown(found), expected);
    EXPECT_EQ(found[2].keywords, "src/app/login.ts") << "the whole path finds a file by its folder";
    EXPECT_EQ(found[2].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"doc.text"}});
    EXPECT_EQ(found[3].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"doc"}});

    navigation.setSelection(std::nullopt);
    found[2].open();
    ReviewSession *session = app.reviewStore().sessions()[1];
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Review{session->id()}});
    EXPECT_EQ(session->selectedFileID(), "src/app/login.ts");
    // Opening a file also selects its first block, here number 1 of the two.
    EXPECT_EQ(session->selectedBlockID(), "src/app/login.ts#1");
    found[3].open();
    EXPECT_EQ(session->selectedFileID(), "assets/logo.png");
    EXPECT_EQ(session->selectedBlockID(), std::nullopt) << "a file without blocks has none to show";

    // Closing changes the list of sessions, so the first one is fetched anew on each pass.
    while (!app.reviewStore().sessions().isEmpty())
        app.reviewStore().close(app.reviewStore().sessions().first());
    EXPECT_TRUE(results(SearchScope::files).empty());
}
