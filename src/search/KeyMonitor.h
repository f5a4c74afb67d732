// A hook on the key events of the whole application. Each key press and release is seen once, as it
// reaches its window and before the focused widget gets it; a handler that answers true consumes it.
// Shortcut overrides pass through too, so that a handler can keep a menu shortcut from taking a key
// it wants. Monitors see each event in the order they were made, up to the one that consumes it, so
// an early watcher that never consumes sees every key. A monitor stops when it goes, also from
// within its own handler.
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

class KeyMonitor : public QObject
{
public:
    using Handler = std::function<bool(QKeyEvent &event)>;

    explicit KeyMonitor(Handler handler, QObject *parent = nullptr);
    ~KeyMonitor() override;

    const Handler &handler() const { return m_handler; }

private:
    Handler m_handler;
};
