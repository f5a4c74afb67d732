// How the review's background work waits. The application sleeps on the event loop; a test hands in a
// sleeper that it wakes itself, so that no test waits real seconds for a debounce or a poll.
#pragma once

#include "core/Async.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// Answers false when the token was cancelled before the time was up.
using ReviewSleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;
