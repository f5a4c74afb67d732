#include "search/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// The one application event filter that hands key events to the monitors in order.
class KeyMonitorHub : public QObject
{
public:
    static KeyMonitorHub &shared()
    {
        static QPointer<KeyMonitorHub> hub;
        if (!hub) {
            hub = new KeyMonitorHub(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(hub);
        }
        return *hub;
    }

    std::vector<QPointer<KeyMonitor>> monitors;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key the focused widget ignores travels up through its parents; the window sees it once.
            if (!watched->isWindowType())
                return false;
            break;
        case QEvent::ShortcutOverride: break;
        default: return false;
        }
        // A handler may end monitors, its own among them.
        const std::vector<QPointer<KeyMonitor>> current = monitors;
        for (const QPointer<KeyMonitor> &monitor : current) {
            if (!monitor)
                continue;
            const KeyMonitor::Handler handler = monitor->handler();
            if (handler(*static_cast<QKeyEvent *>(event)))
                return true;
        }
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

KeyMonitor::KeyMonitor(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    KeyMonitorHub::shared().monitors.emplace_back(this);
}

KeyMonitor::~KeyMonitor()
{
    if (QCoreApplication::instance())
        std::erase_if(KeyMonitorHub::shared().monitors, [this](const QPointer<KeyMonitor> &m) { return !m || m == this; });
}
