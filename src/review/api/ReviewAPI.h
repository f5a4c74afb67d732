#pragma once

#include "api/ServerError.h"
#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <expected>
#include <optional>

class AccountStore;

// Typed operations of the review service. Each is one authenticated call; errors pass through unchanged.
class ReviewAPI
{
public:
    template<class T>
    using Result = QCoro::Task<std::expected<T, ServerError>>;

    explicit ReviewAPI(AccountStore *account);

    Result<mirelo::v1::CreateReviewResponse> createReview(mirelo::v1::CreateReviewRequest request) const;
    Result<mirelo::v1::Job> getJob(QString jobID) const;
    Result<mirelo::v1::Job> cancelJob(QString jobID) const;
    // The envelope goes along only when the server no longer holds the review's request.
    Result<mirelo::v1::Job> retryJob(QString jobID, std::optional<mirelo::v1::CreateReviewRequest> envelope) const;
    Result<mirelo::v1::ReanalyzeReviewResponse> reanalyzeReview(QString reviewID) const;
    Result<mirelo::v1::CompareRevisionsResponse> compareRevisions(QString reviewID, QString fromRevisionID,
                                                                  QString toRevisionID) const;
    Result<mirelo::v1::ListReviewsResponse> listReviews(mirelo::v1::ListReviewsRequest request) const;
    Result<mirelo::v1::GetReadingStateResponse> getReadingState(mirelo::v1::GetReadingStateRequest request) const;
    Result<void> updateReadingState(mirelo::v1::UpdateReadingStateRequest request) const;
    Result<mirelo::v1::Review> getReview(QString reviewID, std::optional<QString> revisionID) const;
    Result<mirelo::v1::Block> correctBlock(QString blockID, mirelo::v1::Category category, QString blockSource) const;
    Result<mirelo::v1::ClassifyChangesResponse> classifyChanges(mirelo::v1::ClassifyChangesRequest request) const;
    Result<mirelo::v1::ClassifyAgentActivityResponse>
    classifyAgentActivity(mirelo::v1::ClassifyAgentActivityRequest request) const;
    Result<mirelo::v1::Block> removeCorrection(QString blockID) const;
    // The pull request's head as the code host sees it now; no revision is sent as an empty one.
    Result<mirelo::v1::GetPullRequestHeadResponse> pullRequestHead(QString reviewID,
                                                                   std::optional<QString> revisionID) const;

private:
    QPointer<AccountStore> m_account;
};
