#pragma once

#include "core/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>

class ReviewSession;

// The watch of one review's source: new commits on the pull request or the local branch, a closed
// pull request, access this account lost, and the analysis of a newer revision. What it finds lands
// in the session's review and notices.
class ReviewSourceWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds newerRevisionInterval{5000};
    static constexpr std::chrono::milliseconds pullRequestInterval{30'000};
    static constexpr std::chrono::milliseconds folderInterval{20'000};

    // A part of `session`, which outlives it.
    explicit ReviewSourceWatch(ReviewSession &session);

    // Checks the source at once and then every 30 seconds (pull requests) or 20 (folders), while
    // watching may go on, until `cancel` is cancelled or the session goes.
    QCoro::Task<> watch(CancellationToken cancel);
    // One check; false when watching should end.
    QCoro::Task<bool> check();
    // Follows the newer revision's analysis every five seconds until it settles.
    QCoro::Task<> followNewerRevision(CancellationToken cancel);

private:
    QCoro::Task<bool> checkPullRequestHead();
    QCoro::Task<bool> checkLocalHead();
    QCoro::Task<> reloadRevisions();

    ReviewSession &m_session;
};
