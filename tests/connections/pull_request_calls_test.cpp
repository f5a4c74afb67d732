/*
 * Checks PullRequestsStore against a scripted server: the lists and commits it caches, and the
 * calls that hand their result straight back. The cached part is keyed by provider and repository
 * ID, is filled by the load calls and announces changes by signals. The other calls, for previews,
 * new reviews, heads and review sources, are judged by their return value and by the request that
 * the server recorded. Failures come back as values with a code, message and reason, and a test
 * scripts the next answer before it makes the next call.
 */
#include "ConnectionsFixture.h"

#include "api/schema/MessageValues.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListCommits;
using Rpc::ConnectionService::ListPullRequests;
using Rpc::ReviewService::CreateReviewFromPullRequest;
using Rpc::ReviewService::GetPullRequestHead;
using Rpc::ReviewService::GetReviewSource;
using Rpc::ReviewService::PreviewPullRequestReview;

namespace {

// The title is derived from the number, so 12 gives "Change 12" and a printed mismatch shows which
// pull request it was.
v1::PullRequest pullRequestOf(v1::Provider provider, const char *repository, qint64 number)
{
    v1::PullRequest pullRequest;
    pullRequest.set_provider(provider);
    pullRequest.set_repository_id(repository);
    pullRequest.set_number(number);
    pullRequest.set_title("Change " + std::to_string(number));
    return pullRequest;
}

// The fields are the code, the message, the reason and the HTTP status. The reason is left empty
// here.
const ConnectErrorReply unavailableRepository{QStringLiteral("failed_precondition"),
                                              QStringLiteral("GitHub does not answer."), {}, 400};

class PullRequestCallsTest : public ConnectionsFixture
{
protected:
    // Both keys use the repository ID "7" and differ in the provider alone, so a cache that
    // ignored the provider would mix up their entries.
    const RepoKey gitHub{v1::PROVIDER_GITHUB, QStringLiteral("7")};
    const RepoKey gitLab{v1::PROVIDER_GITLAB, QStringLiteral("7")};
    // Refers to an object reached through the fixture's store. The base class is constructed
    // before this member, so the store exists by the time the reference is bound.
    PullRequestsStore &lists = store.pullRequestsStore();
};

TEST_F(PullRequestCallsTest, EachRepositoryKeyKeepsItsOwnListInTheServersOrder)
{
    // 99 stands for a code host that this client has no name for; the cast keeps the number as it
    // is.
    const auto unknownHost = RepoKey{static_cast<v1::Provider>(99), QStringLiteral("7")};
    server.handle(ListPullRequests, [](const v1::ListPullRequestsRequest &request)
                      -> FakeConnectServer::Reply<v1::ListPullRequestsResponse> {
        v1::ListPullRequestsResponse response;
        // Other providers get a successful but empty answer, which the test tells apart from a
        // repository that was never loaded. The numbers 12 and 3 are in descending order, so
        // sorting them upwards would show.
        if (request.provider() == v1::PROVIDER_GITHUB) {
            *response.add_pull_requests() = pullRequestOf(v1::PROVIDER_GITHUB, "7", 12);
            *response.add_pull_requests() = pullRequestOf(v1::PROVIDER_GITHUB, "7", 3);
        }
        return response;
    });
    QSignalSpy changed(&lists, &PullRequestsStore::pullRequestsChanged);

    EXPECT_TRUE(runTask(lists.loadPullRequests(gitHub)));
    EXPECT_FALSE(lists.pullRequests().contains(gitLab)) << "a repository not loaded yet has no entry";
    EXPECT_TRUE(runTask(lists.loadPullRequests(gitLab)));
    EXPECT_TRUE(runTask(lists.loadPullRequests(unknownHost)));

    // Stops the test before the index accesses below if the list is too short.
    ASSERT_EQ(lists.pullRequests().value(gitHub).size(), 2u);
    EXPECT_EQ(lists.pullRequests().value(gitHub)[0].number(), 12);
    EXPECT_EQ(lists.pullRequests().value(gitHub)[1].number(), 3);
    ASSERT_TRUE(lists.pullRequests().contains(gitLab));
    // An empty list is still an entry. A caller can therefore tell "loaded, nothing there" from
    // "not loaded yet" by contains(), not by the size of value().
    EXPECT_TRUE(lists.pullRequests().value(gitLab).empty());
    // One signal for each of the three loads, including the two that brought no pull requests.
    EXPECT_EQ(changed.size(), 3);
    const QList<v1::ListPullRequestsRequest> sent = server.requestsTo(ListPullRequests);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].repository_id(), "7");
    EXPECT_EQ(sent[1].provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(int(sent[2].provider()), 99) << "an unrecognised provider is sent unchanged";
}

