// Waiting for something a test has set going. The limit only keeps a broken test from hanging: a
// loaded machine can delay a reply, a signal or a repaint by seconds, so no test waits a short fixed
// time for one, and none waits a time to prove that something happened.
#pragma once

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <utility>

inline constexpr std::chrono::milliseconds eventLimit{60'000};

// True once `done` holds, false only when the safety limit passed first.
template<typename Predicate>
[[nodiscard]] bool eventually(Predicate &&done)
{
    return QTest::qWaitFor(std::forward<Predicate>(done), int(eventLimit.count()));
}

// True once `spy` has caught at least `count` signals.
[[nodiscard]] inline bool caught(QSignalSpy &spy, qsizetype count = 1)
{
    return eventually([&spy, count] { return spy.size() >= count; });
}
