// A review session in front of the fake server, with a sleeper that the test wakes itself, so that no
// test waits real seconds for a poll or a debounce.
#pragma once

#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "review/ReviewSession.h"
#include "support/Eventually.h"
#include "support/ReviewBuilder.h"

#include <QObject>
#include <QCoreApplication>

#include <chrono>
#include <algorithm>
#include <memory>
#include <vector>

class WakeableSleeper
{
public:
    struct Request {
        std::chrono::milliseconds duration;
        CancellationToken wake;
        CancellationToken cancel;
        bool pending() const { return !wake.isCancelled() && !cancel.isCancelled(); }
    };

    ReviewSleep sleep()
    {
        return [requests = m_requests](std::chrono::milliseconds duration, CancellationToken cancel) -> QCoro::Task<bool> {
            CancellationToken wake;
            requests->push_back({duration, wake, cancel});
            QObject context;
            cancel.onCancel(&context, [wake] { wake.cancel(); });
            auto waiting = wake.cancelled();
            co_await std::move(waiting);
            co_return !cancel.isCancelled();
        };
    }

    const std::vector<Request> &requests() const { return *m_requests; }
    std::size_t pendingCount() const
    {
        return std::size_t(std::ranges::count_if(*m_requests, [](const Request &r) { return r.pending(); }));
    }
    // Ends every pending sleep as if its time had passed.
    void wakeAll()
    {
        const std::vector<Request> now = *m_requests;
        for (const Request &request : now) {
            if (request.pending())
                request.wake.cancel();
        }
    }

private:
    std::shared_ptr<std::vector<Request>> m_requests = std::make_shared<std::vector<Request>>();
};

class ReviewSessionFixture : public AccountFixture
{
protected:
    ReviewSession &open(Review review)
    {
        session = std::make_unique<ReviewSession>(std::move(review), &account, nullptr, sleeper.sleep());
        return *session;
    }

    template<RemoteMethodDescriptor Method>
    qsizetype count(Method method) const
    {
        return server.requestsTo(method).size();
    }

    // Lets every background task of the test end before the session goes.
    void TearDown() override
    {
        stop.cancel();
        sleeper.wakeAll();
        QCoreApplication::processEvents();
    }

    WakeableSleeper sleeper;
    CancellationToken stop;
    std::unique_ptr<ReviewSession> session;
};