TEST_F(PullRequestCallsTest, AFailedLoadKeepsTheEarlierEntryAndTheSameAnswerStillSignals)
{
    v1::ListPullRequestsResponse answer;
    *answer.add_pull_requests() = pullRequestOf(v1::PROVIDER_GITHUB, "7", 5);
    server.respond(ListPullRequests, answer);
    ASSERT_TRUE(runTask(lists.loadPullRequests(gitHub)));
    // Created after the first load, so that load's signal is not counted below.
    QSignalSpy changed(&lists, &PullRequestsStore::pullRequestsChanged);

    server.fail(ListPullRequests, unavailableRepository);
    const auto failed = runTask(lists.loadPullRequests(gitHub));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("GitHub does not answer."));
    ASSERT_EQ(lists.pullRequests().value(gitHub).size(), 1u);
    // A failure reaches the caller through the returned error, not through the signal, since the
    // cached list has not changed.
    EXPECT_EQ(changed.size(), 0);

    server.respond(ListPullRequests, answer);
    ASSERT_TRUE(runTask(lists.loadPullRequests(gitHub)));
    // The signal means that a load succeeded, not that the list differs: the answer here equals
    // the one already cached.
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(PullRequestCallsTest, CommitsAreKeptWithTheirBranchAndAFailureKeepsThem)
{
    v1::ListCommitsResponse answer;
    answer.set_branch("main");
    answer.add_commits()->set_sha("c2");
    answer.add_commits()->set_sha("c1");
    server.respond(ListCommits, answer);
    QSignalSpy changed(&lists, &PullRequestsStore::commitsChanged);

    ASSERT_TRUE(runTask(lists.loadCommits(gitLab)));
    server.fail(ListCommits, unavailableRepository);
    EXPECT_FALSE(runTask(lists.loadCommits(gitLab)));

    // The whole message is compared, so the branch "main" and the order c2, c1 must both survive
    // the failed second load.
    EXPECT_EQ(lists.commits().value(gitLab), answer);
    EXPECT_FALSE(lists.commits().contains(gitHub));
    // Two loads ran, and the one that failed sent no signal.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(server.requestsTo(ListCommits).value(0).provider(), v1::PROVIDER_GITLAB);
}

TEST_F(PullRequestCallsTest, SigningOutEmptiesBothCaches)
{
    // Empty answers are enough here: a successful load leaves an entry even when the list is
    // empty, so there is something for signing out to remove.
    server.respond(ListPullRequests, {});
    server.respond(ListCommits, {});
    ASSERT_TRUE(runTask(lists.loadPullRequests(gitHub)));
    ASSERT_TRUE(runTask(lists.loadCommits(gitHub)));

    account.setState(AccountStore::SignedOut{});
    refresh();

    EXPECT_TRUE(lists.pullRequests().isEmpty());
    EXPECT_TRUE(lists.commits().isEmpty());
}

