/*
 * Turns each review operation into one remote call on the account store. The methods fill a
 * protobuf request and pass it to one of two helpers: callReview answers with the whole response,
 * callForPart moves a single message out of it. Failures come back as a ServerError in the result,
 * and nothing is retried here. The helpers' coroutines own the request and a copy of the account
 * pointer, so a call under way does not depend on the ReviewAPI it was made from.
 */
#include "review/api/ReviewAPI.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"

namespace {

using namespace Rpc::ReviewService;

// Operations take the account store by value so that a temporary ReviewAPI may be awaited.
template<RemoteMethodDescriptor Method>
QCoro::Task<std::expected<typename Method::Response, ServerError>>
callReview(QPointer<AccountStore> account, Method method, typename Method::Request request)
{
    // The pointer is null when no store was given and becomes null when the store is destroyed.
    // Both cases answer with an error and send nothing.
    if (!account)
        co_return std::unexpected(ServerError::unavailable());
    // Named before it is awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto calling = account->call(method, std::move(request));
    co_return co_await std::move(calling);
}

// Part cannot be deduced from the arguments, so callers name it; Method and Pick are deduced. The
// pick function gets the response by mutable reference and may move from it, because the response
// belongs to this coroutine and is not used afterwards.
template<class Part, RemoteMethodDescriptor Method, class Pick>
QCoro::Task<std::expected<Part, ServerError>> callForPart(QPointer<AccountStore> account, Method method,
                                                          typename Method::Request request, Pick pick)
{
    auto calling = callReview(std::move(account), method, std::move(request));
    auto response = co_await std::move(calling);
    // The error is wrapped again because the two results differ in their value type. The pick
    // function does not run on a failure.
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    // An absent part reads as its default value.
    co_return pick(*response);
}

// Protobuf string fields must hold UTF-8, which toStdString produces. A null QString becomes an
// empty string.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// A null store is accepted: each call then answers with the unavailable error.
ReviewAPI::ReviewAPI(AccountStore *account)
    : m_account(account)
{
}

auto ReviewAPI::createReview(mirelo::v1::CreateReviewRequest request) const -> Result<mirelo::v1::CreateReviewResponse>
{
    return callReview(m_account, CreateReview, std::move(request));
}

// A response without a job still counts as success and gives a default Job, so callers cannot tell
// the two apart by testing the result alone.
auto ReviewAPI::getJob(QString jobID) const -> Result<mirelo::v1::Job>
{
    mirelo::v1::GetJobRequest request;
    request.set_job_id(utf8(jobID));
    return callForPart<mirelo::v1::Job>(m_account, GetJob, std::move(request),
                                        [](mirelo::v1::GetJobResponse &r) { return std::move(*r.mutable_job()); });
}

auto ReviewAPI::cancelJob(QString jobID) const -> Result<mirelo::v1::Job>
{
    mirelo::v1::CancelJobRequest request;
    request.set_job_id(utf8(jobID));
    return callForPart<mirelo::v1::Job>(m_account, CancelJob, std::move(request),
                                        [](mirelo::v1::CancelJobResponse &r) { return std::move(*r.mutable_job()); });
}

auto ReviewAPI::retryJob(QString jobID, std::optional<mirelo::v1::CreateReviewRequest> envelope) const
    -> Result<mirelo::v1::Job>
{
    mirelo::v1::RetryJobRequest request;
    request.set_job_id(utf8(jobID));
    // Without an envelope the field stays unset instead of being sent empty. Protobuf keeps that
    // difference for message fields, so the receiver can tell a plain retry from one that brings
    // the request again.
    if (envelope)
        *request.mutable_envelope() = std::move(*envelope);
    return callForPart<mirelo::v1::Job>(m_account, RetryJob, std::move(request),
                                        [](mirelo::v1::RetryJobResponse &r) { return std::move(*r.mutable_job()); });
}

auto ReviewAPI::reanalyzeReview(QString reviewID) const -> Result<mirelo::v1::ReanalyzeReviewResponse>
{
    mirelo::v1::ReanalyzeReviewRequest request;
    request.set_review_id(utf8(reviewID));
    return callReview(m_account, ReanalyzeReview, std::move(request));
}

// All three arguments are strings, so the compiler does not notice a swapped order: the review
// comes first, then the older side of the comparison, then the newer one.
auto ReviewAPI::compareRevisions(QString reviewID, QString fromRevisionID, QString toRevisionID) const
    -> Result<mirelo::v1::CompareRevisionsResponse>
{
    mirelo::v1::CompareRevisionsRequest request;
    request.set_review_id(utf8(reviewID));
    request.set_from_revision_id(utf8(fromRevisionID));
    request.set_to_revision_id(utf8(toRevisionID));
    return callReview(m_account, CompareRevisions, std::move(request));
}

auto ReviewAPI::listReviews(mirelo::v1::ListReviewsRequest request) const -> Result<mirelo::v1::ListReviewsResponse>
{
    return callReview(m_account, ListReviews, std::move(request));
}

auto ReviewAPI::getReadingState(mirelo::v1::GetReadingStateRequest request) const
    -> Result<mirelo::v1::GetReadingStateResponse>
{
    return callReview(m_account, GetReadingState, std::move(request));
}

// A coroutine of its own, unlike the other operations, because it drops the response and reports
// only success or the error. It reads m_account before its first wait and does not use the object
// after it.
auto ReviewAPI::updateReadingState(mirelo::v1::UpdateReadingStateRequest request) const -> Result<void>
{
    auto calling = callReview(m_account, UpdateReadingState, std::move(request));
    auto response = co_await std::move(calling);
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    co_return {};
}

auto ReviewAPI::getReview(QString reviewID, std::optional<QString> revisionID) const -> Result<mirelo::v1::Review>
{
    mirelo::v1::GetReviewRequest request;
    request.set_review_id(utf8(reviewID));
    // No revision is sent as an empty string, so a missing ID and an empty one look the same to
    // the server.
    request.set_revision_id(utf8(revisionID.value_or(QString())));
    return callForPart<mirelo::v1::Review>(m_account, GetReview, std::move(request),
                                           [](mirelo::v1::GetReviewResponse &r) { return std::move(*r.mutable_review()); });
}

// Answers with the block as the server holds it after the correction, so the caller can take over
// the server's version. The block ID and the block's source are both strings and must not be
// swapped.
auto ReviewAPI::correctBlock(QString blockID, mirelo::v1::Category category, QString blockSource) const
    -> Result<mirelo::v1::Block>
{
    mirelo::v1::CorrectBlockRequest request;
    request.set_block_id(utf8(blockID));
    request.set_category(category);
    request.set_block_source(utf8(blockSource));
    return callForPart<mirelo::v1::Block>(m_account, CorrectBlock, std::move(request),
                                          [](mirelo::v1::CorrectBlockResponse &r) { return std::move(*r.mutable_block()); });
}

auto ReviewAPI::classifyChanges(mirelo::v1::ClassifyChangesRequest request) const
    -> Result<mirelo::v1::ClassifyChangesResponse>
{
    return callReview(m_account, ClassifyChanges, std::move(request));
}

// This call and classifyChanges are also handed out as plain functions that hold their own copy of
// ReviewAPI. Such a function may be destroyed while its call is under way, since the helper keeps
// its own account pointer.
auto ReviewAPI::classifyAgentActivity(mirelo::v1::ClassifyAgentActivityRequest request) const
    -> Result<mirelo::v1::ClassifyAgentActivityResponse>
{
    return callReview(m_account, ClassifyAgentActivity, std::move(request));
}

// Needs only the block ID and, like correctBlock, answers with the resulting block.
auto ReviewAPI::removeCorrection(QString blockID) const -> Result<mirelo::v1::Block>
{
    mirelo::v1::RemoveCorrectionRequest request;
    request.set_block_id(utf8(blockID));
    return callForPart<mirelo::v1::Block>(m_account, RemoveCorrection, std::move(request),
                                          [](mirelo::v1::RemoveCorrectionResponse &r) { return std::move(*r.mutable_block()); });
}

// Returns the whole response because the watch of the source reads several of its fields together:
// open, merged, closing time, head commit, head revision and commits ahead. A missing revision is
// sent as an empty string here too.
auto ReviewAPI::pullRequestHead(QString reviewID, std::optional<QString> revisionID) const
    -> Result<mirelo::v1::GetPullRequestHeadResponse>
{
    mirelo::v1::GetPullRequestHeadRequest request;
    request.set_review_id(utf8(reviewID));
    request.set_revision_id(utf8(revisionID.value_or(QString())));
    return callReview(m_account, GetPullRequestHead, std::move(request));
}
