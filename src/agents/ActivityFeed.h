// Sends a headless agent's activity lines, while it prepares worktrees, to the review service,
// which answers what the agent is doing in each repository. A best-effort side channel: one
// call at a time, at least a pause apart, and after three failures in a row it falls silent.
#pragma once

#include "api/ServerError.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>

class ActivityFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype batchSize = 8;
    static constexpr qsizetype contextSize = 4;
    static constexpr int failureLimit = 3;
    static constexpr std::chrono::milliseconds defaultPause{1000};

    // Receives each repository's answer: its folder as the server named it, and the activity.
    using Record = std::function<void(const QString &folder, mirelo::v1::RepositoryActivity activity)>;

    // The review service's call that classifies an agent's activity; `activityClassifier` makes it of the service.
    using Classify = std::function<QCoro::Task<std::expected<mirelo::v1::ClassifyAgentActivityResponse, ServerError>>(
        mirelo::v1::ClassifyAgentActivityRequest)>;

    // `folders` are the step's repositories, as file-system paths, in the order the server sees them.
    ActivityFeed(Classify classify, mirelo::v1::WorktreeStep step, const QStringList &folders, Record record,
                 std::chrono::milliseconds pause = defaultPause, QObject *parent = nullptr);

    // Queues the lines in the order they came and sends them when the feed may.
    void add(const QStringList &lines);
    // Sends the next batch, unless a call or its pause is under way, the feed stopped or fell silent.
    void send();
    // The step is over: what is queued is dropped, and an answer still on its way reaches nobody.
    void stop();

    const QStringList &pending() const { return m_pending; }
    // A call is on its way, or its pause has not ended.
    bool isSending() const { return m_sending; }

private:
    QCoro::Task<> call(mirelo::v1::ClassifyAgentActivityRequest request);

    const Classify m_classify;
    const mirelo::v1::WorktreeStep m_step;
    QList<mirelo::v1::ActivityRepository> m_repositories;
    const Record m_record;
    const std::chrono::milliseconds m_pause;
    QStringList m_pending;
    // The last lines sent; they travel again as the next batch's context.
    QStringList m_sent;
    bool m_sending = false;
    bool m_stopped = false;
    int m_failures = 0;
};
