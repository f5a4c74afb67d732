/*
 * Drives the review store through the app's other stores against a fake server: opening, closing,
 * restoring at launch, listing reviews in progress and reloading. Tests either open a locally
 * built Review directly or let the store fetch a v1::Review that the fake server answers with, and
 * FakeCodeHosts supplies the source of pull requests. Store operations are coroutines that start
 * when called, so a test can keep the task, change something while it is under way, and finish it
 * with runTask. A server reply stays in force until it is replaced. relaunch() gives a store that
 * starts from the saved settings, so those must be written before it, and the code hosts set again
 * after it.
 */
#include "AppStoreFixture.h"

#include "api/RemoteMethods.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"
#include "support/Eventually.h"

namespace {

namespace v1 = mirelo::v1;
using namespace Rpc::ReviewService;

// Without a remoteID the review exists only on this machine. Each call makes a new local id, so
// two reviews built for the same remoteID share nothing but that server identifier, and the store
// has to recognise a repeat by it.
Review builtReview(std::optional<QString> remoteID, ReviewSource source = {ReviewSource::LocalElsewhere{}},
                   std::optional<QString> workspace = QString("w1"))
{
    Review review;
    review.id = QUuid::createUuid();
    review.title = remoteID ? QStringLiteral("Review %1").arg(*remoteID) : QStringLiteral("Local");
    review.remoteID = std::move(remoteID);
    review.workspaceID = std::move(workspace);
    review.source = std::move(source);
    return review;
}

// The defaults fit the workspace that the fixture signs in to. Passing another workspace makes a
// review that the store must refuse to show.
v1::Review serverMessage(const char *id, const char *workspace = "w1")
{
    v1::Review message;
    message.set_id(id);
    message.set_workspace_id(workspace);
    message.set_title(std::string("Server ") + id);
    message.set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
    message.set_base_sha("1111111111111111111111111111111111111111");
    message.set_head_sha("2222222222222222222222222222222222222222");
    return message;
}

v1::GetReviewResponse answer(v1::Review message)
{
    v1::GetReviewResponse response;
    *response.mutable_review() = std::move(message);
    return response;
}

// The connections store's part as a test sets it: built pull-request reviews or failures, and link prompts.
class FakeCodeHosts : public CodeHostReviews
{
public:
    // Fails unless a test sets a review, so a test that opens a pull request has to choose its
    // outcome. Reviews of other sources open even while this holds the error.
    std::expected<Review, ServerError> source = std::unexpected(ServerError{"unavailable", "No source.", {}});
    std::optional<v1::Provider> unlinked;
    // Whether a prompt leads to a linking flow. False plays the user who declines.
    bool promptOpensFlow = false;
    QList<v1::Provider> prompted;

    // Answers from a copy, so the same source can serve several openings. The server's fields are
    // laid over it, which is how a review built without a remoteID ends up with the identifier of
    // the message.
    QCoro::Task<std::expected<Review, ServerError>> reviewSource(v1::Review message) override
    {
        if (source) {
            Review review = *source;
            applyRemote(review, message);
            co_return review;
        }
        co_return source;
    }
    std::optional<v1::Provider> unlinkedProvider() const override { return unlinked; }
    void promptLink(v1::Provider provider) override { prompted.append(provider); }
    // True only after a prompt, so the store sees a flow that its own prompt opened and not one
    // that was there before.
    bool hasOpenFlow() const override { return promptOpensFlow && !prompted.isEmpty(); }
};

class OpenReviews : public AppStoreFixture
{
protected:
    OpenReviews()
    {
        // The same workspace as the default of both builders, so their reviews belong to the
        // current one unless a test says otherwise.
        signIn("w1");
        store().reviewStore().setCodeHosts(&codeHosts);
    }

    QStringList recentIDs() const
    {
        QStringList ids;
        for (const RecentReview &entry : const_cast<OpenReviews *>(this)->store().reviewStore().recent())
            ids.append(entry.id);
        return ids;
    }
    // Optional like selection() itself, so that the two compare directly.
    std::optional<SidebarItem> reviewItem(ReviewSession *session) const
    {
        return SidebarItem{SidebarItem::Review{session->id()}};
    }

