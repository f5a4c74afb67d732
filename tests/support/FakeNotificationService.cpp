/*
 * Plays the desktop notification server on the given D-Bus connection: it records each
 * notification it is sent, and click() emits the signal that reports a chosen action.
 */
#include "support/FakeNotificationService.h"

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FakeNotificationService::FakeNotificationService(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // The object is registered first, so whoever sees the name appear finds it there; if that
    // fails, the name is not requested.
    m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_bus.registerService(serviceName);
}

FakeNotificationService::~FakeNotificationService()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
}

void FakeNotificationService::click(uint id, const QString &action)
{
    Q_EMIT ActionInvoked(id, action);
}

uint FakeNotificationService::Notify(const QString &app_name, uint replaces_id, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // An id found in m_shown is kept; otherwise the counter advances: with m_lastId at 4, an
    // unknown 9 yields 5.
    const uint id = m_shown.contains(replaces_id) ? replaces_id : ++m_lastId;
    const Notice notice{id, app_name, replaces_id, summary, body, actions, hints};
    m_received.append(notice);
    // A replacement overwrites its entry here, while m_received gains another.
    m_shown.insert(id, notice);
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    return capabilities;
}

#include "support/moc_FakeNotificationService.cpp"
