// A D-Bus daemon of the test's own, so that nothing reaches the desktop's session bus.
#pragma once

#include "support/ScratchDir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

class PrivateBus
{
public:
    // Starts dbus-daemon; isRunning() says whether it came up (it is missing on some machines).
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // Opens a new connection to the bus under `name`, as another program would. It is closed
    // when the bus goes and the last copy of it is gone.
    QDBusConnection connect(const QString &name);

private:
    ScratchDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
