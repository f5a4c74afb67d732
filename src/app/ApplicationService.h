// The desktop's way to hand Mirelo its mirelo: addresses without starting a process for each: the
// org.freedesktop.Application interface on the session bus, which desktops call for an entry marked
// DBusActivatable. An address that comes this way never stands in a command line, where every local
// user could read the one-time code of a sign-in.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <expected>

class ApplicationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationService(QObject *parent = nullptr);

    // The object path that the desktop calls for `applicationId`: its dots as slashes ("/app/mirelo/Mirelo").
    static QString objectPath(const QString &applicationId);

    // Answers on `bus` under the name `applicationId`; a sentence when the bus or the name cannot be had.
    std::expected<void, QString> publish(QDBusConnection bus, const QString &applicationId);

public Q_SLOTS:
    // The interface's own methods, named as it names them.
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &name, const QVariantList &parameter, const QVariantMap &platformData);

Q_SIGNALS:
    // Each address of an Open call, as it comes; the receiver bounds what waits.
    void urlReceived(const QUrl &url);
    // Once for all the calls that came in one pass of the event loop: any program of the user may call as
    // often as it likes, and each call raising the window again would keep the loop from everything else.
    void activationRequested();

private:
    void requestActivation();

    QTimer m_activation;
};
