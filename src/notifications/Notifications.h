// Posts Mirelo's notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) and reports the ones the user clicks.
#pragma once

#include "notifications/Notice.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class UserDefaults;

class Notifications : public QObject
{
    Q_OBJECT
public:
    // The service is asked only when a notice is posted, so a desktop without one costs nothing.
    Notifications(UserDefaults *defaults, QDBusConnection bus, QObject *parent = nullptr);

    // Posts the notice, replacing the one shown for the same target, or drops it: when its kind is
    // switched off, or when Mirelo is in front showing the target's page. Failures are not reported.
    void post(NoticeKind kind, const NoticeTarget &target, const QString &title, const QString &body);

    // On until the user switches the kind off.
    bool isEnabled(NoticeKind kind) const;

    // The ticket or agent page the main window shows now, if any.
    std::function<std::optional<NoticeTarget>()> shown;
    // Whether Mirelo is the application in front, which the entry answers from the GUI; until then
    // never, so that no notice is dropped.
    std::function<bool()> isActive = [] { return false; };

Q_SIGNALS:
    // The user clicked the notice of `target`: bring the window forward and open its page.
    void openRequested(const NoticeTarget &target);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Content {
        NoticeTarget target;
        QString title;
        QString body;
    };
    // One per target identifier: at most one Notify call is in flight for it, so a notice posted
    // before the service has answered the previous one still knows which notice to replace.
    struct Slot {
        uint serverId = 0;
        bool inFlight = false;
        std::optional<Content> next;
    };

    void sendNext(const QString &identifier);
    void notify(const QString &identifier, Content content, bool bodyReadsMarkup);
    void finishSend(const QString &identifier, const NoticeTarget &target, std::optional<uint> serverId);
    // Calls `then` once the service has said whether it reads markup in bodies.
    void withBodyMarkup(std::function<void(bool)> then);

    QPointer<UserDefaults> m_defaults;
    QDBusConnection m_bus;
    QHash<QString, Slot> m_slots;
    QHash<uint, NoticeTarget> m_posted;
    std::optional<bool> m_bodyReadsMarkup;
    std::vector<std::function<void(bool)>> m_waitingForCapabilities;
};