    FakeCodeHosts codeHosts;
};

TEST_F(OpenReviews, RecentKeepsTheTenNewestWithoutRepeats)
{
    // Eleven openings for ten places: review 1, the oldest, falls out.
    for (int i = 1; i <= 11; ++i)
        store().reviewStore().open(builtReview(QString::number(i)), false);
    EXPECT_EQ(recentIDs(), (QStringList{"11", "10", "9", "8", "7", "6", "5", "4", "3", "2"}));
    // Opening a remembered review moves it to the front instead of adding a second entry, so the
    // other nine keep their order and the list stays at ten. The second argument comes back as the
    // session's wantsAnalysis().
    store().reviewStore().open(builtReview("5"), true);
    EXPECT_EQ(recentIDs(), (QStringList{"5", "11", "10", "9", "8", "7", "6", "4", "3", "2"}));
    EXPECT_TRUE(store().reviewStore().sessions().first()->wantsAnalysis());
    EXPECT_EQ(relaunch().reviewStore().recent().size(), 10);
}

TEST_F(OpenReviews, ALocalReviewIsShownButNotRemembered)
{
    store().reviewStore().open(builtReview(std::nullopt), false);
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    EXPECT_EQ(store().selectionStore().selection(), reviewItem(store().reviewStore().sessions().first()));
    EXPECT_EQ(store().reviewStore().selectedSession(), store().reviewStore().sessions().first());
    EXPECT_TRUE(store().reviewStore().recent().isEmpty());
    // The two keys differ: the list of open reviews is written, though empty, because a local
    // review cannot be fetched again by a server identifier, while the recent list has not been
    // written at all.
    EXPECT_EQ(storedJson(ReviewStore::openKey), "[]");
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(ReviewStore::recentKey)));
}

TEST_F(OpenReviews, TheExampleOpensOnceWithoutAnAccount)
{
    store().reviewStore().openExample();
    // Moves away from the example, so that the second opening has a visible effect: it must select
    // the session that exists and not add another.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Members{}});
    store().reviewStore().openExample();
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    EXPECT_EQ(store().reviewStore().sessions().first()->id(), exampleReviewID());
    EXPECT_EQ(store().reviewStore().sessions().first()->account(), nullptr);
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::Review{exampleReviewID()}});
    EXPECT_TRUE(store().reviewStore().recent().isEmpty());
}

TEST_F(OpenReviews, ClosingTheSelectedReviewSelectsTheNewestLeft)
{
    store().reviewStore().open(builtReview("a"), false);
    store().reviewStore().open(builtReview("b"), false);
    store().reviewStore().open(builtReview("c"), false);
    // Sessions are listed newest first. The pointers are taken before any closing, since each
    // close shifts the positions.
    ReviewSession *c = store().reviewStore().sessions()[0];
    ReviewSession *b = store().reviewStore().sessions()[1];
    ReviewSession *a = store().reviewStore().sessions()[2];

    // The review c was opened last and is therefore selected; b is the newest of the two left.
    store().reviewStore().close(c);
    EXPECT_EQ(store().selectionStore().selection(), reviewItem(b));
    store().reviewStore().close(a);
    EXPECT_EQ(store().selectionStore().selection(), reviewItem(b)) << "closing another review keeps the page";
    store().reviewStore().close(b);
    EXPECT_FALSE(store().selectionStore().selection());
    // Closing takes a review out of the sessions but not out of the recent list.
    EXPECT_EQ(recentIDs(), (QStringList{"c", "b", "a"}));
}

TEST_F(OpenReviews, APlanLimitShowsTheFolderOfALocalReview)
{
    const QUrl folder = folderURL("/src/app");
    store().reviewStore().open(builtReview("pr"), false);
    store().reviewStore().open(builtReview(std::nullopt, {ReviewSource::LocalFolder{folder}}), false);
    // Another page is selected on purpose: a limit on a local review leads to its folder even when
    // the review was not the page on show.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Members{}});
    store().reviewStore().closeForLimit(store().reviewStore().sessions().first(), "Your plan allows 10 reviews.");
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::Folder{folder}});
    EXPECT_EQ(store().reviewStore().limitReached(), QString("Your plan allows 10 reviews."));

    // The session left is the one built as "pr", whose source names no folder. There is nothing to
    // show in its place, so closing it while it is selected leaves no selection.
    store().selectionStore().setSelection(reviewItem(store().reviewStore().sessions().first()));
    store().reviewStore().closeForLimit(store().reviewStore().sessions().first(), "Again.");
    EXPECT_FALSE(store().selectionStore().selection());
    // The later message replaces the earlier one.
    EXPECT_EQ(store().reviewStore().limitReached(), QString("Again."));
}

