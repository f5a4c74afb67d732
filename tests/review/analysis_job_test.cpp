/*
 * Checks how a review's analysis is polled, cancelled, retried and started against a fake server.
 * A test first installs the server's answers, then opens a session on a hand-built review, starts
 * one of the job's coroutines and compares the review's status and the number of requests sent. A
 * poll's wait ends when the test wakes the sleeper or the wait is cancelled, so polling tests
 * alternate between waiting for a pending sleep and waking it. Retry and analyze tests that need
 * file contents work on a small real git repository.
 */
#include "ReviewSessionFixture.h"

#include "git/LocalRepository.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"

#include <QFile>

#include <chrono>

namespace analysis_job_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;
using S = AnalysisStatus;

// The defaults describe a job with no counts and no message; a test that leaves the message empty
// and still expects a sentence is checking the client's own wording.
v1::Job job(const char *id, v1::JobState state, int done = 0, int total = 0, const char *message = "")
{
    v1::Job record;
    record.set_id(id);
    record.set_state(state);
    record.set_blocks_done(done);
    record.set_blocks_total(total);
    record.set_message(message);
    return record;
}

v1::GetJobResponse answer(v1::Job record)
{
    v1::GetJobResponse response;
    *response.mutable_job() = std::move(record);
    return response;
}

// A server review whose analysed block carries a judgment.
v1::GetReviewResponse analysedReview()
{
    // The path, block index and revision match those of runningReview(), so a reload can join the
    // server's block "b1" to the local block "a.ts#0".
    v1::GetReviewResponse response;
    v1::Review *review = response.mutable_review();
    review->set_id("r1");
    review->set_revision_id("rev-1");
    v1::ReviewFile *file = review->add_files();
    file->set_path("a.ts");
    v1::Block *block = file->add_blocks();
    block->set_id("b1");
    block->set_index(0);
    block->mutable_judgment()->set_category(v1::CATEGORY_MECHANICAL_ONLY);
    block->mutable_judgment()->set_confidence(v1::CONFIDENCE_HIGH);
    v1::Revision *revision = review->add_revisions();
    revision->set_id("rev-1");
    return response;
}

// The starting point of most tests here: a review the server knows, with a job under way. A test
// that needs another status or no job changes its copy before opening it.
Review runningReview()
{
    FileChange file = makeFile(QStringLiteral("a.ts"), 0);
    file.blocks = {makeBlock(QStringLiteral("a.ts"), 0)};
    Review review = makeReview({file});
    review.remoteID = QStringLiteral("r1");
    review.revisionID = QStringLiteral("rev-1");
    review.jobID = QStringLiteral("job-1");
    // The two numbers are blocks done and blocks in total. The flag is true while the job is
    // queued and false once blocks are being analysed, as the polling test shows.
    review.analysis = {S::Running{0, 0, true}};
    return review;
}

class AnalysisJob : public ReviewSessionFixture
{
};

