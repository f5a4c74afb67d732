// The desktop's notification service (org.freedesktop.Notifications), as much of it as Mirelo
// uses: it records every notice, replaces by id, and clicks and closes notices on request.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Takes the well-known name on `bus`; registered() says whether that worked.
    explicit FakeNotificationService(QDBusConnection bus, QObject *parent = nullptr);
    ~FakeNotificationService() override;

    bool registered() const { return m_registered; }
    // What GetCapabilities answers; "body-markup" means bodies are read as markup.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};

    // Every Notify call, in order.
    const QList<Notice> &received() const { return m_received; }
    // The notices on screen, by id.
    const QMap<uint, Notice> &shown() const { return m_shown; }

    // The user clicks the notice: ActionInvoked with the default action.
    void click(uint id, const QString &action = QStringLiteral("default"));

public Q_SLOTS:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout);
    QStringList GetCapabilities();

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_lastId = 0;
    QList<Notice> m_received;
    QMap<uint, Notice> m_shown;
};
