/*
 * An event filter on the widget starts the timer at each Show event and stops it at each Hide.
 */
#include "ui/WhileShown.h"

#include "core/Timetable.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class ShownWatch : public QObject
{
public:
    ShownWatch(QWidget *widget, TimetableTimer *timer)
        : QObject(widget)
        , m_timer(timer)
    {
        widget->installEventFilter(this);
        // A widget already visible sends no Show event now, so its timer starts here.
        if (widget->isVisible())
            timer->start();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!m_timer)
            return false;
        if (event->type() == QEvent::Show)
            m_timer->start();
        else if (event->type() == QEvent::Hide)
            m_timer->stop();
        return false;
    }

private:
    QPointer<TimetableTimer> m_timer;
};

} // namespace

void runWhileShown(QWidget *widget, TimetableTimer *timer)
{
    // The widget owns the watch as its QObject parent.
    new ShownWatch(widget, timer);
}
