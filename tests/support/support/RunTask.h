// Runs a coroutine to completion inside a test, with the Qt event loop turning meanwhile.
#pragma once

#include "support/Eventually.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// Thrown out of the test body when a task does not finish in time; GoogleTest reports it.
struct TaskTimedOut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace RunTaskDetail {

template<typename T>
struct Outcome {
    std::optional<T> value;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template<>
struct Outcome<void> {
    bool done = false;
    QEventLoop *loop = nullptr;
};

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    if constexpr (std::is_void_v<T>)
        co_await std::move(task);
    else
        outcome->value.emplace(co_await std::move(task));
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace RunTaskDetail

// Awaits `task` while running the event loop; fails the test after `timeout`, the suite's safety net
// unless a test of bulk work needs longer.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = eventLimit)
{
    auto outcome = std::make_shared<RunTaskDetail::Outcome<T>>();
    RunTaskDetail::drive(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        ADD_FAILURE() << "The task did not finish within " << timeout.count() << " ms.";
        throw TaskTimedOut("task timed out");
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}
