#pragma once

#include "account/AccountStore.h"
#include "api/ServerError.h"
#include "review/ReviewSleep.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The reference the server keeps for a block id ("<path>#<index>"): split at the last "#", the rest a
// decimal 32-bit number. None for an id that has no such number.
std::optional<mirelo::v1::BlockRef> blockRefFromID(const QString &blockID);
QString blockIDFromRef(const mirelo::v1::BlockRef &ref);

// Collects the reader's changes to a review's reading state and sends only what changed, in one request
// a short while after the last change, so that walking through many blocks sends one update, not one
// per block. A failed send is not lost: its entries go back under the changes made since and are sent
// again later.
class ReadingSync : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay{800};
    static constexpr std::chrono::milliseconds retryDelay{5000};

    // The review and revision a save belongs to; none while the server does not know both yet.
    struct Target {
        QString review;
        QString revision;
    };
    using TargetQuery = std::function<std::optional<Target>()>;

    ReadingSync(AccountStore *account, TargetQuery target, ReviewSleep sleep, QObject *parent = nullptr);
    ~ReadingSync() override;

    // Each replaces an earlier unsent change of the same block, file or position; the caller schedules.
    void setBlock(const QString &blockID, mirelo::v1::BlockReading reading);
    void setFile(const QString &path, bool read);
    void setPosition(mirelo::v1::BlockRef position);

    // Sends the pending changes after `wait`, restarting the wait of an earlier call.
    void schedule(std::chrono::milliseconds wait);
    bool hasPending() const { return !m_blocks.isEmpty() || !m_files.isEmpty() || m_position.has_value(); }

    // Sends the pending changes now, after a save already in flight has ended. Never fails.
    QCoro::Task<> flush();

    QCoro::Task<std::expected<mirelo::v1::GetReadingStateResponse, ServerError>>
    load(QString reviewID, std::optional<QString> revisionID) const;

private:
    QCoro::Task<> waitThenFlush(std::chrono::milliseconds wait, CancellationToken cancel);
    void cancelTimer();

    QPointer<AccountStore> m_account;
    TargetQuery m_target;
    ReviewSleep m_sleep;
    QHash<QString, mirelo::v1::BlockReading> m_blocks;
    QHash<QString, bool> m_files;
    std::optional<mirelo::v1::BlockRef> m_position;
    std::optional<CancellationToken> m_timer;
    // Released when the save in flight ends, however it ends.
    std::shared_ptr<Latch> m_saving;
};
