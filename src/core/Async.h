// Structured-concurrency building blocks on top of QCoro: cancellation, owner guards,
// sleeping, time-outs and running several tasks side by side.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

// A one-shot event that coroutines can await; once released it stays released.
class Latch : public QObject
{
    Q_OBJECT
public:
    // Safe to ask from any thread; the rest belongs to the thread that made the latch.
    bool isReleased() const { return m_released.load(std::memory_order_acquire); }
    void release();
    QCoro::Task<> wait();

Q_SIGNALS:
    void released();

private:
    std::atomic<bool> m_released = false;
};

// A cheap, copyable handle to one cancellation state. Every copy sees the same state, so the
// owner of an operation keeps a copy and hands another to the coroutine doing the work.
// A token nobody cancels is never cancelled, which makes `CancellationToken{}` a safe default.
class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    // The one member that work on another thread may call, to stop early; it keeps no copy of the
    // token there, so the state is never released off its own thread.
    bool isCancelled() const;

    // Runs `action` once when the token is cancelled (at once if it already is), unless
    // `context` is gone by then.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> action) const;

    // Completes when the token is cancelled.
    QCoro::Task<> cancelled() const;

private:
    std::shared_ptr<Latch> m_latch;
};

// Remembers the QObject that started a coroutine. After every co_await the coroutine asks
// `alive()` before touching its owner, because the owner may have been destroyed meanwhile.
class OwnerGuard
{
public:
    explicit OwnerGuard(QObject *owner)
        : m_owner(owner)
    {
    }
    bool alive() const { return !m_owner.isNull(); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<QObject> m_owner;
};

// Sleeps for `duration`; returns false when the token was cancelled first.
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

// Aborts `reply` when `token` is cancelled.
void abortReplyOnCancel(QNetworkReply *reply, const CancellationToken &token);

namespace AsyncDetail {

template<typename T>
struct Race {
    std::optional<T> value;
    std::optional<std::size_t> winner;
    Latch settled;
};

template<typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race, std::size_t index)
{
    T value = co_await std::move(task);
    if (!race->settled.isReleased()) {
        race->value = std::move(value);
        race->winner = index;
        race->settled.release();
    }
}

inline QCoro::Task<bool> completeVoid(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace AsyncDetail

// Waits at most `timeout` for `task`. On time-out the task keeps running detached and its
// result is dropped; pair it with a CancellationToken to stop the work itself.
template<typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    auto race = std::make_shared<AsyncDetail::Race<T>>();
    AsyncDetail::settleInto(std::move(task), race, 0);
    if (!race->settled.isReleased()) {
        QTimer::singleShot(timeout, &race->settled, [race] { race->settled.release(); });
        co_await race->settled.wait();
    }
    co_return std::move(race->value);
}

// The void form answers whether the task finished in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout)
{
    const auto finished = co_await withTimeout(AsyncDetail::completeVoid(std::move(task)), timeout);
    co_return finished.has_value();
}

// Awaits every task. QCoro tasks start eagerly, so they already run side by side; the
// results come back in the order of `tasks`.
template<typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<T> results;
    results.reserve(tasks.size());
    for (auto &task : tasks)
        results.push_back(co_await std::move(task));
    co_return results;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    for (auto &task : tasks)
        co_await std::move(task);
}

// Result of whenAny: which task finished first and its value.
template<typename T>
struct FirstResult {
    std::size_t index;
    T value;
};

// Awaits the first task to finish; the others keep running detached.
template<typename T>
QCoro::Task<FirstResult<T>> whenAny(std::vector<QCoro::Task<T>> tasks)
{
    Q_ASSERT(!tasks.empty());
    auto race = std::make_shared<AsyncDetail::Race<T>>();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        AsyncDetail::settleInto(std::move(tasks[i]), race, i);
    co_await race->settled.wait();
    co_return FirstResult<T>{*race->winner, std::move(*race->value)};
}
