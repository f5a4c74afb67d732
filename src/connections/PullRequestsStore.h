// The open pull requests and the recent commits of the workspace's repositories, as the server last
// listed them, and the reviews started from a pull request. Owned by the connections store, which empties
// both caches when it finds no workspace signed in. Main thread only.
#pragma once

#include "api/ServerError.h"
#include "api/schema/RepoKey.h"
#include "core/Async.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "review/model/ReviewModel.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

class AccountStore;

class PullRequestsStore : public QObject
{
    Q_OBJECT

public:
    explicit PullRequestsStore(AccountStore &account, QObject *parent = nullptr);

    // The last successful answer for each repository loaded; a repository never loaded has no entry, one
    // without open pull requests an empty list. Entries stay until a later load of the same key.
    const QHash<RepoKey, std::vector<mirelo::v1::PullRequest>> &pullRequests() const { return m_pullRequests; }
    const QHash<RepoKey, mirelo::v1::ListCommitsResponse> &commits() const { return m_commits; }

    // Replace the repository's cache entry with the server's answer; a failure leaves the entry as it was.
    QCoro::Task<std::expected<void, ServerError>> loadPullRequests(RepoKey key);
    QCoro::Task<std::expected<void, ServerError>> loadCommits(RepoKey key);
    // Empties both caches, each signalling when it held something.
    void clear();

    // What the server would read of the pull request's current head, and the review it already has of it.
    QCoro::Task<std::expected<mirelo::v1::PreviewPullRequestReviewResponse, ServerError>>
    previewPullRequestReview(mirelo::v1::PullRequest pullRequest);
    // The new review's identifier. The server refuses with the reason "head_moved" when the head is no
    // longer `expectedHeadSHA`, so a review never covers commits the user did not see in the preview.
    QCoro::Task<std::expected<QString, ServerError>>
    createReviewFromPullRequest(mirelo::v1::PullRequest pullRequest, QString expectedHeadSHA);
    // The current head of a pull request's review, for its check for new commits.
    QCoro::Task<std::expected<mirelo::v1::GetPullRequestHeadResponse, ServerError>>
    pullRequestHead(QString reviewID, std::optional<QString> revisionID);
    // The review of a pull request with its diff, built off the main thread. A source that the code host no
    // longer has (the reason "source_unavailable") still gives the review, without the diff; every other
    // failure is the caller's.
    QCoro::Task<std::expected<Review, ServerError>> reviewSource(mirelo::v1::Review message);
    // One commit with its diff.
    QCoro::Task<std::expected<mirelo::v1::GetCommitResponse, ServerError>> commit(RepoKey key, QString sha);

signals:
    // Every successful load signals, also when the answer equals the entry it replaces.
    void pullRequestsChanged();
    void commitsChanged();

private:
    AccountStore &m_account;
    QHash<RepoKey, std::vector<mirelo::v1::PullRequest>> m_pullRequests;
    QHash<RepoKey, mirelo::v1::ListCommitsResponse> m_commits;
};
