/*
 * Gates start-up work behind a latch that opens shortly after the watched window is first exposed,
 * or when the limit runs out. Held steps are coroutines that wait on the latch and are counted in
 * a State shared with the gate. Once the latch is open and the count is zero, settle reports it a
 * single time.
 */
#include "entry/AfterFirstFrame.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <utility>

// Parameters by value: the step outlives the call that wraps it.
QCoro::Task<> AfterFirstFrame::afterDrawn(std::shared_ptr<State> state, Step step)
{
    ++state->running;
    if (!state->drawn.isReleased())
        co_await state->drawn.wait();
    if (!state->dropped)
        co_await step();
    if (--state->running == 0 && state->idle)
        state->idle();
}

AfterFirstFrame::AfterFirstFrame(std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
{
    m_state->idle = [this] { settle(); };
}

AfterFirstFrame::~AfterFirstFrame()
{
    // The steps still waiting resume and end without running their work.
    m_state->idle = nullptr;
    // Set before the latch opens, because a resuming step checks it to decide whether to run its
    // work.
    m_state->dropped = true;
    m_state->drawn.release();
}

void AfterFirstFrame::watch(QWindow *window)
{
    if (drawn() || m_window)
        return;
    m_window = window;
    window->installEventFilter(this);
    QTimer::singleShot(m_limit, this, &AfterFirstFrame::release);
}

bool AfterFirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    // An expose event also comes when a window gets hidden, hence the isExposed test.
    if (event->type() == QEvent::Expose && m_window && m_window->isExposed() && !m_pending) {
        m_pending = true;
        // The window draws while it handles the exposure; the work goes once that is done.
        QTimer::singleShot(0, this, &AfterFirstFrame::release);
    }
    return QObject::eventFilter(watched, event);
}

void AfterFirstFrame::release()
{
    // The limit timer and the exposure both lead here; the later one finds the latch open.
    if (drawn())
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_state->drawn.release();
    Q_EMIT frameDrawn();
    // With no step running, none will end and call idle.
    if (m_state->running == 0)
        settle();
}

void AfterFirstFrame::settle()
{
    if (m_settled || !drawn())
        return;
    m_settled = true;
    Q_EMIT workSettled();
}

void AfterFirstFrame::run(std::function<void()> work)
{
    if (drawn()) {
        work();
        return;
    }
    connect(this, &AfterFirstFrame::frameDrawn, this, std::move(work), Qt::SingleShotConnection);
}

AfterFirstFrame::Step AfterFirstFrame::held(Step step) const
{
    if (!step)
        return step;
    // Captures the shared state, not the gate, so the step may be called after the gate is gone;
    // it then ends without working.
    return [state = m_state, step = std::move(step)] { return afterDrawn(state, step); };
}

#include "moc_AfterFirstFrame.cpp"