TEST_F(PullRequestCallsTest, APreviewIsTheServersWholeAnswerForThePullRequestsOwnFields)
{
    v1::PreviewPullRequestReviewResponse preview;
    preview.set_head_sha("abc1234");
    preview.set_existing_review_id("review-9");
    preview.add_files()->set_path("src/a.cpp");
    server.respond(PreviewPullRequestReview, preview);
    v1::PullRequest pullRequest = pullRequestOf(v1::PROVIDER_BITBUCKET, "repo-2", 41);
    // Differs from the preview's "abc1234", so the comparison below would fail if the pull
    // request's own head found its way into the result.
    pullRequest.set_head_sha("not sent");

    EXPECT_EQ(runTask(lists.previewPullRequestReview(pullRequest)), preview);

    // value(0) gives a default message when no request was recorded, so a missing call shows up as
    // failed comparisons rather than an access past the end.
    const v1::PreviewPullRequestReviewRequest sent = server.requestsTo(PreviewPullRequestReview).value(0);
    EXPECT_EQ(sent.provider(), v1::PROVIDER_BITBUCKET);
    EXPECT_EQ(sent.repository_id(), "repo-2");
    EXPECT_EQ(sent.number(), 41);
}

TEST_F(PullRequestCallsTest, StartingAReviewSendsTheExpectedHeadAndYieldsTheReviewAlone)
{
    v1::CreateReviewFromPullRequestResponse created;
    created.set_review_id("review-3");
    created.set_job_id("job-8");
    server.respond(CreateReviewFromPullRequest, created);

    // The result is the review's ID alone; the job ID "job-8" from the same answer is not passed
    // on.
    EXPECT_EQ(runTask(lists.createReviewFromPullRequest(pullRequestOf(v1::PROVIDER_GITHUB, "7", 12),
                                                        QStringLiteral("abc1234"))),
              QStringLiteral("review-3"));
    const v1::CreateReviewFromPullRequestRequest sent = server.requestsTo(CreateReviewFromPullRequest).value(0);
    EXPECT_EQ(sent.expected_head_sha(), "abc1234");
    EXPECT_EQ(sent.number(), 12);

    server.fail(CreateReviewFromPullRequest,
                {QStringLiteral("failed_precondition"), QStringLiteral("The head moved."), QStringLiteral("head_moved"), 400});
    const auto moved = runTask(lists.createReviewFromPullRequest(pullRequestOf(v1::PROVIDER_GITHUB, "7", 12),
                                                                 QStringLiteral("abc1234")));
    ASSERT_FALSE(moved);
    // The server's reason must arrive unchanged, because the code failed_precondition is shared
    // with other failures in these tests and cannot identify a moved head.
    EXPECT_EQ(moved.error().reason, QStringLiteral("head_moved"));
}

TEST_F(PullRequestCallsTest, TheHeadIsAskedWithTheRevisionOrAnEmptyOne)
{
    v1::GetPullRequestHeadResponse head;
    head.set_head_sha("def5678");
    head.set_commits_ahead(2);
    server.respond(GetPullRequestHead, head);

    EXPECT_EQ(runTask(lists.pullRequestHead(QStringLiteral("review-1"), std::nullopt)), head);
    EXPECT_EQ(runTask(lists.pullRequestHead(QStringLiteral("review-1"), QStringLiteral("rev-4"))), head);

    const QList<v1::GetPullRequestHeadRequest> sent = server.requestsTo(GetPullRequestHead);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].review_id(), "review-1");
    // A missing revision is sent as an empty string, so the request looks the same for
    // std::nullopt and for an empty revision.
    EXPECT_EQ(sent[0].revision_id(), "");
    EXPECT_EQ(sent[1].revision_id(), "rev-4");
}

// Builds a review whose own file data disagrees with the diff used in the test: one addition
// against two, and two blocks against one. The result therefore reveals which of the two sources
// it was built from.
v1::Review pullRequestReviewOf(const char *id)
{
    v1::Review review;
    review.set_id(id);
    review.set_revision_id("rev-2");
    review.set_title("Retry uploads");
    review.set_repository("acme/uploader");
    review.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    review.set_provider(v1::PROVIDER_GITLAB);
    review.set_repository_id("7");
    review.set_pull_request_number(12);
    review.set_pull_request_url("https://gitlab.example/acme/uploader/-/merge_requests/12");
    v1::ReviewFile *file = review.add_files();
    file->set_path("src/upload.ts");
    file->set_additions(1);
    // The blocks are added in the order 1, 0, so a reader that kept the message's order would put
    // part 1 first.
    for (const int index : {1, 0}) {
        v1::Block *block = file->add_blocks();
        block->set_index(index);
        block->set_hunk_header("@@ -1 +1 @@ part " + std::to_string(index));
    }
    return review;
}

