#include "notifications/Notifications.h"

#include "core/BuildConfig.h"
#include "core/Logging.h"
#include "core/UserDefaults.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <chrono>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// Long enough for the bus to start a service on demand.
constexpr std::chrono::milliseconds callTimeLimit = std::chrono::seconds(10);

QDBusPendingCallWatcher *call(const QDBusConnection &bus, const QDBusMessage &message, QObject *owner)
{
    QDBusConnection connection = bus;
    // The watcher belongs to the owner, so an answer that comes after the owner has gone is dropped.
    return new QDBusPendingCallWatcher(connection.asyncCall(message, int(callTimeLimit.count())), owner);
}

} // namespace

Notifications::Notifications(UserDefaults *defaults, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bus(std::move(bus))
{
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

bool Notifications::isEnabled(NoticeKind kind) const
{
    if (!m_defaults)
        return true;
    const QVariant stored = m_defaults->value(noticeSwitchKey(kind));
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file keeps no types: a stored Boolean reads back as its text. Any other text is no switch.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() != QLatin1StringView("false");
    return true;
}

void Notifications::post(NoticeKind kind, const NoticeTarget &target, const QString &title, const QString &body)
{
    if (!isEnabled(kind))
        return;
    if (isActive && isActive() && shown && shown() == target)
        return;
    const QString identifier = target.identifier();
    Slot &slot = m_slots[identifier];
    // Only the newest notice for a target matters; one still waiting to be sent is superseded.
    slot.next = Content{target, title, body};
    if (!slot.inFlight)
        sendNext(identifier);
}

void Notifications::sendNext(const QString &identifier)
{
    auto slot = m_slots.find(identifier);
    if (slot == m_slots.end() || !slot->next)
        return;
    Content content = std::move(*slot->next);
    slot->next.reset();
    slot->inFlight = true;
    QPointer<Notifications> guard(this);
    withBodyMarkup([guard, identifier, content = std::move(content)](bool bodyReadsMarkup) mutable {
        if (guard)
            guard->notify(identifier, std::move(content), bodyReadsMarkup);
    });
}

void Notifications::notify(const QString &identifier, Content content, bool bodyReadsMarkup)
{
    const uint replaces = m_slots.value(identifier).serverId;
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(BuildConfig::applicationId)},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
    };
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Outside text (ticket summaries, agent replies) must never be read as markup.
    message << QStringLiteral("Mirelo") << replaces << QString::fromLatin1(BuildConfig::applicationId)
            << content.title << (bodyReadsMarkup ? content.body.toHtmlEscaped() : content.body)
            << QStringList{defaultAction, QStringLiteral("Open")} << hints << -1;
    QDBusPendingCallWatcher *watcher = call(m_bus, message, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, target = content.target](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                // The identifier names a target of ours (a ticket, a session), never the notice's text.
                if (reply.isError())
                    qCDebug(lcDbus) << "Notify" << forLog(identifier) << "failed:" << reply.error().name()
                                    << forLog(reply.error().message());
                else
                    qCDebug(lcDbus) << "Notify" << forLog(identifier) << "posted as" << reply.value();
                finishSend(identifier, target, reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
            });
}

void Notifications::finishSend(const QString &identifier, const NoticeTarget &target, std::optional<uint> serverId)
{
    auto slot = m_slots.find(identifier);
    if (slot == m_slots.end())
        return;
    slot->inFlight = false;
    if (serverId) {
        if (slot->serverId != 0 && slot->serverId != *serverId)
            m_posted.remove(slot->serverId);
        slot->serverId = *serverId;
        m_posted.insert(*serverId, target);
    }
    if (slot->next)
        sendNext(identifier);
    else if (slot->serverId == 0)
        m_slots.erase(slot);
}

void Notifications::withBodyMarkup(std::function<void(bool)> then)
{
    if (m_bodyReadsMarkup) {
        then(*m_bodyReadsMarkup);
        return;
    }
    m_waitingForCapabilities.push_back(std::move(then));
    if (m_waitingForCapabilities.size() > 1)
        return;
    const QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher *watcher = call(m_bus, message, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QStringList> reply = *answered;
        // Without an answer, escaping is the safe guess; the next notice asks again.
        const bool readsMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        if (reply.isError())
            qCDebug(lcDbus) << "GetCapabilities failed:" << reply.error().name() << forLog(reply.error().message());
        else
            qCDebug(lcDbus) << "GetCapabilities: body markup" << readsMarkup;
        if (!reply.isError())
            m_bodyReadsMarkup = readsMarkup;
        const auto waiting = std::exchange(m_waitingForCapabilities, {});
        for (const auto &then : waiting)
            then(readsMarkup);
    });
}

void Notifications::onActionInvoked(uint id, const QString &action)
{
    // The service tells every client of the bus; only our own notices are ours to open.
    const auto posted = m_posted.constFind(id);
    if (posted == m_posted.cend() || action != defaultAction)
        return;
    qCDebug(lcDbus) << "Notice" << id << "opened";
    Q_EMIT openRequested(*posted);
}

void Notifications::onNotificationClosed(uint id, uint)
{
    const auto posted = m_posted.constFind(id);
    if (posted == m_posted.cend())
        return;
    const QString identifier = posted->identifier();
    m_posted.erase(posted);
    auto slot = m_slots.find(identifier);
    if (slot == m_slots.end() || slot->serverId != id)
        return;
    // A closed notice cannot be replaced: the next one for the target starts afresh.
    slot->serverId = 0;
    if (!slot->inFlight && !slot->next)
        m_slots.erase(slot);
}

#include "moc_Notifications.cpp"
