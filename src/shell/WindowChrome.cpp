#include "shell/WindowChrome.h"

#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QPointer<QWidget> &mainWindowReference()
{
    static QPointer<QWidget> window;
    return window;
}

void paintBackground(QWidget *window, const QColor &colour)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
}

// One corner of the island: the window's ground outside the rounded edge, drawn over the page so that
// a page painting to its edges is cut along the curve, antialiased.
class IslandCorner : public QWidget
{
public:
    IslandCorner(Qt::Corner corner, QWidget *parent)
        : QWidget(parent)
        , m_corner(corner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(PageIsland::cornerRadius, PageIsland::cornerRadius);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal r = PageIsland::cornerRadius;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn as the top-left corner, then mirrored into place.
        const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
        const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
        painter.translate(right ? r : 0, bottom ? r : 0);
        painter.scale(right ? -1 : 1, bottom ? -1 : 1);
        QPainterPath outside;
        outside.moveTo(0, 0);
        outside.lineTo(r, 0);
        outside.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
        outside.closeSubpath();
        painter.fillPath(outside, currentChrome().ground);
    }

private:
    Qt::Corner m_corner;
};

} // namespace

QWidget *mainWindow()
{
    return mainWindowReference();
}

bool mainWindowTakesKeys()
{
    QWidget *window = mainWindow();
    if (!window || QApplication::activeWindow() != window || QApplication::activePopupWidget())
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::ranges::none_of(windows, [window](const QWidget *sheet) {
        return qobject_cast<const QDialog *>(sheet) && sheet->isVisible() && sheet->parentWidget()
               && sheet->parentWidget()->window() == window;
    });
}

WindowChrome::WindowChrome(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("windowChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    parent->installEventFilter(this);
    connect(&ThemeInUse::instance(), &ThemeInUse::changed, this, &WindowChrome::applyTheme);
}

bool WindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        enterWindow();
    return false;
}

void WindowChrome::enterWindow()
{
    // Every entry counts, also into the same window again: with a second window open, the one shown
    // last is the main window.
    QWidget *window = parentWidget()->window();
    m_window = window;
    mainWindowReference() = window;
    applyTheme();
}

void WindowChrome::applyTheme()
{
    if (m_window)
        paintBackground(m_window, currentChrome().ground);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) && widget->parentWidget())
            paintBackground(widget, currentChrome().surface);
    }
}

PageIsland::PageIsland(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageIsland"));
    // Each child announces itself as it is made, before the array is whole: the corners are placed last.
    std::array<QWidget *, 4> corners{};
    for (const Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner})
        corners[corner] = new IslandCorner(corner, this);
    m_corners = corners;
    placeCorners();
    followTheme(this);
}

void PageIsland::setOn(bool on)
{
    m_on = on;
    for (QWidget *corner : m_corners)
        corner->setVisible(on);
    update();
}

bool PageIsland::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The page is added after the corners and would stand above them; it also may be resized under them.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Resize || event->type() == QEvent::Show)
        placeCorners();
    return handled;
}

void PageIsland::placeCorners()
{
    if (!m_corners[Qt::BottomRightCorner])
        return;
    const int far = cornerRadius;
    m_corners[Qt::TopLeftCorner]->move(0, 0);
    m_corners[Qt::TopRightCorner]->move(width() - far, 0);
    m_corners[Qt::BottomLeftCorner]->move(0, height() - far);
    m_corners[Qt::BottomRightCorner]->move(width() - far, height() - far);
    for (QWidget *corner : m_corners)
        corner->raise();
}

void PageIsland::paintEvent(QPaintEvent *)
{
    if (!m_on)
        return;
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), cornerRadius, {.fill = currentChrome().surface});
}

#include "moc_WindowChrome.cpp"
