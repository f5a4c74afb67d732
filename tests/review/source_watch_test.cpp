/*
 * Runs the source watch of a review session against a real git repository for a local review and
 * against the fixture's fake server for a pull request. A test builds a Review, opens it through
 * the fixture, then awaits single checks with runTask, starts the endless loop as a coroutine, or
 * does both. The fixture's sleeper stands in for real waiting: the test waits until one sleep is
 * pending, changes the window or the server's answer, and calls wakeAll to let the loop go round
 * again. An answer has to be registered before the round that asks for it.
 */
#include "ReviewSessionFixture.h"

#include "support/GitRepoBuilder.h"

namespace source_watch_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;

class SourceWatch : public ReviewSessionFixture
{
protected:
    // A local review of the branch "main" at its current head, known to the server as "r1".
    Review localReview()
    {
        repo.write(QStringLiteral("a.ts"), "export const a = 1;\n");
        repo.commit(QStringLiteral("base"));
        repo.write(QStringLiteral("a.ts"), "export const a = 2;\n");
        Review review = makeReview({makeFile(QStringLiteral("a.ts"), 1)});
        review.source = {ReviewSource::LocalFolder{QUrl::fromLocalFile(repo.path())}};
        review.headRef = QStringLiteral("main");
        // The head is the hash this commit returns, so a check made right after opening finds the
        // branch where the analysis left it.
        review.headSHA = repo.commit(QStringLiteral("head"));
        review.remoteID = QStringLiteral("r1");
        review.revisionID = QStringLiteral("rev-1");
        return review;
    }

    // A review of pull request 7. Its head is a made-up string, since the watch asks the server
    // about it and no git repository has to know the commit.
    Review pullRequest()
    {
        Review review = makeReview({makeFile(QStringLiteral("a.ts"), 1)});
        review.source = {ReviewSource::PullRequest{QStringLiteral("GitHub"), QStringLiteral("repo-1"), 7}};
        review.headSHA = QStringLiteral("aaaa111");
        review.remoteID = QStringLiteral("r1");
        review.revisionID = QStringLiteral("rev-1");
        return review;
    }

    GitRepoBuilder repo;
};

TEST_F(SourceWatch, NewLocalCommitsAreCountedWithRealGit)
{
    ReviewSession &review = open(localReview());
    EXPECT_TRUE(runTask(review.sourceWatch().check()));
    EXPECT_EQ(review.newCommits(), std::nullopt) << "the branch is still at the analysed head";

    repo.write(QStringLiteral("b.ts"), "1\n");
    repo.commit(QStringLiteral("one"));
    repo.write(QStringLiteral("b.ts"), "2\n");
    const QString newHead = repo.commit(QStringLiteral("two"));
    // The reloaded review holds a revision whose head is the new commit. Its id is the third value
    // of the NewCommits expected below; the first is 2, for the commits "one" and "two" on top of
    // the analysed head.
    v1::GetReviewResponse reloaded;
    v1::Revision *revision = reloaded.mutable_review()->add_revisions();
    revision->set_id("rev-2");
    revision->set_head_sha(newHead.toStdString());
    server.respond(GetReview, reloaded);

    EXPECT_TRUE(runTask(review.sourceWatch().check()));
    EXPECT_EQ(review.newCommits(), (NewCommits{2, newHead, QStringLiteral("rev-2")}));
    EXPECT_EQ(count(GetReview), 1) << "a head seen for the first time reloads the revisions";
    EXPECT_TRUE(runTask(review.sourceWatch().check()));
    EXPECT_EQ(count(GetReview), 1) << "the same head is not reloaded again";

    // The branch is deleted: nothing to count, and the watch goes on.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
    // Git refuses to delete the branch that is checked out, hence the switch to "other" first.
    repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("main")});
    EXPECT_TRUE(runTask(review.sourceWatch().check()));
    EXPECT_EQ(review.newCommits(), std::nullopt);
}

TEST_F(SourceWatch, AnAnalysedHeadThatIsNoCommitNameNeverReachesGit)
{
    Review review = localReview();
    repo.write(QStringLiteral("b.ts"), "1\n");
    const QString newHead = repo.commit(QStringLiteral("one"));
    // Git would read this head as its --output option and create the named file, so the file's
    // absence at the end shows that the string was not passed on. The check still succeeds and
    // reports the new head.
    review.headSHA = QStringLiteral("--output=") + repo.filePath(QStringLiteral("written"));
    ReviewSession &watched = open(review);
    EXPECT_TRUE(runTask(watched.sourceWatch().check()));
    EXPECT_EQ(watched.newCommits(), (NewCommits{1, newHead, std::nullopt}));
    EXPECT_FALSE(QFileInfo::exists(repo.filePath(QStringLiteral("written"))));
}