TEST_F(AnalysisJob, PollingFollowsTheJobToItsEndThenReloadsAndLoadsTheReadingState)
{
    auto records = std::make_shared<QList<v1::Job>>(QList<v1::Job>{
        job("other", v1::JOB_STATE_COMPLETE), job("job-1", v1::JOB_STATE_QUEUED, 0, 40),
        job("job-1", v1::JOB_STATE_ANALYZING, 10, 40), job("job-1", v1::JOB_STATE_COMPLETE, 40, 40)});
    server.handle(GetJob, [records](const v1::GetJobRequest &) {
        // Each request uses up one record, but the last one stays, so the list never runs empty.
        // It sits behind a shared pointer because a lambda's own captures are const here and could
        // not be shortened.
        const v1::Job next = records->size() > 1 ? records->takeFirst() : records->first();
        return FakeConnectServer::Reply<v1::GetJobResponse>(answer(next));
    });
    server.respond(GetReview, analysedReview());
    server.respond(GetReadingState, {});
    ReviewSession &review = open(runningReview());
    // Checked before polling, so that the inspector showing at the end is known to come from the
    // reload.
    ASSERT_FALSE(review.showInspector());

    bool ended = false;
    // The lambda captures nothing and takes what it needs as parameters: parameters live in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    [](ReviewSession &s, CancellationToken stop, bool &ended) -> QCoro::Task<> {
        co_await s.analysisJob().poll(stop);
        ended = true;
    }(review, stop, ended);

    // Another job's record is ignored and the poll goes on.
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    EXPECT_EQ(review.review().analysis, (S{S::Running{0, 0, true}}));
    EXPECT_EQ(sleeper.requests().back().duration, std::chrono::seconds(2));
    sleeper.wakeAll();
    // The request count alone could be reached before the answer was handled. A new pending sleep
    // shows that the answer was applied and the poll has begun its next wait.
    ASSERT_TRUE(eventually([&] { return count(GetJob) == 2 && sleeper.pendingCount() == 1; }));
    EXPECT_EQ(review.review().analysis, (S{S::Running{0, 40, true}})) << "queued: nothing done yet";
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return count(GetJob) == 3 && sleeper.pendingCount() == 1; }));
    EXPECT_EQ(review.review().analysis, (S{S::Running{10, 40, false}}));
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return ended; }));

    EXPECT_EQ(review.review().analysis, S{S::Complete{}});
    EXPECT_TRUE(review.review().analyzedAt.has_value());
    EXPECT_EQ(count(GetReview), 1);
    EXPECT_EQ(count(GetReadingState), 1);
    EXPECT_EQ(server.requestsTo(GetJob).constLast().job_id(), "job-1");
    EXPECT_TRUE(review.showInspector());
    EXPECT_EQ(review.inspectedBlockID(), QStringLiteral("a.ts#0"));
    EXPECT_EQ(review.review().files[0].blocks[0].remoteID, QStringLiteral("b1"));
    // No further sleep was asked for, so the poll stopped at the final status.
    EXPECT_EQ(sleeper.pendingCount(), 0u);
}

TEST_F(AnalysisJob, NothingIsAskedWhileNoMainWindowIsVisible)
{
    // The answer would turn the status to failed at the first request, so a request sent too early
    // could not go unnoticed.
    server.respond(GetJob, answer(job("job-1", v1::JOB_STATE_FAILED)));
    ReviewSession &review = open(runningReview());
    review.setMainWindowVisible(false);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    review.analysisJob().poll(stop);
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    sleeper.wakeAll();
    // Requests are only ever added to this list, so a second entry proves that the poll went round
    // once more while hidden, without asking the server.
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 2; }));
    EXPECT_EQ(count(GetJob), 0);

    review.setMainWindowVisible(true);
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return count(GetJob) == 1 && review.review().analysis.is<S::Failed>(); }));
    EXPECT_EQ(review.review().analysis, (S{S::Failed{QStringLiteral("The analysis failed. No code was collapsed.")}}));
    EXPECT_EQ(count(GetReview), 0) << "a failed job loads nothing";
}

TEST_F(AnalysisJob, AFailedReloadKeepsTheAnalysisRunningUntilTheNextPollSucceeds)
{
    server.respond(GetJob, answer(job("job-1", v1::JOB_STATE_PARTIAL)));
    server.fail(GetReview, {QStringLiteral("unavailable"), QStringLiteral("The server is resting."), {}, 503});
    server.respond(GetReadingState, {});
    ReviewSession &review = open(runningReview());
    review.analysisJob().poll(stop);
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    EXPECT_EQ(review.serverMessage(), QStringLiteral("The server is resting."));
    // The record already says partial, but the status waits for the reload. A final status would
    // end the polling, and the judgments would never be fetched.
    EXPECT_TRUE(review.review().analysis.is<S::Running>());

    // The new answer has to be in place before the wake, because the woken poll asks again
    // straight away.
    server.respond(GetReview, analysedReview());
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return review.review().analysis.is<S::Partial>(); }));
    EXPECT_EQ(review.review().analysis, (S{S::Partial{QStringLiteral("Some blocks were not classified. They stay visible.")}}));
}

