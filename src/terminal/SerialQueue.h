#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs jobs one after another, in the order queued, on a thread of its own. The thread outlives
// the queue object until the queued jobs are done, so a job may drop the last reference to the
// queue's owner without joining itself.
class SerialQueue
{
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void post(std::function<void()> job);

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool closed = false;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
