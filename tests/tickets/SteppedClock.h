// A clock for the waits of ticket work that moves only when a test says so.
#pragma once

#include "core/Async.h"

#include <QCoreApplication>
#include <QList>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

// A clock that moves only when the test says; each sleep ends once the clock passes its end.
class SteppedClock
{
public:
    // A clock that goes ends every sleep still waiting as cut short, so that no task is left suspended.
    ~SteppedClock()
    {
        *m_stopped = true;
        for (const Sleep &sleep : std::as_const(m_sleeps))
            sleep.done->release();
    }

    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> sleeper()
    {
        return [this](std::chrono::milliseconds duration, CancellationToken token) -> QCoro::Task<bool> {
            auto done = std::make_shared<Latch>();
            const std::shared_ptr<bool> stopped = m_stopped;
            m_sleeps.append({m_now + duration, done});
            token.onCancel(done.get(), [done] { done->release(); });
            co_await done->wait();
            co_return !token.isCancelled() && !*stopped;
        };
    }
    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        // A released sleep resumes its task at once, which may sleep again: the list can grow meanwhile.
        QList<std::shared_ptr<Latch>> due;
        for (const Sleep &sleep : std::as_const(m_sleeps)) {
            if (sleep.end <= m_now)
                due.append(sleep.done);
        }
        for (const std::shared_ptr<Latch> &done : std::as_const(due))
            done->release();
        QCoreApplication::processEvents();
    }
    qsizetype sleeping() const
    {
        return std::ranges::count_if(m_sleeps, [](const Sleep &sleep) { return !sleep.done->isReleased(); });
    }

private:
    struct Sleep {
        std::chrono::milliseconds end;
        std::shared_ptr<Latch> done;
    };
    std::chrono::milliseconds m_now{0};
    QList<Sleep> m_sleeps;
    std::shared_ptr<bool> m_stopped = std::make_shared<bool>(false);
};