TEST_F(AnalysisJob, ClosingTheSessionEndsThePollsWait)
{
    server.respond(GetJob, answer(job("job-1", v1::JOB_STATE_ANALYZING, 1, 4)));
    const auto ended = std::make_shared<bool>(false);
    // The coroutine reads the session pointer once, before it first suspends, and shares ownership
    // of the flag, so it can finish after the session is destroyed.
    [](ReviewSession *s, CancellationToken stop, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await s->analysisJob().poll(stop);
        *ended = true;
    }(&open(runningReview()), stop, ended);
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));

    // Neither the stop token nor the sleeper is touched here, so the wait can end only through the
    // session's destruction. The pending count is read without running the event loop, which means
    // the cancellation happens inside the reset.
    session.reset();
    EXPECT_EQ(sleeper.pendingCount(), 0u);
    ASSERT_TRUE(eventually([&] { return *ended; }));
    EXPECT_EQ(count(GetJob), 1);
}

TEST_F(AnalysisJob, AnAnswerArrivingAfterTheSessionWentChangesNothing)
{
    auto held = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(v1::RetryJobResponse()));
    server.handleHttp(RetryJob, [held](const v1::RetryJobRequest &) {
        HttpResponse response;
        response.held = held;
        return response;
    });
    Review failed = runningReview();
    failed.analysis = {S::Failed{QStringLiteral("x")}};
    const auto ended = std::make_shared<bool>(false);
    [](ReviewSession *s, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await s->analysisJob().retry();
        *ended = true;
    }(&open(failed), ended);
    ASSERT_TRUE(eventually([&] { return held->waiting(); }));

    // The order matters: the request is known to be waiting, then the session goes, and only then
    // is the answer released. Released earlier, it could arrive while the session still exists.
    session.reset();
    held->release();
    ASSERT_TRUE(eventually([&] { return *ended; }));
}

TEST_F(AnalysisJob, PollingEndsAtOnceWithoutAJobOrARunningAnalysis)
{
    Review complete = runningReview();
    complete.analysis = {S::Complete{}};
    // Nothing wakes the sleeper in this test, so poll() has to return by itself before any wait.
    runTask(open(complete).analysisJob().poll(stop));
    Review jobless = runningReview();
    jobless.jobID.reset();
    runTask(open(jobless).analysisJob().poll(stop));
    // The session is now the one without a job, so cancel() and retry() must also return without a
    // request.
    runTask(session->analysisJob().cancel());
    runTask(session->analysisJob().retry());
    EXPECT_FALSE(session->analysisJob().canRetry());
    EXPECT_TRUE(server.calls().isEmpty());
}

TEST_F(AnalysisJob, RetryNeedsAJobWhoseAnalysisIsNotRunning)
{
    const struct {
        const char *name;
        std::optional<QString> job;
        AnalysisStatus analysis;
        bool want;
    } cases[] = {
        {"failed", QStringLiteral("j1"), {AnalysisStatus::Failed{}}, true},
        {"partial", QStringLiteral("j1"), {AnalysisStatus::Partial{}}, true},
        {"canceled", QStringLiteral("j1"), {AnalysisStatus::Canceled{}}, true},
        {"complete", QStringLiteral("j1"), {AnalysisStatus::Complete{}}, true},
        {"running", QStringLiteral("j1"), {AnalysisStatus::Running{}}, false},
        {"no job", {}, {AnalysisStatus::Failed{}}, false},
    };
    // Each turn replaces the fixture's session, so no state carries over from one case to the
    // next.
    for (const auto &test : cases) {
        Review review = runningReview();
        review.jobID = test.job;
        review.analysis = test.analysis;
        EXPECT_EQ(open(review).analysisJob().canRetry(), test.want) << test.name;
    }
}

