/*
 * Checks ReviewAPI in both directions against a test server: the request a call sends, and the
 * value or error it hands back. A test first registers an answer with server.respond or
 * server.fail, then runs the returned task to its end with runTask, and after that reads the
 * recorded calls. Some operations unwrap one message from the response, such as the job or the
 * block, while others return the response whole. Answers must be registered before the call that
 * needs them, and the record grows through a test, so the order of statements matters.
 */
#include "account/AccountFixture.h"

#include "review/api/ReviewAPI.h"
#include "api/RemoteMethods.h"
#include "support/ServerErrors.h"

namespace {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;

class ReviewAPITest : public AccountFixture
{
protected:
    // Parses the newest recorded call as the given message type. At least one call must have been
    // recorded, since constLast needs a non-empty list, and the caller must pick the type that
    // fits the operation just run.
    template<class Request>
    Request lastRequest() const
    {
        return server.calls().constLast().request<Request>();
    }

    // Points at the fixture's account. The base class is constructed before this member and
    // destroyed after it, so the pointer stays valid for as long as api exists.
    ReviewAPI api{&account};
};

TEST_F(ReviewAPITest, JobOperationsSendTheJobAndReturnIt)
{
    v1::GetJobResponse answered;
    answered.mutable_job()->set_id("job-7");
    server.respond(GetJob, answered);
    server.respond(CancelJob, {});

    EXPECT_EQ(runTask(api.getJob(QStringLiteral("job-7"))).value().id(), "job-7");
    // value(0) gives a default message when nothing was recorded, so a missing request shows up as
    // an empty id and not as an out-of-range access.
    EXPECT_EQ(server.requestsTo(GetJob).value(0).job_id(), "job-7");

    const auto cancelled = runTask(api.cancelJob(QStringLiteral("job-8")));
    EXPECT_EQ(cancelled.value().SerializeAsString(), "") << "an absent job reads as the default job";
    EXPECT_EQ(lastRequest<v1::CancelJobRequest>().job_id(), "job-8");
}

// The server tells a retry that brings its envelope from one that does not by the field's presence.
TEST_F(ReviewAPITest, RetrySendsTheEnvelopeOnlyWhenGiven)
{
    server.respond(RetryJob, {});
    ASSERT_TRUE(runTask(api.retryJob(QStringLiteral("job-1"), std::nullopt)).has_value());
    ASSERT_TRUE(runTask(api.retryJob(QStringLiteral("job-1"), v1::CreateReviewRequest())).has_value());

    const QList<RecordedCall> calls = server.calls();
    EXPECT_EQ(calls[0].body, QByteArray("\x0a\x05job-1"));
    // An envelope that is present but empty still takes two bytes, its tag and a zero length, so
    // the body has 2 + 5 + 2 = 9 bytes. The length is passed because the last byte is zero: built
    // from the bare literal, the QByteArray would end before it and hold 8.
    EXPECT_EQ(calls[1].body, QByteArray("\x0a\x05job-1\x1a\x00", 9));
}

TEST_F(ReviewAPITest, ReviewAndBlockOperationsFillTheirRequests)
{
    v1::GetReviewResponse review;
    review.mutable_review()->set_id("rev-1");
    server.respond(GetReview, review);
    v1::CorrectBlockResponse corrected;
    corrected.mutable_block()->set_id("a.cpp#2");
    server.respond(CorrectBlock, corrected);
    server.respond(RemoveCorrection, {});

    // Without a revision the field keeps its default, the empty string; the second call shows that
    // a given one is passed on.
    EXPECT_EQ(runTask(api.getReview(QStringLiteral("rev-1"), std::nullopt)).value().id(), "rev-1");
    EXPECT_EQ(lastRequest<v1::GetReviewRequest>().revision_id(), "");
    runTask(api.getReview(QStringLiteral("rev-1"), QStringLiteral("r2")));
    EXPECT_EQ(lastRequest<v1::GetReviewRequest>().revision_id(), "r2");

    const auto block = runTask(api.correctBlock(QStringLiteral("a.cpp#2"), v1::CATEGORY_BUSINESS_BEHAVIOR, QStringLiteral("@@ -1 +1 @@")));
    EXPECT_EQ(block.value().id(), "a.cpp#2");
    const v1::CorrectBlockRequest sent = lastRequest<v1::CorrectBlockRequest>();
    EXPECT_EQ(sent.block_id(), "a.cpp#2");
    EXPECT_EQ(sent.block_source(), "@@ -1 +1 @@");
    EXPECT_EQ(sent.category(), v1::CATEGORY_BUSINESS_BEHAVIOR);

    EXPECT_TRUE(runTask(api.removeCorrection(QStringLiteral("a.cpp#2"))).has_value());
    EXPECT_EQ(lastRequest<v1::RemoveCorrectionRequest>().block_id(), "a.cpp#2");
}

TEST_F(ReviewAPITest, ForwardingOperationsSendTheirRequestAndReturnTheWholeAnswer)
{
    v1::CreateReviewResponse created;
    created.set_review_id("rev-1");
    created.set_job_id("job-1");
    server.respond(CreateReview, created);
    v1::ReanalyzeReviewResponse reanalyzed;
    reanalyzed.set_revision_id("r3");
    reanalyzed.set_job_id("job-3");
    server.respond(ReanalyzeReview, reanalyzed);
    v1::ListReviewsResponse listed;
    listed.add_reviews()->set_id("rev-1");
    listed.set_next_page_token("p2");
    server.respond(ListReviews, listed);
    server.respond(CompareRevisions, {});
    server.respond(GetReadingState, {});
    server.respond(ClassifyChanges, {});
    server.respond(ClassifyAgentActivity, {});

    v1::CreateReviewRequest create;
    create.set_title("Local changes");
    const auto createdAnswer = runTask(api.createReview(create));
    // Comparing the serialized messages covers all fields at once, so one lost on the way fails
    // here without being named.
    EXPECT_EQ(createdAnswer.value().SerializeAsString(), created.SerializeAsString());
    EXPECT_EQ(lastRequest<v1::CreateReviewRequest>().title(), "Local changes");

    EXPECT_EQ(runTask(api.reanalyzeReview(QStringLiteral("rev-1"))).value().job_id(), "job-3");
    EXPECT_EQ(lastRequest<v1::ReanalyzeReviewRequest>().review_id(), "rev-1");

    v1::ListReviewsRequest list;
    list.set_page_token("p1");
    list.set_reading_started(true);
    EXPECT_EQ(runTask(api.listReviews(list)).value().SerializeAsString(), listed.SerializeAsString());
    EXPECT_EQ(lastRequest<v1::ListReviewsRequest>().SerializeAsString(), list.SerializeAsString());

    ASSERT_TRUE(runTask(api.compareRevisions(QStringLiteral("rev-1"), QStringLiteral("r1"), QStringLiteral("r2"))).has_value());
    const v1::CompareRevisionsRequest compared = lastRequest<v1::CompareRevisionsRequest>();
    EXPECT_EQ(compared.review_id(), "rev-1");
    EXPECT_EQ(compared.from_revision_id(), "r1");
    EXPECT_EQ(compared.to_revision_id(), "r2");

    EXPECT_TRUE(runTask(api.getReadingState({})).has_value());
    EXPECT_TRUE(runTask(api.classifyChanges({})).has_value());
    EXPECT_TRUE(runTask(api.classifyAgentActivity({})).has_value());

    QStringList methods;
    for (const RecordedCall &call : server.calls()) {
        EXPECT_EQ(call.service, QStringLiteral("mirelo.v1.ReviewService"));
        methods.append(call.method);
    }
    // Comparing the full list pins order and number as well: seven operations must leave seven
    // entries, so one that sent twice or not at all would fail.
    EXPECT_EQ(methods, (QStringList{QStringLiteral("CreateReview"), QStringLiteral("ReanalyzeReview"),
                                    QStringLiteral("ListReviews"), QStringLiteral("CompareRevisions"),
                                    QStringLiteral("GetReadingState"), QStringLiteral("ClassifyChanges"),
                                    QStringLiteral("ClassifyAgentActivity")}));
}

TEST(ReviewAPIWithoutStore, FailsAsUnreachable)
{
    // With a null account the task must still finish and carry an error value, so callers can
    // handle this case like any other server error.
    const ReviewAPI api(nullptr);
    EXPECT_EQ(errorOf(runTask(api.getJob(QStringLiteral("job-1")))), ServerError::unavailable());
}

TEST_F(ReviewAPITest, ErrorsPassThroughUnchanged)
{
    server.fail(UpdateReadingState, {QStringLiteral("failed_precondition"), QStringLiteral("The review moved on."),
                                     QStringLiteral("head_moved")});
    EXPECT_EQ(errorOf(runTask(api.updateReadingState({}))),
              (ServerError{QStringLiteral("failed_precondition"), QStringLiteral("The review moved on."),
                           QStringLiteral("head_moved")}));

    // This answer replaces the failing one for the same method, so the second call also shows that
    // api does not hold on to the earlier error.
    server.respond(UpdateReadingState, {});
    EXPECT_TRUE(runTask(api.updateReadingState({})).has_value());
}

} // namespace
