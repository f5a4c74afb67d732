// None of the calls checks the workspace: an answer that arrives after a switch is still returned, or kept
// under its key, and the caches are emptied only when no workspace is signed in.
#include "connections/PullRequestsStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "review/PullRequestReview.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace v1 = mirelo::v1;

namespace {

template<class Request>
Request pullRequestRequestFor(const v1::PullRequest &pullRequest)
{
    Request request;
    request.set_provider(pullRequest.provider());
    request.set_repository_id(pullRequest.repository_id());
    request.set_number(pullRequest.number());
    return request;
}

template<class Request>
Request repositoryRequestFor(const RepoKey &key)
{
    Request request;
    request.set_provider(key.provider);
    request.set_repository_id(key.repositoryID.toStdString());
    return request;
}

} // namespace

PullRequestsStore::PullRequestsStore(AccountStore &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
}

QCoro::Task<std::expected<void, ServerError>> PullRequestsStore::loadPullRequests(RepoKey key)
{
    const OwnerGuard guard(this);
    auto listing = m_account.call(Rpc::ConnectionService::ListPullRequests,
                                  repositoryRequestFor<v1::ListPullRequestsRequest>(key));
    auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(std::move(listed.error()));
    if (guard) {
        m_pullRequests.insert(key, {listed->pull_requests().begin(), listed->pull_requests().end()});
        Q_EMIT pullRequestsChanged();
    }
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> PullRequestsStore::loadCommits(RepoKey key)
{
    const OwnerGuard guard(this);
    auto listing = m_account.call(Rpc::ConnectionService::ListCommits,
                                  repositoryRequestFor<v1::ListCommitsRequest>(key));
    auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(std::move(listed.error()));
    if (guard) {
        m_commits.insert(key, std::move(*listed));
        Q_EMIT commitsChanged();
    }
    co_return {};
}

void PullRequestsStore::clear()
{
    if (!m_pullRequests.isEmpty()) {
        m_pullRequests.clear();
        Q_EMIT pullRequestsChanged();
    }
    if (!m_commits.isEmpty()) {
        m_commits.clear();
        Q_EMIT commitsChanged();
    }
}

QCoro::Task<std::expected<Review, ServerError>> PullRequestsStore::reviewSource(v1::Review message)
{
    v1::GetReviewSourceRequest request;
    request.set_review_id(message.id());
    request.set_revision_id(message.revision_id());
    auto reading = m_account.call(Rpc::ReviewService::GetReviewSource, std::move(request));
    auto read = co_await std::move(reading);
    if (!read) {
        // Only the reason says that the source is gone; a code alone may mean anything.
        if (read.error().reason != QLatin1StringView("source_unavailable"))
            co_return std::unexpected(std::move(read.error()));
        co_return reviewFromPullRequest(message, std::nullopt);
    }
    // A pull request's diff can be large: parsing it grows with it.
    QFuture<Review> building = QtConcurrent::run(
        [message = std::move(message), diff = QString::fromStdString(read->unified_diff())] {
            return reviewFromPullRequest(message, diff);
        });
    co_return co_await building;
}

QCoro::Task<std::expected<v1::GetCommitResponse, ServerError>> PullRequestsStore::commit(RepoKey key, QString sha)
{
    auto request = repositoryRequestFor<v1::GetCommitRequest>(key);
    request.set_sha(sha.toStdString());
    auto reading = m_account.call(Rpc::ConnectionService::GetCommit, std::move(request));
    co_return co_await std::move(reading);
}

QCoro::Task<std::expected<v1::PreviewPullRequestReviewResponse, ServerError>>
PullRequestsStore::previewPullRequestReview(v1::PullRequest pullRequest)
{
    auto previewing = m_account.call(Rpc::ReviewService::PreviewPullRequestReview,
                                     pullRequestRequestFor<v1::PreviewPullRequestReviewRequest>(pullRequest));
    co_return co_await std::move(previewing);
}

QCoro::Task<std::expected<QString, ServerError>>
PullRequestsStore::createReviewFromPullRequest(v1::PullRequest pullRequest, QString expectedHeadSHA)
{
    auto request = pullRequestRequestFor<v1::CreateReviewFromPullRequestRequest>(pullRequest);
    request.set_expected_head_sha(expectedHeadSHA.toStdString());
    auto creating = m_account.call(Rpc::ReviewService::CreateReviewFromPullRequest, std::move(request));
    const auto created = co_await std::move(creating);
    if (!created)
        co_return std::unexpected(created.error());
    co_return QString::fromStdString(created->review_id());
}

QCoro::Task<std::expected<v1::GetPullRequestHeadResponse, ServerError>>
PullRequestsStore::pullRequestHead(QString reviewID, std::optional<QString> revisionID)
{
    v1::GetPullRequestHeadRequest request;
    request.set_review_id(reviewID.toStdString());
    request.set_revision_id(revisionID.value_or(QString()).toStdString());
    auto reading = m_account.call(Rpc::ReviewService::GetPullRequestHead, std::move(request));
    co_return co_await std::move(reading);
}

#include "moc_PullRequestsStore.cpp"