// All cases run on one store with the same identifier. Each pass opens r1 and forgets it again, so
// the provider recorded by one pass has to be overwritten by the next, also when the new value is
// none.
TEST_F(OpenReviews, LostAccessRecordsTheCodeHostByItsExactName)
{
    struct Case {
        const char *name;
        ReviewSource source;
        std::optional<v1::Provider> want;
    };
    const Case cases[] = {
        {"GitLab", {ReviewSource::PullRequest{"GitLab", "r", 1}}, v1::PROVIDER_GITLAB},
        {"Bitbucket", {ReviewSource::PullRequest{"Bitbucket", "r", 1}}, v1::PROVIDER_BITBUCKET},
        {"lower-case name", {ReviewSource::PullRequest{"github", "r", 1}}, std::nullopt},
        {"local folder", {ReviewSource::LocalFolder{folderURL("/x")}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store().reviewStore().open(builtReview("r1", c.source), false);
        // Forgetting removes the session and records the loss, but r1 stays in the recent list,
        // where the repeated openings leave a single entry.
        store().reviewStore().forgetReview(store().reviewStore().sessions().first());
        EXPECT_TRUE(store().reviewStore().sessions().isEmpty());
        ASSERT_TRUE(store().reviewStore().reviewNotFound());
        EXPECT_EQ(store().reviewStore().reviewNotFound()->id, "r1");
        EXPECT_EQ(store().reviewStore().reviewNotFound()->provider, c.want);
        EXPECT_EQ(recentIDs(), QStringList{"r1"});
    }
}

TEST_F(OpenReviews, OpeningByIdentifierShowsTheServerReviewOnce)
{
    server.respond(GetReview, answer(serverMessage("r1")));
    // The call runs up to its request to the server and stays unfinished while the task is held,
    // which is what makes r1 count as opening in the next lines.
    auto first = store().reviewStore().openReview("r1", std::nullopt);
    EXPECT_TRUE(store().reviewStore().opening().contains("r1"));
    // Returns false at once and leaves the first opening undisturbed; the request count at the end
    // shows that it asked the server nothing.
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r1", std::nullopt))) << "a second opening while loading";
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(store().reviewStore().opening().contains("r1"));
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    const Review &shown = store().reviewStore().sessions().first()->review();
    EXPECT_EQ(shown.remoteID, QString("r1"));
    EXPECT_TRUE(shown.source.is<ReviewSource::LocalElsewhere>()) << "no clone holds its commits";
    EXPECT_EQ(recentIDs(), QStringList{"r1"});

    // Clears the selection so that the next opening has something to do: it finds the session by
    // its remoteID and selects it.
    store().selectionStore().setSelection(std::nullopt);
    EXPECT_TRUE(runTask(store().reviewStore().openReview("r1", std::nullopt)));
    EXPECT_EQ(store().selectionStore().selection(), reviewItem(store().reviewStore().sessions().first()));
    EXPECT_EQ(server.requestsTo(GetReview).size(), 1) << "an open review is only selected";
}

TEST_F(OpenReviews, AReviewOfAnotherWorkspaceOrAfterASwitchIsNotShown)
{
    // The server answers successfully, but for workspace w9 while w1 is current. The review is
    // dropped without a message.
    server.respond(GetReview, answer(serverMessage("r1", "w9")));
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r1", std::nullopt)));
    EXPECT_TRUE(store().reviewStore().sessions().isEmpty());
    EXPECT_FALSE(store().selectionStore().errorMessage());

    server.fail(GetReview, {"internal", "Server trouble.", {}, 500});
    // The request for r2 is under way when the workspace changes to w2. Its failure then concerns
    // a workspace that has been left, so neither an error nor a missing review may be reported.
    auto opening = store().reviewStore().openReview("r2", std::nullopt);
    signIn("w2");
    EXPECT_FALSE(runTask(std::move(opening)));
    EXPECT_FALSE(store().selectionStore().errorMessage());
    EXPECT_FALSE(store().reviewStore().reviewNotFound());
    // The identifier has to leave the set on this path too, since a second opening is refused for
    // as long as it is there.
    EXPECT_TRUE(store().reviewStore().opening().isEmpty());
}

TEST_F(OpenReviews, AMissingReviewLeavesTheServerListsAndNamesItsCodeHost)
{
    // Written before the relaunch, because the new store takes its reviews to reopen from it. The
    // second entry has no workspace, which is read as none and not as an error.
    storeJson(ReviewStore::openKey, R"([{"id":"gone","title":"Gone","workspaceID":"w1"},{"id":"kept","title":"Kept"}])");
    AppStore &launched = relaunch();
    launched.reviewStore().setCodeHosts(&codeHosts);
    v1::ListReviewsResponse listed;
    v1::Review inProgress = serverMessage("gone");
    inProgress.set_provider(v1::PROVIDER_GITLAB);
    // Two files analysed and none read make this a review whose reading is unfinished, which is
    // what keeps it in the list.
    inProgress.mutable_summary()->set_analyzed_files(2);
    *listed.add_reviews() = inProgress;
    // Loading asks several questions. Only the one about started reading gets the review; the
    // others get empty lists.
    server.handle(ListReviews, [listed](const v1::ListReviewsRequest &request) {
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(request.reading_started() ? listed : v1::ListReviewsResponse());
    });
    runTask(launched.reviewStore().loadInProgress());
    ASSERT_EQ(launched.reviewStore().inProgress().size(), 1);

    server.fail(GetReview, {"not_found", "No such review.", {}, 404});
    // No provider is passed, so the store has to find it in the entry in progress before it
    // removes that entry. The same not_found also takes "gone" out of the reviews to reopen, and
    // leaves "kept" alone.
    EXPECT_FALSE(runTask(launched.reviewStore().openReview("gone", std::nullopt)));
    ASSERT_TRUE(launched.reviewStore().reviewNotFound());
    EXPECT_EQ(launched.reviewStore().reviewNotFound()->provider, v1::PROVIDER_GITLAB) << "taken from the review in progress";
    EXPECT_TRUE(launched.reviewStore().inProgress().isEmpty());
    EXPECT_EQ(launched.reviewStore().openAtLaunch(), (QList<RecentReview>{{"kept", "Kept", std::nullopt}}));

    // An unspecified provider counts as no provider. The review is in no list either, so nothing
    // can name its code host.
    EXPECT_FALSE(runTask(launched.reviewStore().openReview("other", v1::PROVIDER_UNSPECIFIED)));
    EXPECT_EQ(launched.reviewStore().reviewNotFound()->id, "other");
    EXPECT_FALSE(launched.reviewStore().reviewNotFound()->provider);
}

TEST_F(OpenReviews, AMissingReviewOffersToLinkAnUnlinkedCodeHostFirst)
{
    server.fail(GetReview, {"not_found", "No such review.", {}, 404});
    codeHosts.unlinked = v1::PROVIDER_GITHUB;
    codeHosts.promptOpensFlow = true;
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r1", v1::PROVIDER_GITHUB)));
    EXPECT_EQ(codeHosts.prompted, QList<v1::Provider>{v1::PROVIDER_GITHUB});
    // Once the prompt has opened a flow, the review is held together with its workspace for after
    // the linking, and is not reported missing.
    ASSERT_TRUE(store().reviewStore().reviewAfterLink());
    EXPECT_EQ(store().reviewStore().reviewAfterLink()->id, "r1");
    EXPECT_EQ(store().reviewStore().reviewAfterLink()->workspaceID, QString("w1"));
    EXPECT_FALSE(store().reviewStore().reviewNotFound());

    // Linking declined: the prompt opens no flow and the review is reported missing.
    codeHosts.promptOpensFlow = false;
    // Also makes hasOpenFlow() start from no prompt again.
    codeHosts.prompted.clear();
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r2", std::nullopt)));
    ASSERT_TRUE(store().reviewStore().reviewNotFound());
    EXPECT_EQ(store().reviewStore().reviewNotFound()->id, "r2");
}

TEST_F(OpenReviews, ALinkRequiredByTheSourcePromptsButByTheReviewShowsTheMessage)
{
    // Here the fetch of the review itself demands the link. The server's text is shown as the
    // error and no prompt is made.
    server.fail(GetReview, {"permission_denied", "Link your GitHub account.", "link_required", 403});
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r1", std::nullopt)));
    EXPECT_EQ(store().selectionStore().errorMessage(), QString("Link your GitHub account."));
    EXPECT_TRUE(codeHosts.prompted.isEmpty());

    v1::Review pullRequest = serverMessage("r2");
    pullRequest.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    pullRequest.set_provider(v1::PROVIDER_GITLAB);
    // From here on the fetch succeeds, and the outcome of each opening is decided by what the code
    // host's source returns.
    server.respond(GetReview, answer(pullRequest));
    codeHosts.source = std::unexpected(ServerError{"permission_denied", "Link GitLab.", "link_required"});
    codeHosts.promptOpensFlow = true;
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r2", std::nullopt)));
    // The caller named no provider, so the one prompted for comes from the server's message.
    EXPECT_EQ(codeHosts.prompted, QList<v1::Provider>{v1::PROVIDER_GITLAB});
    EXPECT_EQ(store().reviewStore().reviewAfterLink()->id, "r2");

    // A source that is gone is treated like a missing review: no prompt is needed, and the
    // provider again comes from the message.
    codeHosts.source = std::unexpected(ServerError{"not_found", "Gone.", {}});
    EXPECT_FALSE(runTask(store().reviewStore().openReview("r2", std::nullopt)));
    EXPECT_EQ(store().reviewStore().reviewNotFound()->provider, v1::PROVIDER_GITLAB);

    // Built without a remoteID on purpose. The one checked below is put there from the server's
    // message.
    codeHosts.source = builtReview(std::nullopt, {ReviewSource::PullRequest{"GitLab", "g/r", 4}});
    EXPECT_TRUE(runTask(store().reviewStore().openReview("r2", std::nullopt)));
    EXPECT_EQ(store().reviewStore().sessions().first()->review().remoteID, QString("r2"));
}

TEST_F(OpenReviews, ReopeningRestoresTheCurrentWorkspacesReviewsInTheirOrder)
{
    store().reviewStore().open(builtReview("A"), false);
    store().reviewStore().open(builtReview(std::nullopt), false);
    store().reviewStore().open(builtReview("C"), false);
    // The local review was not stored, so the list holds C and A. It is one flat array, and
    // replacing its closing bracket appends a third entry that belongs to w2.
    storeJson(ReviewStore::openKey, storedJson(ReviewStore::openKey).replace("]", R"(,{"id":"X","title":"X","workspaceID":"w2"}])"));

    AppStore &launched = relaunch();
    launched.reviewStore().setCodeHosts(&codeHosts);
    // X answers as part of w2 and the others as part of w1, in line with the stored entries.
    server.handle(GetReview, [](const v1::GetReviewRequest &request) {
        const std::string id = request.review_id();
        return FakeConnectServer::Reply<v1::GetReviewResponse>(answer(serverMessage(id.c_str(), id == "X" ? "w2" : "w1")));
    });
    runTask(launched.reviewStore().reopenReviews());
    // X is left out because w1 is current. C stays ahead of A, as before the relaunch, and the
    // first of them is selected.
    ASSERT_EQ(launched.reviewStore().sessions().size(), 2);
    EXPECT_EQ(launched.reviewStore().sessions()[0]->review().remoteID, QString("C"));
    EXPECT_EQ(launched.reviewStore().sessions()[1]->review().remoteID, QString("A"));
    EXPECT_EQ(launched.reviewStore().selectedSession(), launched.reviewStore().sessions()[0]);

    // The entry for X has survived the reopening under w1, so it can be restored as soon as its
    // own workspace is current.
    signIn("w2");
    runTask(launched.reviewStore().reopenReviews());
    EXPECT_EQ(launched.reviewStore().sessions()[0]->review().remoteID, QString("X"));
}

TEST_F(OpenReviews, ReopeningStopsWhenTheWorkspaceChanges)
{
    storeJson(ReviewStore::openKey, R"([{"id":"A","title":"A","workspaceID":"w1"},{"id":"B","title":"B","workspaceID":"w1"}])");
    AppStore &launched = relaunch();
    launched.reviewStore().setCodeHosts(&codeHosts);
    // The switch lands while the first review loads.
    server.handle(GetReview, [this](const v1::GetReviewRequest &request) {
        // Switching inside the handler puts the change between the request for A and its answer. A
        // then belongs to the workspace left and is dropped, and the loop has to stop before it
        // asks for B.
        signIn("w2");
        return FakeConnectServer::Reply<v1::GetReviewResponse>(answer(serverMessage(request.review_id().c_str())));
    });
    runTask(launched.reviewStore().reopenReviews());
    EXPECT_EQ(server.requestsTo(GetReview).size(), 1) << "B belongs to the workspace left";
    EXPECT_TRUE(launched.reviewStore().sessions().isEmpty());
    EXPECT_FALSE(launched.reviewStore().reviewNotFound());
}

TEST_F(OpenReviews, ReviewsInProgressListUnfinishedReadingThenAnalysisWithoutRepeats)
{
    // The two numbers decide whether reading is unfinished: 1 of 3 is, 3 of 3 is not, and 0 of 0
    // is not either.
    const auto review = [](const char *id, int analyzed, int read) {
        v1::Review message = serverMessage(id);
        message.mutable_summary()->set_analyzed_files(analyzed);
        message.mutable_summary()->set_files_read(read);
        return message;
    };
    server.handle(ListReviews, [&](const v1::ListReviewsRequest &request) {
        v1::ListReviewsResponse response;
        // This answer alone is filtered by reading progress, so of its three reviews only
        // "reading" is kept. The answers by analysis state are taken as they are, which is why
        // "queued" passes with 0 of 0.
        if (request.reading_started()) {
            *response.add_reviews() = review("reading", 3, 1);
            *response.add_reviews() = review("done-reading", 3, 3);
            *response.add_reviews() = review("no-summary", 0, 0);
        } else if (request.analysis_state() == v1::JOB_STATE_QUEUED) {
            *response.add_reviews() = review("queued", 0, 0);
            *response.add_reviews() = review("reading", 3, 1);
        } else if (request.analysis_state() == v1::JOB_STATE_ANALYZING) {
            *response.add_reviews() = review("analyzing", 0, 0);
            *response.add_reviews() = review("queued", 0, 0);
        }
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
    });
    runTask(store().reviewStore().loadInProgress());
    QStringList ids;
    for (const v1::Review &entry : store().reviewStore().inProgress())
        ids.append(QString::fromStdString(entry.id()));
    EXPECT_EQ(ids, (QStringList{"reading", "queued", "analyzing"}));
    // One question about started reading and one for each of the states queued, preparing and
    // analysing.
    EXPECT_EQ(server.requestsTo(ListReviews).size(), 4);

    // A failed request keeps the previous list; signing out empties it without asking.
    server.handle(ListReviews, [](const v1::ListReviewsRequest &request) {
        // One failure among the four questions is enough. The other three succeed with empty
        // lists, but a partial result must not replace the three entries already there.
        if (request.analysis_state() == v1::JOB_STATE_PREPARING)
            return FakeConnectServer::Reply<v1::ListReviewsResponse>(std::unexpect, ConnectErrorReply{"internal", "No.", {}, 500});
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(v1::ListReviewsResponse());
    });
    runTask(store().reviewStore().loadInProgress());
    EXPECT_EQ(store().reviewStore().inProgress().size(), 3);
    signOut();
    runTask(store().reviewStore().loadInProgress());
    EXPECT_TRUE(store().reviewStore().inProgress().isEmpty());
}

// The server's one review, analysed by the job whose state the test moves on.
class ReviewsInProgress : public OpenReviews
{
protected:
    // The handlers read state when a request arrives, so a test moves the server on just by
    // assigning it. The question about started reading gets an empty list, and the review appears
    // only under the state it is in.
    ReviewsInProgress()
    {
        server.handle(ListReviews, [this](const v1::ListReviewsRequest &request) {
            v1::ListReviewsResponse response;
            if (!request.reading_started() && request.analysis_state() == state)
                *response.add_reviews() = message();
            return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
        });
        server.handle(GetReview, [this](const v1::GetReviewRequest &) {
            return FakeConnectServer::Reply<v1::GetReviewResponse>(answer(message()));
        });
        server.respond(GetReadingState, {});
    }

    v1::Review message() const
    {
        v1::Review review = serverMessage("r1");
        review.mutable_latest_job()->set_id("job-1");
        review.mutable_latest_job()->set_state(state);
        return review;
    }
    // Carries the same job id as message() and openAnalysing(), so that applying it concerns the
    // job of the open session. Being static, it takes the state from its argument and not from the
    // fixture.
    static v1::Job job(v1::JobState state)
    {
        v1::Job record;
        record.set_id("job-1");
        record.set_state(state);
        return record;
    }
    // Opens the review directly as running, without fetching it, whatever state the server reports
    // at that moment.
    ReviewSession *openAnalysing()
    {
        Review review = builtReview("r1");
        review.jobID = QStringLiteral("job-1");
        review.analysis = {AnalysisStatus::Running{0, 0, true}};
        store().reviewStore().open(review, false);
        return store().reviewStore().sessions().first();
    }
    // No value when the list is empty, which keeps "not listed" apart from any job state.
    std::optional<v1::JobState> listedState() const
    {
        const QList<v1::Review> &listed = const_cast<ReviewsInProgress *>(this)->store().reviewStore().inProgress();
        if (listed.isEmpty())
            return std::nullopt;
        return listed.first().latest_job().state();
    }

    v1::JobState state = v1::JOB_STATE_ANALYZING;
};

TEST_F(ReviewsInProgress, AreReadAgainWhenAnOpenReviewsAnalysisSettlesOrAReviewOpensAnalysedOtherwise)
{
    runTask(store().reviewStore().loadInProgress());
    ASSERT_EQ(listedState(), v1::JOB_STATE_ANALYZING);
    ReviewSession *session = openAnalysing();
    // Still the four requests of the first load: the list already has r1 as analysing, so opening
    // it starts no other.
    EXPECT_EQ(server.requestsTo(ListReviews).size(), 4) << "the list agrees with the opened review";

    // The job ends: the page says "Analysis complete", and the list no longer holds the review as analysing.
    state = v1::JOB_STATE_COMPLETE;
    const auto applied = runTask(session->analysisJob().apply(job(v1::JOB_STATE_COMPLETE)));
    ASSERT_TRUE(applied && *applied);
    // That load runs on its own and is not part of the awaited task, hence the wait.
    ASSERT_TRUE(eventually([&] { return store().reviewStore().inProgress().isEmpty(); }));

    // Someone analyses it again meanwhile: a review that opens running is looked up in the list once more.
    store().reviewStore().close(session);
    // The list is empty now, so a review that opens as running disagrees with it, and that
    // disagreement is what starts the load.
    state = v1::JOB_STATE_QUEUED;
    openAnalysing();
    ASSERT_TRUE(eventually([&] { return listedState() == v1::JOB_STATE_QUEUED; }));
}

TEST_F(ReviewsInProgress, AnEarlierLoadThatEndsLastLeavesTheNewerList)
{
    // The first load's last question is answered from before the job ended, and arrives after a later load.
    auto held = std::make_shared<HeldAnswer>([this] {
        v1::ListReviewsResponse stale;
        *stale.add_reviews() = message();
        return FakeConnectServer::messageResponse(stale);
    }());
    server.handleHttp(ListReviews, [this, held](const v1::ListReviewsRequest &request) {
        v1::ListReviewsResponse response;
        // Holds back one answer only: the analysing question of the first load. The second load
        // runs after state has changed, so it gets empty answers at once and can overtake.
        if (request.analysis_state() == v1::JOB_STATE_ANALYZING && !held->waiting() && state == v1::JOB_STATE_ANALYZING) {
            HttpResponse later;
            later.held = held;
            return later;
        }
        return FakeConnectServer::messageResponse(response);
    });
    bool firstEnded = false;
    // The store and the flag are passed as parameters and not captured: the lambda object is gone
    // at the end of this statement, while the coroutine goes on and needs its references. The flag
    // must outlive it, so the test waits for the end below.
    [](ReviewStore &reviews, bool &ended) -> QCoro::Task<> {
        co_await reviews.loadInProgress();
        ended = true;
    }(store().reviewStore(), firstEnded);
    // The first load has to be stuck at its held question before the second starts; otherwise the
    // two would not overlap.
    ASSERT_TRUE(eventually([&] { return held->waiting(); }));

    state = v1::JOB_STATE_COMPLETE;
    runTask(store().reviewStore().loadInProgress());
    // The stale answer arrives after the newer load has finished. The first load must end without
    // putting r1 back.
    held->release();
    ASSERT_TRUE(eventually([&] { return firstEnded; }));
    EXPECT_TRUE(store().reviewStore().inProgress().isEmpty());
}

TEST_F(OpenReviews, AReloadReplacesTheSessionAndRunsOnceAtATime)
{
    v1::Review message = serverMessage("r1");
    message.set_revision_id("rev-2");
    server.respond(GetReview, answer(message));
    server.respond(UpdateReadingState, {});
    Review shown = builtReview("r1");
    shown.revisionID = QStringLiteral("rev-1");
    store().reviewStore().open(shown, false);
    // A QPointer, because the reload replaces this session and may delete it while the test still
    // holds on to it.
    QPointer<ReviewSession> old = store().reviewStore().sessions().first();
    ASSERT_TRUE(old->reading().sync());
    // Leaves a reading mark that has not been sent yet. The reload must send it before the session
    // that holds it is replaced, or the mark would be lost.
    old->reading().sync()->setFile(QStringLiteral("a.ts"), true);

    // The first reload is left under way while the second is run to its end. The second finds one
    // running and returns, so the server sees a single GetReview.
    auto reload = store().reviewStore().reloadReview(QString("rev-2"), old);
    runTask(store().reviewStore().reloadReview(QString("rev-2"), old));
    runTask(std::move(reload));
    EXPECT_EQ(server.requestsTo(GetReview).size(), 1);
    EXPECT_EQ(server.requestsTo(GetReview).first().revision_id(), "rev-2");
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    EXPECT_NE(store().reviewStore().sessions().first(), old.data());
    EXPECT_EQ(store().reviewStore().sessions().first()->review().revisionID, QString("rev-2"));
    EXPECT_EQ(store().reviewStore().selectedSession(), store().reviewStore().sessions().first());
    EXPECT_EQ(server.requestsTo(UpdateReadingState).size(), 1) << "pending reading state went first";

    server.fail(GetReview, {"internal", "Try again later.", {}, 500});
    ReviewSession *current = store().reviewStore().sessions().first();
    // A failed reload shows the server's message and keeps the very same session, so the page
    // stays usable.
    runTask(store().reviewStore().reloadReview(std::nullopt, current));
    EXPECT_EQ(store().selectionStore().errorMessage(), QString("Try again later."));
    EXPECT_EQ(store().reviewStore().sessions().first(), current);
}

TEST_F(OpenReviews, OnlyServerReviewsAreReloadedAndTheExampleIsNotReanalysed)
{
    store().reviewStore().openExample();
    runTask(store().reviewStore().reanalyze(store().reviewStore().sessions().first()));
    // A pull request by its source, but without a remoteID, so the server has nothing to analyse
    // or reload. Both calls must return without a request and leave the two sessions in place.
    store().reviewStore().open(builtReview(std::nullopt, {ReviewSource::PullRequest{"GitHub", "r", 1}}), false);
    runTask(store().reviewStore().reanalyze(store().reviewStore().sessions().first()));
    runTask(store().reviewStore().reloadReview(std::nullopt, store().reviewStore().sessions().first()));
    EXPECT_TRUE(server.calls().isEmpty());
    EXPECT_EQ(store().reviewStore().sessions().size(), 2);
}

}
