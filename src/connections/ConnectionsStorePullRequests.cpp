// The store's calls about one repository's pull requests and commits, and the reviews started from a
// pull request. None checks the workspace: an answer that arrives after a switch is still returned, or
// kept under its key, and the caches are emptied only when no workspace is signed in.
#include "connections/ConnectionsStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "review/PullRequestReview.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace v1 = mirelo::v1;

namespace {

// Works for any request message with provider, repository id and number fields. Fields beyond
// these three, such as the expected head of a new review, are for the caller to set.
template<class Request>
Request pullRequestRequestFor(const v1::PullRequest &pullRequest)
{
    Request request;
    request.set_provider(pullRequest.provider());
    request.set_repository_id(pullRequest.repository_id());
    request.set_number(pullRequest.number());
    return request;
}

// The same for calls that concern a whole repository. The caller adds what is special to its call:
// commit sets the sha, untrack sets tracked to false.
template<class Request>
Request repositoryRequestFor(const RepoKey &key)
{
    Request request;
    request.set_provider(key.provider);
    request.set_repository_id(key.repositoryID.toStdString());
    return request;
}

} // namespace

// Reads one repository's pull requests into the cache under its key. A failed call leaves an
// earlier list for that key in place and emits nothing, so the caller has to show the error.
QCoro::Task<std::expected<void, ServerError>> ConnectionsStore::loadPullRequests(RepoKey key)
{
    const OwnerGuard guard(this);
    auto listing = m_account.call(Rpc::ConnectionService::ListPullRequests,
                                  repositoryRequestFor<v1::ListPullRequestsRequest>(key));
    auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(std::move(listed.error()));
    // If the store is gone, the answer is dropped and the call still counts as a success.
    if (guard) {
        // Replaces the whole list for this key. With two loads of one repository under way, the
        // answer that arrives last stays.
        m_pullRequests.insert(key, {listed->pull_requests().begin(), listed->pull_requests().end()});
        Q_EMIT pullRequestsChanged();
    }
    co_return {};
}

// Follows the same steps as loadPullRequests, but keeps the complete answer message instead of
// only its list.
QCoro::Task<std::expected<void, ServerError>> ConnectionsStore::loadCommits(RepoKey key)
{
    const OwnerGuard guard(this);
    auto listing = m_account.call(Rpc::ConnectionService::ListCommits,
                                  repositoryRequestFor<v1::ListCommitsRequest>(key));
    auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(std::move(listed.error()));
    if (guard) {
        // The answer is moved, not copied, which is why it was not declared const above.
        m_commits.insert(key, std::move(*listed));
        Q_EMIT commitsChanged();
    }
    co_return {};
}

// Builds the full review from its message and the diff that the server holds. A missing source is
// not an error to the caller: the review then comes back without a diff.
QCoro::Task<std::expected<Review, ServerError>> ConnectionsStore::reviewSource(v1::Review message)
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
        // nullopt stands for a source that is gone. An answer with an empty diff takes the path
        // below and passes an empty string instead.
        co_return reviewFromPullRequest(message, std::nullopt);
    }
    // A pull request's diff can be large: parsing it grows with it.
    QFuture<Review> building = QtConcurrent::run(
        [message = std::move(message), diff = QString::fromStdString(read->unified_diff())] {
            return reviewFromPullRequest(message, diff);
        });
    co_return co_await building;
}

// The answer goes straight to the caller and is not cached, unlike the list from loadCommits, so
// asking twice for one sha makes two calls.
QCoro::Task<std::expected<v1::GetCommitResponse, ServerError>> ConnectionsStore::commit(RepoKey key, QString sha)
{
    auto request = repositoryRequestFor<v1::GetCommitRequest>(key);
    request.set_sha(sha.toStdString());
    auto reading = m_account.call(Rpc::ConnectionService::GetCommit, std::move(request));
    co_return co_await std::move(reading);
}

QCoro::Task<std::expected<std::vector<v1::Repository>, ServerError>>
ConnectionsStore::readableRepositories(v1::Provider provider)
{
    v1::ListRepositoriesRequest request;
    request.set_provider(provider);
    auto listing = m_account.call(Rpc::ConnectionService::ListRepositories, std::move(request));
    // An error is returned whole, so the caller can still tell its code and reason apart.
    const auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(listed.error());
    co_return std::vector<v1::Repository>(listed->repositories().begin(), listed->repositories().end());
}

QCoro::Task<std::expected<void, ServerError>> ConnectionsStore::setTracked(v1::Repository repository, bool tracked)
{
    v1::SetTrackedRequest request;
    // Provider and repository id together name the repository; its other fields are not sent.
    request.set_provider(repository.provider());
    request.set_repository_id(repository.id());
    request.set_tracked(tracked);
    auto setting = m_account.call(Rpc::ConnectionService::SetTracked, std::move(request));
    const auto set = co_await std::move(setting);
    if (!set)
        co_return std::unexpected(set.error());
    co_return {};
}

QCoro::Task<std::expected<void, Error>> ConnectionsStore::untrack(RepoKey key)
{
    const OwnerGuard guard(this);
    auto request = repositoryRequestFor<v1::SetTrackedRequest>(key);
    request.set_tracked(false);
    auto setting = m_account.call(Rpc::ConnectionService::SetTracked, std::move(request));
    const auto set = co_await std::move(setting);
    if (!set)
        co_return std::unexpected(Error{set.error().message});
    // The tracked list changes only through the server's own answer.
    if (guard) {
        // Skipped when the store is gone; the repository is untracked on the server either way.
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    co_return {};
}

// Asks about the pull request without creating a review here; createReviewFromPullRequest is the
// separate call for that.
QCoro::Task<std::expected<v1::PreviewPullRequestReviewResponse, ServerError>>
ConnectionsStore::previewPullRequestReview(v1::PullRequest pullRequest)
{
    auto previewing = m_account.call(Rpc::ReviewService::PreviewPullRequestReview,
                                     pullRequestRequestFor<v1::PreviewPullRequestReviewRequest>(pullRequest));
    co_return co_await std::move(previewing);
}

// Returns the id of the new review, not the review itself. The expected head goes to the server
// with the request; nothing here compares it with the pull request's current one.
QCoro::Task<std::expected<QString, ServerError>>
ConnectionsStore::createReviewFromPullRequest(v1::PullRequest pullRequest, QString expectedHeadSHA)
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
ConnectionsStore::pullRequestHead(QString reviewID, std::optional<QString> revisionID)
{
    v1::GetPullRequestHeadRequest request;
    request.set_review_id(reviewID.toStdString());
    // Without a revision an empty id is sent, so nullopt and an empty string make the same
    // request.
    request.set_revision_id(revisionID.value_or(QString()).toStdString());
    auto reading = m_account.call(Rpc::ReviewService::GetPullRequestHead, std::move(request));
    co_return co_await std::move(reading);
}
