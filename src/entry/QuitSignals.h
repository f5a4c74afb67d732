// The desktop ends a session with SIGTERM, and a terminal with SIGINT or SIGHUP: each becomes a quit
// request on the event loop, so the quit step still saves the work in progress.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT
public:
    // One per process; the signals keep their default action once it is gone.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
