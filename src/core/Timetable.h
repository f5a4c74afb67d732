// One timer for a thread's periodic work. Each job names a window: it may run once the window opens
// and should run by the time it closes. The timetable keeps a single timer armed for the earliest
// close among its jobs and, when that comes, runs every job whose window has opened, so that loops of
// like periods come to share their wake-ups instead of each waking the thread on its own. With no job
// waiting, nothing is armed and the thread sleeps until an event comes.
#pragma once

#include "core/Async.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class Timetable : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Job = quint64;

    explicit Timetable(Now now = &Clock::now, QObject *parent = nullptr);

    // The main thread's timetable, which lives as long as the application object.
    static Timetable &main();

    Clock::time_point now() const { return m_now(); }

    // Runs `work` once, not before `opens` and, as far as the event loop lets it, at `closes` at the latest.
    Job add(Clock::time_point opens, Clock::time_point closes, std::function<void()> work);
    // Forgets a job that has not run yet; one that ran or was withdrawn already is no matter.
    void withdraw(Job job);

    // The moment the timer is armed for; none while no job waits.
    std::optional<Clock::time_point> armedFor() const { return m_armedFor; }
    // Runs every job whose window has opened, then arms the timer for those left. The timer calls it;
    // a test whose clock it moves itself calls it in the timer's place.
    void runDue();

    // Sleeps for about `period`: to its end, or from half of it on when other work wakes the thread
    // anyway. False when `token` was cancelled first.
    QCoro::Task<bool> sleep(std::chrono::milliseconds period, CancellationToken token = {});

private:
    struct Entry
    {
        Job id;
        Clock::time_point opens;
        Clock::time_point closes;
        std::function<void()> work;
    };

    void arm();

    Now m_now;
    // A handful at a time: each periodic loop of the thread has at most one.
    std::vector<Entry> m_entries;
    Job m_lastJob = 0;
    QTimer m_timer;
    std::optional<Clock::time_point> m_armedFor;
};

// The main timetable's sleep, in the shape that the loops' injectable sleeps take.
QCoro::Task<bool> sleepOnTimetable(std::chrono::milliseconds period, CancellationToken token = {});

// One job at a time on a timetable, with its window counted from now: setting it again replaces the
// job, and clearing or destroying it withdraws the job.
class TimetableAlarm
{
public:
    explicit TimetableAlarm(Timetable *timetable = nullptr);
    ~TimetableAlarm();
    TimetableAlarm(const TimetableAlarm &) = delete;
    TimetableAlarm &operator=(const TimetableAlarm &) = delete;

    void set(std::chrono::milliseconds opensIn, std::chrono::milliseconds closesIn, std::function<void()> work);
    void clear();
    bool isSet() const { return m_job.has_value(); }

private:
    QPointer<Timetable> m_timetable;
    std::optional<Timetable::Job> m_job;
};

// A repeating timer whose ticks go through a timetable: each comes at the end of its interval, or from
// half of it on when other work wakes the thread then anyway.
class TimetableTimer : public QObject
{
    Q_OBJECT
public:
    explicit TimetableTimer(std::chrono::milliseconds interval, QObject *parent = nullptr,
                            Timetable *timetable = nullptr);

    void start();
    void stop() { m_alarm.clear(); }
    bool isActive() const { return m_alarm.isSet(); }

Q_SIGNALS:
    void timeout();

private:
    std::chrono::milliseconds m_interval;
    TimetableAlarm m_alarm;
};