TEST_F(AnalysisJob, CancelAppliesTheCanceledRecordAtOnce)
{
    v1::CancelJobResponse canceled;
    *canceled.mutable_job() = job("job-1", v1::JOB_STATE_CANCELED, 12, 40);
    // GetJob gets no answer in this test: the canceled status and its counts, 12 of 40, come from
    // the record inside the cancel response. The review is still reloaded once, to fetch the
    // blocks classified before the cancel.
    server.respond(CancelJob, canceled);
    server.respond(GetReview, analysedReview());
    server.respond(GetReadingState, {});
    ReviewSession &review = open(runningReview());
    runTask(review.analysisJob().cancel());
    EXPECT_EQ(review.review().analysis,
              (S{S::Canceled{QStringLiteral("The analysis was canceled. 12 of 40 blocks were classified, and their "
                                            "answers are kept.")}}));
    EXPECT_EQ(count(GetReview), 1);
}

TEST_F(AnalysisJob, ASecondRetryWhileTheFirstIsUnderWayIsIgnored)
{
    auto held = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(v1::RetryJobResponse()));
    server.handleHttp(RetryJob, [held](const v1::RetryJobRequest &) {
        HttpResponse response;
        response.held = held;
        return response;
    });
    Review failed = runningReview();
    failed.analysis = {S::Failed{QStringLiteral("x")}};
    ReviewSession &review = open(failed);
    ASSERT_TRUE(review.analysisJob().canRetry());
    // Runs up to its first suspension before returning, so the busy state is already set on the
    // next line and refuses the second retry.
    review.analysisJob().retry();
    EXPECT_TRUE(review.serverBusy());
    EXPECT_FALSE(review.analysisJob().canRetry());
    review.analysisJob().retry();
    ASSERT_TRUE(eventually([&] { return held->waiting(); }));
    held->release();
    ASSERT_TRUE(eventually([&] { return !review.serverBusy(); }));
    EXPECT_EQ(count(RetryJob), 1);
    // The server's response was empty, so the client itself puts the analysis back to queued with
    // zero counts.
    EXPECT_EQ(review.review().analysis, (S{S::Running{0, 0, true}}));
}

// A local review of two real commits: base adds a.ts, head changes it.
struct LocalClone {
    GitRepoBuilder repo;
    QString base;
    QString head;
    QString patch;

    LocalClone()
    {
        repo.write(QStringLiteral("a.ts"), "export const a = 1;\n");
        base = repo.commit(QStringLiteral("base"));
        repo.write(QStringLiteral("a.ts"), "export const a = 2;\n");
        head = repo.commit(QStringLiteral("head"));
        // The ids and the diff are kept as text, so review() still works after a test has removed
        // commits from the repository.
        patch = repo.git({QStringLiteral("diff"), base, head});
    }

    // Keeps the running status of runningReview(); a test that retries has to replace it, since a
    // running analysis cannot be retried.
    Review review() const
    {
        Review review = runningReview();
        review.source = {ReviewSource::LocalFolder{QUrl::fromLocalFile(repo.path())}};
        review.baseSHA = base;
        review.headSHA = head;
        review.headRef = QStringLiteral("main");
        review.files[0].language = Language::typescript;
        review.patch = patch.toUtf8();
        return review;
    }
};

