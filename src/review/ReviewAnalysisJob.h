#pragma once

#include "api/ServerError.h"
#include "core/Async.h"
#include "review/model/ReviewModel.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <expected>
#include <optional>

class ReviewSession;

// The server's analysis of one review: sending a local review, following its job to the end, and
// cancelling or retrying it. The outcome lands in the session's review and its server state; the
// last job record is kept here.
class ReviewAnalysisJob : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{2000};

    // A part of `session`, which outlives it.
    explicit ReviewAnalysisJob(ReviewSession &session);

    // The last job record received for the review's analysis job.
    const std::optional<mirelo::v1::Job> &job() const { return m_job; }

    // Sends a local review to the server for analysis; refused while another exchange is under way.
    QCoro::Task<> analyze();
    // Loads the analysed review from the server; nothing without a server id.
    QCoro::Task<std::expected<std::optional<mirelo::v1::Review>, ServerError>> reload();
    // Follows the job every two seconds until it ends, `cancel` is cancelled or the session goes.
    QCoro::Task<> poll(CancellationToken cancel);
    // Applies one job record; true when following the job ends.
    QCoro::Task<std::expected<bool, ServerError>> apply(mirelo::v1::Job job);
    QCoro::Task<> cancel();
    bool canRetry() const;
    QCoro::Task<> retry();

signals:
    void jobChanged();

private:
    void setJob(mirelo::v1::Job job);
    void setAnalysis(AnalysisStatus analysis);
    void reportFailure(const ServerError &error);
    QCoro::Task<std::expected<void, ServerError>> finish(mirelo::v1::Job job, AnalysisStatus settled);

    ReviewSession &m_session;
    std::optional<mirelo::v1::Job> m_job;
};
