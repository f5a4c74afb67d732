// The timetable that the periodic work of the main thread shares, driven by a clock that moves only
// when a test moves it: the test calls the timetable when its timer would fire.
#include "core/Timetable.h"

#include "support/Eventually.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

using Clock = Timetable::Clock;

struct StillClock
{
    Clock::time_point now{};

    Timetable::Now reader()
    {
        return [this] { return now; };
    }
    Clock::time_point at(std::chrono::milliseconds since) const { return Clock::time_point{} + since; }
};

// A loop that notes the moment of each turn and then sleeps on the timetable, as the upkeep loops do.
QCoro::Task<> noteEvery(Timetable &timetable, std::chrono::milliseconds period, const StillClock &clock,
                        std::vector<Clock::time_point> &turns, CancellationToken token)
{
    while (true) {
        turns.push_back(clock.now);
        auto sleeping = timetable.sleep(period, token);
        if (!co_await std::move(sleeping))
            co_return;
    }
}

} // namespace

TEST(Timetable, ArmsForTheEarliestCloseAndThenRunsEveryJobWhoseWindowHasOpened)
{
    StillClock clock;
    Timetable timetable(clock.reader());
    EXPECT_EQ(timetable.armedFor(), std::nullopt);

    QStringList ran;
    timetable.add(clock.at(10s), clock.at(20s), [&] { ran.append(QStringLiteral("a")); });
    timetable.add(clock.at(5s), clock.at(40s), [&] { ran.append(QStringLiteral("b")); });
    timetable.add(clock.at(30s), clock.at(50s), [&] { ran.append(QStringLiteral("c")); });
    EXPECT_EQ(timetable.armedFor(), clock.at(20s));

    // Woken before any window opened, it runs nothing and stays armed.
    clock.now = clock.at(2s);
    timetable.runDue();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(timetable.armedFor(), clock.at(20s));

    clock.now = clock.at(20s);
    timetable.runDue();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(timetable.armedFor(), clock.at(50s));

    clock.now = clock.at(50s);
    timetable.runDue();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(timetable.armedFor(), std::nullopt);
}

TEST(Timetable, AWithdrawnJobNeverRunsAndNothingIsArmedForIt)
{
    StillClock clock;
    Timetable timetable(clock.reader());
    bool ran = false;
    const Timetable::Job early = timetable.add(clock.at(1s), clock.at(2s), [&] { ran = true; });
    const Timetable::Job late = timetable.add(clock.at(1s), clock.at(9s), [&] { ran = true; });
    timetable.withdraw(early);
    EXPECT_EQ(timetable.armedFor(), clock.at(9s));
    timetable.withdraw(late);
    timetable.withdraw(late);
    EXPECT_EQ(timetable.armedFor(), std::nullopt);

    clock.now = clock.at(10s);
    timetable.runDue();
    EXPECT_FALSE(ran);
}

// Two loops of one period, started 20 seconds apart: after the first turns they wake the thread
// together, every period, and neither turns sooner than half a period after its last turn.
TEST(Timetable, LoopsOfOnePeriodComeToShareTheirWakeUps)
{
    StillClock clock;
    Timetable timetable(clock.reader());
    const CancellationToken stop;
    std::vector<Clock::time_point> first;
    std::vector<Clock::time_point> second;
    noteEvery(timetable, 30s, clock, first, stop);
    clock.now = clock.at(20s);
    noteEvery(timetable, 30s, clock, second, stop);

    std::vector<Clock::time_point> wakeUps;
    while (wakeUps.size() < 8 && timetable.armedFor()) {
        clock.now = *timetable.armedFor();
        wakeUps.push_back(clock.now);
        timetable.runDue();
        // A sleep that ended resumes its loop from the event loop.
        QCoreApplication::processEvents();
    }
    stop.cancel();
    QCoreApplication::processEvents();
    // Cancelled, the loops leave nothing to wake for.
    EXPECT_EQ(timetable.armedFor(), std::nullopt);
    ASSERT_EQ(wakeUps.size(), 8u);

    for (const std::vector<Clock::time_point> *turns : {&first, &second}) {
        for (size_t i = 1; i < turns->size(); ++i) {
            EXPECT_GE((*turns)[i] - (*turns)[i - 1], 15s);
            EXPECT_LE((*turns)[i] - (*turns)[i - 1], 30s);
        }
    }
    // The first loop turns at every wake-up, the second at every one from the second on.
    EXPECT_EQ(first.size(), 1 + wakeUps.size());
    EXPECT_EQ(second.size(), wakeUps.size());
    for (size_t i = 2; i < wakeUps.size(); ++i)
        EXPECT_EQ(wakeUps[i] - wakeUps[i - 1], 30s);
}

TEST(Timetable, ARepeatingTimerTicksOncePerIntervalUntilStoppedOrGone)
{
    StillClock clock;
    Timetable timetable(clock.reader());
    auto timer = std::make_unique<TimetableTimer>(60s, nullptr, &timetable);
    QSignalSpy ticks(timer.get(), &TimetableTimer::timeout);
    EXPECT_EQ(timetable.armedFor(), std::nullopt);

    timer->start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timetable.armedFor(), clock.at(60s));
    clock.now = clock.at(60s);
    timetable.runDue();
    EXPECT_EQ(ticks.size(), 1);
    EXPECT_EQ(timetable.armedFor(), clock.at(120s));

    // Another job that wakes the thread once the tick's window has opened takes the tick along.
    bool other = false;
    timetable.add(clock.at(95s), clock.at(95s), [&] { other = true; });
    clock.now = clock.at(95s);
    timetable.runDue();
    EXPECT_TRUE(other);
    EXPECT_EQ(ticks.size(), 2);

    timer->stop();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timetable.armedFor(), std::nullopt);

    timer->start();
    timer.reset();
    EXPECT_EQ(timetable.armedFor(), std::nullopt);
}

TEST(Timetable, ItsTimerRunsTheJobsOnTheSteadyClock)
{
    bool ran = false;
    const Clock::time_point now = Clock::now();
    Timetable::main().add(now, now + 1ms, [&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran; }));

    CancellationToken token;
    QTimer::singleShot(0, [token] { token.cancel(); });
    bool slept = true;
    bool done = false;
    [](CancellationToken token, bool &slept, bool &done) -> QCoro::Task<> {
        auto sleeping = sleepOnTimetable(std::chrono::hours(1), token);
        slept = co_await std::move(sleeping);
        done = true;
    }(token, slept, done);
    ASSERT_TRUE(eventually([&] { return done; }));
    EXPECT_FALSE(slept);
}