// The review opens with the pull request's diff; a source the code host no longer has still opens it,
// without the diff, but only when the server's reason says so.
TEST_F(PullRequestCallsTest, APullRequestReviewOpensWithItsDiffOrWithoutItWhenTheSourceIsGone)
{
    const v1::Review message = pullRequestReviewOf("review-1");
    v1::GetReviewSourceResponse source;
    // The hunk replaces one line with two: "-old" is one deletion, "+new" and "+more" are two
    // additions, three lines in all. The text after the second @@ becomes the block's label.
    source.set_unified_diff("diff --git a/src/upload.ts b/src/upload.ts\n--- a/src/upload.ts\n+++ b/src/upload.ts\n"
                            "@@ -1 +1,2 @@ function upload\n-old\n+new\n+more\n");
    server.respond(GetReviewSource, source);

    const auto withDiff = runTask(lists.reviewSource(message));
    ASSERT_TRUE(withDiff.has_value());
    const v1::GetReviewSourceRequest sent = server.requestsTo(GetReviewSource).front();
    EXPECT_EQ(sent.review_id(), "review-1");
    EXPECT_EQ(sent.revision_id(), "rev-2");
    // Matches the part before the slash in the review's repository, "acme/uploader".
    EXPECT_EQ(withDiff->workspace, QStringLiteral("acme"));
    EXPECT_EQ(withDiff->number, QStringLiteral("#12"));
    EXPECT_EQ(withDiff->providerName, QStringLiteral("GitLab"));
    EXPECT_EQ(withDiff->source, (ReviewSource{ReviewSource::PullRequest{QStringLiteral("GitLab"), QStringLiteral("7"), 12}}));
    EXPECT_EQ(withDiff->remoteID, QStringLiteral("review-1"));
    EXPECT_FALSE(withDiff->sourceUnavailable);
    ASSERT_EQ(withDiff->files.size(), 1);
    const FileChange &file = withDiff->files.front();
    EXPECT_EQ(file.path, QStringLiteral("src/upload.ts"));
    // Counted from the diff. The message itself says 1, so a 1 here would mean that its figures
    // had won over the diff.
    EXPECT_EQ(file.additions, 2);
    EXPECT_EQ(file.deletions, 1);
    ASSERT_EQ(file.blocks.size(), 1);
    EXPECT_EQ(file.blocks.front().label, QStringLiteral("function upload"));
    EXPECT_EQ(file.blocks.front().lines.size(), 3);

    // The reason field, third in the list, is what turns this failure into a review without a
    // diff.
    server.fail(GetReviewSource, {QStringLiteral("failed_precondition"), QStringLiteral("The branch is gone."),
                                  QStringLiteral("source_unavailable"), 400});
    const auto gone = runTask(lists.reviewSource(message));
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->sourceUnavailable);
    EXPECT_EQ(gone->patch, std::nullopt);
    ASSERT_EQ(gone->files.size(), 1);
    // Without the diff, the files and blocks come from the message, so both of its blocks are
    // back. Their IDs join the path and the block's index with a #.
    ASSERT_EQ(gone->files.front().blocks.size(), 2);
    EXPECT_EQ(gone->files.front().blocks[0].id, QStringLiteral("src/upload.ts#0")) << "ordered by index";
    // The message's blocks carry a hunk header but no code, which leaves nothing to fill the lines
    // with.
    EXPECT_TRUE(gone->files.front().blocks[0].lines.isEmpty());

    // Here "source_unavailable" stands in the message and the reason is empty. The call has to
    // fail, which shows that the message text is not searched for it.
    server.fail(GetReviewSource, {QStringLiteral("not_found"), QStringLiteral("source_unavailable"), {}, 404});
    const auto failed = runTask(lists.reviewSource(message));
    ASSERT_FALSE(failed.has_value()) << "a code alone does not say that the source is gone";
    EXPECT_EQ(failed.error().code, QStringLiteral("not_found"));
}

} // namespace
