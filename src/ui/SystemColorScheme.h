// The desktop's light or dark preference, read from the desktop portal's
// org.freedesktop.appearance color-scheme over D-Bus and followed live. Light when unknown:
// no session bus, no portal, or a portal without the setting.
#pragma once

#include "ui/ColorTheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

class QVariant;

class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    // Asks the portal on `bus` without waiting; `changed` follows when the answer differs from light.
    explicit SystemColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &message);

private:
    void apply(ColorScheme scheme);

    ColorScheme m_scheme = ColorScheme::light;
};

// The portal's value: 1 prefers dark, 2 prefers light, 0 and anything else say nothing. Values
// may arrive wrapped in one or more D-Bus variants.
ColorScheme colorSchemeFromPortal(const QVariant &value);
