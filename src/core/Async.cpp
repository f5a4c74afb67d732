#include "core/Async.h"

#include <QNetworkReply>

void Latch::release()
{
    if (m_released.exchange(true, std::memory_order_acq_rel))
        return;
    Q_EMIT released();
}

QCoro::Task<> Latch::wait()
{
    if (m_released)
        co_return;
    co_await qCoro(this, &Latch::released);
}

CancellationToken::CancellationToken()
    : m_latch(std::make_shared<Latch>())
{
}

void CancellationToken::cancel() const
{
    m_latch->release();
}

bool CancellationToken::isCancelled() const
{
    return m_latch->isReleased();
}

QMetaObject::Connection CancellationToken::onCancel(QObject *context, std::function<void()> action) const
{
    if (m_latch->isReleased()) {
        action();
        return {};
    }
    return QObject::connect(m_latch.get(), &Latch::released, context, std::move(action),
                            Qt::SingleShotConnection);
}

QCoro::Task<> CancellationToken::cancelled() const
{
    // Keep the state alive while waiting, even if every other copy of the token is gone.
    auto latch = m_latch;
    co_await latch->wait();
}

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto woken = std::make_shared<Latch>();
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may wake up to 5% late; loops that wait a fixed period between runs keep their period.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, woken.get(), [woken] { woken->release(); });
    token.onCancel(woken.get(), [woken] { woken->release(); });
    timer.start(duration);
    co_await woken->wait();
    co_return !token.isCancelled();
}

void abortReplyOnCancel(QNetworkReply *reply, const CancellationToken &token)
{
    token.onCancel(reply, [reply] { reply->abort(); });
}

#include "moc_Async.cpp"