TEST_F(SourceWatch, LostAccessEndsTheWatchForGood)
{
    server.fail(GetPullRequestHead, {QStringLiteral("not_found"), QStringLiteral("No such pull request."), {}, 404});
    ReviewSession &review = open(pullRequest());
    bool ended = false;
    // The lambda takes its state as parameters because a coroutine keeps those in its own frame.
    // Captures would belong to the lambda object, which is gone after this statement while the
    // watch may still run.
    [](ReviewSession &s, CancellationToken stop, bool &ended) -> QCoro::Task<> {
        co_await s.sourceWatch().watch(stop);
        ended = true;
    }(review, stop, ended);
    ASSERT_TRUE(eventually([&] { return ended; }));
    EXPECT_TRUE(review.accessLost());
    EXPECT_EQ(count(GetPullRequestHead), 1);
    EXPECT_FALSE(runTask(review.sourceWatch().check()));
    EXPECT_EQ(count(GetPullRequestHead), 1) << "a source this account lost is not asked about again";
}

TEST_F(SourceWatch, ClosingTheSessionEndsTheWatchWithoutAnotherCheck)
{
    ReviewSession &review = open(pullRequest());
    review.setMainWindowVisible(false);
    // The flag is shared because the coroutine may outlive a test that stops at a failed
    // assertion; its own copy of the pointer keeps the flag alive.
    const auto ended = std::make_shared<bool>(false);
    [](ReviewSession *s, CancellationToken stop, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await s->sourceWatch().watch(stop);
        *ended = true;
    }(&review, stop, ended);
    // The watch must be inside its sleep before the session goes, or the test would not show that
    // closing ends a sleeping watch.
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));

    // This destroys the session, so `review` dangles from here on. After its await the coroutine
    // touches only the shared flag.
    session.reset();
    EXPECT_EQ(sleeper.pendingCount(), 0u);
    ASSERT_TRUE(eventually([&] { return *ended; }));
    EXPECT_EQ(count(GetPullRequestHead), 0);
}

TEST_F(SourceWatch, APullRequestWatchReportsNewCommitsThenTheClose)
{
    v1::GetPullRequestHeadResponse head;
    head.set_open(true);
    head.set_head_sha("bbbb222");
    head.set_commits_ahead(3);
    server.respond(GetPullRequestHead, head);
    ReviewSession &review = open(pullRequest());
    review.setMainWindowVisible(false);
    bool ended = false;
    [](ReviewSession &s, CancellationToken stop, bool &ended) -> QCoro::Task<> {
        co_await s.sourceWatch().watch(stop);
        ended = true;
    }(review, stop, ended);
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    EXPECT_EQ(sleeper.requests().back().duration, std::chrono::seconds(30));
    EXPECT_EQ(count(GetPullRequestHead), 0) << "nothing is asked while no main window shows";

    review.setMainWindowVisible(true);
    sleeper.wakeAll();
    // The next pending sleep shows that the round is over and its answer has been applied, which
    // the request count alone would not.
    ASSERT_TRUE(eventually([&] { return count(GetPullRequestHead) == 1 && sleeper.pendingCount() == 1; }));
    EXPECT_EQ(review.newCommits(), (NewCommits{3, QStringLiteral("bbbb222"), std::nullopt}));
    EXPECT_EQ(count(GetReview), 0) << "no revision was named";

    // The second answer still says three commits ahead. The close wins: it ends the watch and
    // clears the count.
    head.set_open(false);
    head.mutable_closed_at()->set_seconds(1'700'000'000);
    server.respond(GetPullRequestHead, head);
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return ended; }));
    EXPECT_EQ(review.review().closedSource, (ClosedSource{false, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)}));
    EXPECT_EQ(review.newCommits(), std::nullopt);
}

TEST_F(SourceWatch, TheNewerRevisionIsFollowedUntilItSettles)
{
    v1::GetJobResponse failed;
    failed.mutable_job()->set_state(v1::JOB_STATE_FAILED);
    server.respond(GetJob, failed);
    Review review = pullRequest();
    // The newest revision comes first, so rev-2 stands before the shown rev-1 and is the newer one
    // to follow.
    review.revisions = {revision("rev-2", v1::JOB_STATE_ANALYZING), revision("rev-1", v1::JOB_STATE_COMPLETE)};
    review.revisions[0].jobID = QStringLiteral("job-2");
    ReviewSession &watched = open(review);
    ASSERT_EQ(watched.newerRevision().value().id, QStringLiteral("rev-2"));
    bool ended = false;
    [](ReviewSession &s, CancellationToken stop, bool &ended) -> QCoro::Task<> {
        co_await s.sourceWatch().followNewerRevision(stop);
        ended = true;
    }(watched, stop, ended);
    // The follower sleeps before it asks. The prepared answer is already final, so asking first
    // would have ended it with no sleep pending.
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    EXPECT_EQ(sleeper.requests().back().duration, std::chrono::seconds(5));
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return ended; }));
    EXPECT_EQ(server.requestsTo(GetJob).value(0).job_id(), "job-2");
    // A failed job counts as settled too, and its state is written into the review's own list of
    // revisions.
    EXPECT_EQ(watched.review().revisions[0].state, v1::JOB_STATE_FAILED);
}

} // namespace source_watch_test
