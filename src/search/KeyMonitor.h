// A hook on the key events of the whole application. Each key press and release is seen once, as it
// reaches its window and before the focused widget gets it; a handler that answers true consumes it.
// Shortcut overrides pass through too, so that a handler can keep a menu shortcut from taking a key
// it wants. The hook is removed when the monitor goes.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
};
