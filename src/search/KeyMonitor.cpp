#include "search/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

KeyMonitor::KeyMonitor(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

KeyMonitor::~KeyMonitor()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key the focused widget ignores travels up through its parents; the window sees it once.
        if (watched->isWindowType())
            return m_handler(*static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::ShortcutOverride:
        return m_handler(*static_cast<QKeyEvent *>(event));
    default:
        return false;
    }
}
