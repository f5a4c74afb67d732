/*
 * Paints the hairline and turns mouse drags into panel widths. The handle lays a wider grip over
 * itself as a sibling and filters the grip's events: a press stores the pointer's place, a move
 * hands the total distance to ResizeDrag and the result to the page's setter, and a release clears
 * both.
 */
#include "ui/Rules.h"

#include "ui/Theming.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

Rule::Rule(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
{
    if (orientation == Qt::Vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    followTheme(this);
}

void Rule::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentChrome().hairline);
}

ResizeDrag::ResizeDrag(double minimum, double maximum, bool growsLeading)
    : m_minimum(minimum)
    , m_maximum(maximum)
    , m_growsLeading(growsLeading)
{
}

double ResizeDrag::clamp(double width) const
{
    // The maximum is applied last, so it wins if the range is ever reversed.
    return std::min(std::max(width, m_minimum), m_maximum);
}

double ResizeDrag::moved(double currentWidth, double dx)
{
    // A stored width outside the range is brought into it by the first movement, not before.
    if (!m_start)
        m_start = clamp(currentWidth);
    // With a range of 200 to 400 and a start of 300, a dx of 150 gives 400, and coming back to 50
    // gives 350. When the panel grows the other way, 50 gives 250.
    return clamp(m_growsLeading ? *m_start + dx : *m_start - dx);
}

ResizeHandle::ResizeHandle(std::function<double()> width, std::function<void(double)> setWidth, double minimum,
                           double maximum, bool growsLeading, QWidget *parent)
    : QWidget(parent)
    , m_width(std::move(width))
    , m_setWidth(std::move(setWidth))
    , m_drag(minimum, maximum, growsLeading)
    , m_grip(new QWidget(this))
{
    setFixedWidth(6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAccessibleName(QString());
    m_grip->setCursor(Qt::SplitHCursor);
    m_grip->setAttribute(Qt::WA_NoSystemBackground);
    m_grip->installEventFilter(this);
}

ResizeHandle::~ResizeHandle()
{
    // Once placed, the grip belongs to the handle's parent, which may delete it first; the pointer
    // is then null and this does nothing.
    delete m_grip.data();
}

void ResizeHandle::placeGrip()
{
    // Changing the parent hides a widget, so visibility is set after this. As siblings, both share
    // one coordinate system.
    if (parentWidget() && m_grip->parentWidget() != parentWidget())
        m_grip->setParent(parentWidget());
    m_grip->setGeometry(geometry().adjusted(-1, 0, 1, 0));
    m_grip->setVisible(isVisible());
    // Siblings stacked above the grip would otherwise take its mouse events.
    m_grip->raise();
}

void ResizeHandle::moveEvent(QMoveEvent *event)
{
    placeGrip();
    QWidget::moveEvent(event);
}

void ResizeHandle::resizeEvent(QResizeEvent *event)
{
    placeGrip();
    QWidget::resizeEvent(event);
}

void ResizeHandle::showEvent(QShowEvent *event)
{
    placeGrip();
    QWidget::showEvent(event);
}

bool ResizeHandle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grip)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressX = mouse->globalPosition().x();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressX)
            return false;
        // Global coordinates, because the grip moves with the panel's edge during the drag and
        // local ones would shift with it.
        const double dx = static_cast<QMouseEvent *>(event)->globalPosition().x() - *m_pressX;
        // A movement of less than a point is a click, not a drag.
        if (!m_drag.dragging() && std::abs(dx) < 1)
            return true;
        m_setWidth(m_drag.moved(m_width(), dx));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressX.reset();
        m_drag.end();
        return true;
    default:
        return false;
    }
}

#include "moc_Rules.cpp"
