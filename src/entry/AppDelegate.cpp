#include "entry/AppDelegate.h"

#include <QPointer>

#include <memory>

namespace {

QCoro::Task<> sleepUntilLimit(CancellationToken cancellation)
{
    co_await sleepFor(AppDelegate::quitLimit, std::move(cancellation));
}

// Runs one side of the race and releases `first` when it ends, whichever side that is.
QCoro::Task<> settle(QCoro::Task<> side, std::shared_ptr<Latch> first)
{
    co_await std::move(side);
    first->release();
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : AppDelegate(sleepUntilLimit, parent)
{
}

AppDelegate::AppDelegate(Deadline deadline, QObject *parent)
    : QObject(parent)
    , m_deadline(std::move(deadline))
{
}

void AppDelegate::setBeforeQuit(QuitStep step)
{
    m_beforeQuit = std::move(step);
}

void AppDelegate::requestQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (!m_beforeQuit) {
        Q_EMIT terminate();
        return;
    }
    race(m_beforeQuit);
}

QCoro::Task<> AppDelegate::race(QuitStep step)
{
    const QPointer<AppDelegate> self(this);
    auto first = std::make_shared<Latch>();
    CancellationToken stepCancellation;
    CancellationToken deadlineCancellation;
    // Both sides start at once: QCoro tasks run eagerly up to their first wait.
    QCoro::Task<> deadline = settle(m_deadline(deadlineCancellation), first);
    QCoro::Task<> work = settle(step(stepCancellation), first);
    if (!first->isReleased())
        co_await first->wait();
    stepCancellation.cancel();
    deadlineCancellation.cancel();
    // The deadline ends at once on cancellation; a step that hangs despite its token is not waited for.
    co_await std::move(deadline);
    if (self)
        Q_EMIT self->terminate();
}

#include "moc_AppDelegate.cpp"
