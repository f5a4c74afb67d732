/*
 * Turns the two ways a network reply can end, finishing or being destroyed, into one awaitable
 * answer.
 */
#include "api/ReplySettled.h"

#include "core/Async.h"

#include <QNetworkReply>
#include <QPointer>

QCoro::Task<bool> replySettled(QNetworkReply *reply)
{
    const QPointer<QNetworkReply> watched(reply);
    // A reply that has already finished would not emit the signal again, so waiting could hang.
    if (!reply->isFinished()) {
        // Used as a one-shot latch that either signal releases.
        const CancellationToken settled;
        QObject::connect(reply, &QNetworkReply::finished, [settled] { settled.cancel(); });
        QObject::connect(reply, &QObject::destroyed, [settled] { settled.cancel(); });
        co_await settled.cancelled();
    }
    co_return !watched.isNull();
}
