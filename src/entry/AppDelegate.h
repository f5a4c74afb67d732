// Holds back the end of the application while the quit step saves and stops the work in progress,
// never for longer than the quit limit: a step whose waits hang is left behind at the deadline.
#pragma once

#include "core/Async.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds quitLimit{3000};

    // The step is asked to stop through its token once the deadline has passed.
    using QuitStep = std::function<QCoro::Task<>(CancellationToken)>;
    // Ends when the quit limit has passed or when its token is cancelled, whichever comes first.
    using Deadline = std::function<QCoro::Task<>(CancellationToken)>;

    explicit AppDelegate(QObject *parent = nullptr);
    // The clock is injected so a test can pass the deadline when it chooses.
    AppDelegate(Deadline deadline, QObject *parent);

    // Replaces any step set earlier; until one is set, a quit ends the application at once.
    void setBeforeQuit(QuitStep step);

    // The user or the desktop asked to quit; asking again while the step runs changes nothing.
    void requestQuit();

Q_SIGNALS:
    // The quit step finished or the limit passed: the application ends now.
    void terminate();

private:
    QCoro::Task<> race(QuitStep step);

    Deadline m_deadline;
    QuitStep m_beforeQuit;
    bool m_quitting = false;
};
