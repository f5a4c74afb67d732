#pragma once

#include "account/AccountStore.h"
#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

// Sends a review's reading state to the server a short while after the reader stops, so that scrolling
// through many blocks sends one update instead of one per block.
class ReadingSync : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay{800};

    explicit ReadingSync(AccountStore *account, QObject *parent = nullptr);

    // Replaces what is waiting to be sent and restarts the delay.
    void schedule(mirelo::v1::UpdateReadingStateRequest state);
    bool hasPending() const { return m_pending.has_value(); }

    // Sends what is waiting now. A failed send is dropped: the next change sends the whole state again.
    QCoro::Task<> flush();

private:
    QPointer<AccountStore> m_account;
    QTimer m_timer;
    std::optional<mirelo::v1::UpdateReadingStateRequest> m_pending;
};
