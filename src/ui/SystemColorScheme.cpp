/*
 * Keeps a light or dark value in step with the desktop portal. The constructor subscribes to
 * changes and sends one asynchronous read; the reply and later signals both go through
 * colorSchemeFromPortal() and then apply(), which stores the value and emits `changed` only when
 * it differs.
 */
#include "ui/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A portal that hangs must not leave the question open for the whole run.
constexpr int kReplyTimeoutMs = 3000;

} // namespace

// Anything that doesn't convert to the number 1 is light. A variant holding a variant holding 1 is
// unwrapped twice and gives dark; 2, or text that is no number, gives light.
ColorScheme colorSchemeFromPortal(const QVariant &value)
{
    QVariant inner = value;
    while (inner.canConvert<QDBusVariant>() && inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint preference = inner.toUInt(&ok);
    return ok && preference == 1 ? ColorScheme::dark : ColorScheme::light;
}

SystemColorScheme::SystemColorScheme(QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    // Without a bus the scheme stays light and `changed` is never emitted.
    if (!bus.isConnected())
        return;
    // The whole message, so that a portal sending another value type is read rather than missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    // Sent after subscribing, so that a change made while the read is under way isn't missed.
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // Deferred, because the watcher is still emitting the signal that runs this.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error, a timeout included, leaves the present scheme alone.
        if (!reply.isError())
            apply(colorSchemeFromPortal(QVariant::fromValue(reply.value())));
    });
}

void SystemColorScheme::onSettingChanged(const QDBusMessage &message)
{
    // The signal carries group, key and value and is sent for other settings too, so both names
    // are checked before the value is read.
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kGroup && arguments[1].toString() == kKey)
        apply(colorSchemeFromPortal(arguments[2]));
}

void SystemColorScheme::apply(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT changed();
}

#include "moc_SystemColorScheme.cpp"