TEST_F(AnalysisJob, RetryRebuildsAGoneEnvelopeFromTheClone)
{
    const ConnectErrorReply gone{QStringLiteral("failed_precondition"), QStringLiteral("The analysed files are gone."),
                                 QStringLiteral("envelope_gone")};
    server.handle(RetryJob, [gone](const v1::RetryJobRequest &request) {
        // Refuses a request without the files and accepts one that carries them, so a single
        // retry() needs two requests to succeed.
        if (request.has_envelope())
            return FakeConnectServer::Reply<v1::RetryJobResponse>(v1::RetryJobResponse());
        return FakeConnectServer::Reply<v1::RetryJobResponse>(std::unexpect, gone);
    });

    LocalClone clone;
    Review local = clone.review();
    local.analysis = {S::Failed{}};
    ReviewSession &review = open(local);
    runTask(review.analysisJob().retry());
    ASSERT_EQ(count(RetryJob), 2);
    const v1::RetryJobRequest second = server.requestsTo(RetryJob)[1];
    EXPECT_EQ(second.envelope().head_sha(), clone.head.toStdString());
    EXPECT_EQ(second.envelope().files(0).new_text(), "export const a = 2;\n");
    EXPECT_EQ(review.review().analysis, (S{S::Running{0, 0, true}}));
    EXPECT_EQ(review.serverMessage(), std::nullopt);

    // A pull request has no clone to rebuild from: the server's sentence is shown.
    Review pullRequest = runningReview();
    pullRequest.source = {ReviewSource::PullRequest{QStringLiteral("GitHub"), QStringLiteral("repo-1"), 7}};
    pullRequest.analysis = {S::Failed{}};
    runTask(open(pullRequest).analysisJob().retry());
    // The count runs over the whole test: two requests from the local review and one from the pull
    // request, which is not repeated.
    EXPECT_EQ(count(RetryJob), 3);
    EXPECT_EQ(session->serverMessage(), QStringLiteral("The analysed files are gone."));
    EXPECT_FALSE(session->serverBusy());
}

TEST_F(AnalysisJob, RetrySaysSoWhenTheCloneLostTheCommitsOrTheServerNamesNoCommit)
{
    server.fail(RetryJob, {QStringLiteral("failed_precondition"), QStringLiteral("Gone."), QStringLiteral("envelope_gone")});
    LocalClone clone;
    // All three steps are needed, in this order. The reset takes the head commit off the branch,
    // expiring the reflog drops the last entries that keep it reachable, and only then can gc
    // delete it.
    clone.repo.git({QStringLiteral("reset"), QStringLiteral("--hard"), clone.base});
    clone.repo.git({QStringLiteral("reflog"), QStringLiteral("expire"), QStringLiteral("--expire=now"), QStringLiteral("--all")});
    clone.repo.git({QStringLiteral("gc"), QStringLiteral("--prune=now"), QStringLiteral("--quiet")});
    const QString commitsGone = QStringLiteral(
        "The folder no longer holds the commits of this analysis. Choose a clone with both commits, then retry.");

    // Every case must end in the same sentence. Git would read a head that begins with dashes as
    // an option, and a branch name can point to another commit than the one analysed.
    const struct {
        const char *name;
        QString head;
    } cases[] = {
        {"the head commit was pruned", clone.head},
        {"a head that is no commit name never reaches git", QStringLiteral("--output=/tmp/x")},
        {"a branch name is not a commit name", QStringLiteral("main")},
    };
    for (const auto &test : cases) {
        Review local = clone.review();
        local.headSHA = test.head;
        local.analysis = {S::Failed{}};
        runTask(open(local).analysisJob().retry());
        EXPECT_EQ(session->serverMessage(), commitsGone) << test.name;
        EXPECT_FALSE(session->serverBusy()) << test.name;
    }
    // One request for each of the three cases; a rebuilt envelope would have added another.
    EXPECT_EQ(count(RetryJob), 3) << "no envelope was sent";
}

TEST_F(AnalysisJob, AnalyzeSendsALocalReviewOnceAndReportsTheLimit)
{
    signIn();
    auto held = std::make_shared<HeldAnswer>(FakeConnectServer::errorResponse(
        {QStringLiteral("resource_exhausted"), QStringLiteral("The workspace analysed its 50 reviews this month."), {}, 429}));
    server.handleHttp(CreateReview, [held](const v1::CreateReviewRequest &) {
        HttpResponse response;
        response.held = held;
        return response;
    });
    LocalClone clone;
    ReviewSession &review = open(clone.review());
    review.analysisJob().analyze();
    EXPECT_TRUE(review.serverBusy());
    // This call finishes although the first request's answer is still held, which shows that it
    // returns at once instead of queueing behind the first.
    runTask(review.analysisJob().analyze());
    ASSERT_TRUE(eventually([&] { return held->waiting(); }));
    held->release();
    ASSERT_TRUE(eventually([&] { return !review.serverBusy(); }));
    EXPECT_EQ(count(CreateReview), 1) << "the second press was refused while the first was under way";
    // The resource_exhausted error goes to its own field, and the general server message stays
    // empty.
    EXPECT_EQ(review.limitReached(), QStringLiteral("The workspace analysed its 50 reviews this month."));
    EXPECT_EQ(review.serverMessage(), std::nullopt);

    // Nothing to classify: said at once, nothing sent.
    Review python = clone.review();
    // The path is still a.ts; the language set on the file is what rules it out.
    python.files[0].language = Language::python;
    runTask(open(python).analysisJob().analyze());
    EXPECT_EQ(session->serverMessage(),
              QStringLiteral("Nothing in this comparison can be analyzed: no TypeScript or JavaScript file within the limits."));
    EXPECT_EQ(count(CreateReview), 1);
}

