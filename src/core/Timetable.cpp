/*
 * Keeps jobs with time windows in one list and drives them from a single-shot timer set for the
 * earliest close. Changes to the list end in arm, which picks the next deadline, while runDue
 * takes out the open jobs and runs them. A coroutine sleep is a job that releases a latch, which
 * cancellation can release as well. The alarm adds a replaceable job on top, and the repeating
 * timer is an alarm that sets itself again.
 */
#include "core/Timetable.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

Timetable::Timetable(Now now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire early, before any window opened, and wake the thread twice.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timetable::runDue);
}

Timetable &Timetable::main()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Made again should a test program make a second application object.
    static QPointer<Timetable> shared;
    if (!shared)
        shared = new Timetable(&Clock::now, QCoreApplication::instance());
    return *shared;
}

Timetable::Job Timetable::add(Clock::time_point opens, Clock::time_point closes, std::function<void()> work)
{
    const Job id = ++m_lastJob;
    // A close before the opening is raised to it. Otherwise the timer would fire with nothing to
    // run and rearm with no wait until the window opened.
    m_entries.push_back({id, opens, std::max(opens, closes), std::move(work)});
    arm();
    return id;
}

void Timetable::withdraw(Job job)
{
    if (std::erase_if(m_entries, [job](const Entry &entry) { return entry.id == job; }) > 0)
        arm();
}

void Timetable::runDue()
{
    const Clock::time_point now = m_now();
    std::vector<Entry> due;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        // Windows of 5 to 10 s and 7 to 14 s both run at 10 s, on one wake-up.
        if (entry->opens <= now) {
            due.push_back(std::move(*entry));
            entry = m_entries.erase(entry);
        } else {
            ++entry;
        }
    }
    // A job may add its next run, or withdraw another's, while it runs.
    for (const Entry &entry : due)
        entry.work();
    arm();
}

void Timetable::arm()
{
    if (m_entries.empty()) {
        m_timer.stop();
        m_armedFor.reset();
        return;
    }
    const Clock::time_point closes =
        std::ranges::min_element(m_entries, {}, &Entry::closes)->closes;
    // After the timer fires, m_armedFor still holds its moment, so an equal close alone does not
    // prove that it is running.
    if (m_armedFor == closes && m_timer.isActive())
        return;
    m_armedFor = closes;
    // Rounded up, 1.2 ms to 2 ms, so that the timer is not set short of the close; an overdue
    // close waits 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(closes - m_now());
    m_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}

QCoro::Task<bool> Timetable::sleep(std::chrono::milliseconds period, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto woken = std::make_shared<Latch>();
    const Clock::time_point now = m_now();
    const Job job = add(now + period / 2, now + period, [woken] { woken->release(); });
    token.onCancel(woken.get(), [woken] { woken->release(); });
    // The timetable may be destroyed during the wait. Withdrawing matters after a cancel, when the
    // job may still be listed.
    const QPointer<Timetable> self(this);
    co_await woken->wait();
    if (self)
        self->withdraw(job);
    co_return !token.isCancelled();
}

QCoro::Task<bool> sleepOnTimetable(std::chrono::milliseconds period, CancellationToken token)
{
    auto sleeping = Timetable::main().sleep(period, std::move(token));
    co_return co_await std::move(sleeping);
}

TimetableAlarm::TimetableAlarm(Timetable *timetable)
    : m_timetable(timetable ? timetable : &Timetable::main())
{
}

TimetableAlarm::~TimetableAlarm()
{
    clear();
}

void TimetableAlarm::set(std::chrono::milliseconds opensIn, std::chrono::milliseconds closesIn, std::function<void()> work)
{
    clear();
    if (!m_timetable)
        return;
    const Timetable::Clock::time_point now = m_timetable->now();
    m_job = m_timetable->add(now + opensIn, now + closesIn, [this, work = std::move(work)] {
        // Reset before the work runs, so that work can set the alarm again without losing the new
        // job's id.
        m_job.reset();
        work();
    });
}

void TimetableAlarm::clear()
{
    if (m_job && m_timetable)
        m_timetable->withdraw(*m_job);
    m_job.reset();
}

TimetableTimer::TimetableTimer(std::chrono::milliseconds interval, QObject *parent, Timetable *timetable)
    : QObject(parent)
    , m_interval(interval)
    , m_alarm(timetable)
{
}

void TimetableTimer::start()
{
    m_alarm.set(m_interval / 2, m_interval, [this] {
        // Started again before the signal, so a slot that calls stop() cancels the coming tick.
        start();
        emit timeout();
    });
}

#include "moc_Timetable.cpp"
