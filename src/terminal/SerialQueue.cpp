#include "terminal/SerialQueue.h"

#include <thread>

SerialQueue::SerialQueue()
    : m_state(std::make_shared<State>())
{
    std::thread(run, m_state).detach();
}

SerialQueue::~SerialQueue()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    m_state->wake.notify_all();
}

void SerialQueue::post(std::function<void()> job)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->jobs.push_back(std::move(job));
    m_state->wake.notify_all();
}

void SerialQueue::run(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
        if (state->jobs.empty())
            return;
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr; // may release the queue's owner; done before the lock is taken again
        lock.lock();
    }
}