TEST_F(AnalysisJob, AnalyzeTakesTheJobTheServerStarted)
{
    signIn();
    v1::CreateReviewResponse created;
    created.set_review_id("r9");
    created.set_job_id("job-9");
    server.respond(CreateReview, created);
    LocalClone clone;
    Review local = clone.review();
    // The ids and the status are cleared first, so the values found afterwards cannot be left over
    // from runningReview().
    local.remoteID.reset();
    local.jobID.reset();
    local.analysis = {};
    ReviewSession &review = open(local);
    runTask(review.analysisJob().analyze());
    EXPECT_EQ(review.review().remoteID, QStringLiteral("r9"));
    EXPECT_EQ(review.review().workspaceID, QStringLiteral("ws-1"));
    EXPECT_EQ(review.review().jobID, QStringLiteral("job-9"));
    EXPECT_EQ(review.review().analysis, (S{S::Running{0, 0, true}}));
    // The request carries the file's text from the base commit, not only the diff.
    EXPECT_EQ(server.requestsTo(CreateReview).value(0).files(0).old_text(), "export const a = 1;\n");
}

// A file in EUC-JP gives the diff bytes that are not UTF-8; the request's diff is text, so the server
// would refuse the whole body.
TEST_F(AnalysisJob, AnalyzeSendsADiffThatIsNotUtf8AsText)
{
    signIn();
    v1::CreateReviewResponse created;
    created.set_review_id("r9");
    created.set_job_id("job-9");
    server.respond(CreateReview, created);
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.ts"), "export const a = 1;\n");
    const QString base = repo.commit(QStringLiteral("base"));
    // "// 日本" in EUC-JP.
    const QByteArray comment = "// \xC6\xFC\xCB\xDC\n";
    repo.write(QStringLiteral("a.ts"), comment + "export const a = 2;\n");
    const QString head = repo.commit(QStringLiteral("head"));
    RepositoryInfo info;
    info.root = QFile::encodeName(repo.path());
    info.name = QStringLiteral("repo");
    // The review is built by LocalRepository instead of by hand, so its patch holds the bytes as
    // git printed them.
    const auto built = runTask(LocalRepository::onFolder(info.root)
                                   .review(ChosenRevision::typed(base), ChosenRevision::typed(head), QStringLiteral("Title"), info));
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->patch && built->patch->contains(comment));

    ReviewSession &review = open(*built);
    runTask(review.analysisJob().analyze());
    EXPECT_EQ(review.serverMessage(), std::nullopt);
    EXPECT_EQ(review.review().remoteID, QStringLiteral("r9"));
    const std::string sent = server.requestsTo(CreateReview).value(0).unified_diff();
    // Decoding as UTF-8 puts U+FFFD in place of invalid bytes, and the request must carry exactly
    // that text.
    EXPECT_EQ(sent, QString::fromUtf8(*built->patch).toStdString());
    // The plus sign marks the added line. 0xC6 opens a two-byte sequence that 0xFC cannot
    // continue, so a replacement character comes right after the slashes and the blank.
    EXPECT_NE(sent.find("+// \uFFFD"), std::string::npos);
    // What the review shows keeps git's bytes.
    EXPECT_TRUE(review.review().patch->contains(comment));
}

} // namespace analysis_job_test
