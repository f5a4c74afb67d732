#include "terminal/views/BackingStoreSettler.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

BackingStoreSettler::BackingStoreSettler(QWidget &widget, bool sharedWithServer)
    : QObject(&widget)
    , m_widget(widget)
    , m_enabled(sharedWithServer)
{
    // Looked up once: the lookup goes through casts and string compares, on the way of every echo.
    if (const auto *x11 = m_enabled ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        m_connection = x11->connection();
    // A timer of no interval rather than a posted call: posting wakes the event loop through a
    // write to its wake-up descriptor, a system call on the way of every echo.
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(0);
    connect(&m_settleTimer, &QTimer::timeout, this, &BackingStoreSettler::settle);
}

bool BackingStoreSettler::isSharedWithServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BackingStoreSettler::painted(const QRegion &region)
{
    if (!m_enabled)
        return;
    m_unsettled += region;
    if (!m_settleTimer.isActive())
        m_settleTimer.start();
}

void BackingStoreSettler::sendNow()
{
    if (m_connection)
        xcb_flush(m_connection);
}

void BackingStoreSettler::settle()
{
    const QRegion region = m_unsettled.translated(m_widget.mapTo(m_widget.window(), QPoint()));
    m_unsettled = QRegion();
    QBackingStore *store = m_widget.backingStore();
    // A paint of a translucent window begins by clearing what it covers.
    if (!store || region.isEmpty() || !m_widget.isVisible() || store->window()->format().hasAlpha())
        return;
    store->beginPaint(region);
    store->endPaint();
}

#include "moc_BackingStoreSettler.cpp"
